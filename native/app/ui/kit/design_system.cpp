/*
 * Draws a reference page for the interface kit with ImGui, built afresh on each frame.
 * drawDesignSystemOnRequest settles once whether the window starts open, drawDesignSystemWindow
 * wraps the page in that window, and drawDesignSystem works out the layout and calls the section
 * functions. The sections place themselves from the ImGui cursor, so the order of the calls is the
 * order on the page. Controls that hold a value write it into one shared DesignSystemDemo, which
 * carries it from frame to frame.
 */
#include "app/ui/kit/design_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ui/kit/draw.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

using namespace kit;
using namespace kit::detail;

// The static object outlives every frame, so the widgets can be given pointers straight into it.
DesignSystemDemo& designSystemDemo() {
  static DesignSystemDemo demo;
  return demo;
}

namespace {

// ImGui leaves this gap after an item, and a spacer is an item too. A spacer between two items
// therefore has a gap on both sides, and spacer(h - 2 * itemSpacing()) makes the whole distance h:
// for 40 with a spacing of 8 the dummy is 24 high.
float itemSpacing() { return ImGui::GetStyle().ItemSpacing.y; }
// An invisible item `height` pixels high (ImGui counts a negative height as 0).
void spacer(float height) { ImGui::Dummy(ImVec2(0, height)); }

void sectionHeading(const char* titleText, const char* leadText) {
  spacer(u(40) - 2 * itemSpacing());
  kit::title(titleText);
  lead(leadText, u(720));
  spacer(u(16) - itemSpacing());
}

// The member pointer is looked up in `tokens` at drawing time, so the tile shows the colour in
// force. The hex value in tokenText is plain text and has to be kept in step by hand.
struct Swatch {
  uint32_t Tokens::*token;
  const char* label;
  const char* tokenText;
};
// The loop in colours() repeats the count of 14, so change both together. Entries left out of the
// braces would be zero-filled, and their null member pointers would then be dereferenced.
const Swatch kSwatches[14] = {
    {&Tokens::bg, "Background", "--bg #11151b"},
    {&Tokens::bg2, "Sunken / title bar", "--bg-2 #0d1116"},
    {&Tokens::panel, "Panel", "--panel #1b222b"},
    {&Tokens::panel2, "Control", "--panel-2 #222a35"},
    {&Tokens::raise, "Selected neutral", "--raise #2b3542"},
    {&Tokens::line, "Border", "--line #293442"},
    {&Tokens::text, "Text", "--text #e8ecf1"},
    {&Tokens::textDim, "Secondary text", "--text-dim #9aa5b4"},
    {&Tokens::textFaint, "Faint text", "--text-faint #6b7686"},
    {&Tokens::primary, "Accent \xc2\xb7 preview \xc2\xb7 selection", "--primary #13a58b"},
    {&Tokens::pgm, "Program \xc2\xb7 record \xc2\xb7 stop", "--pgm #e5484d"},
    {&Tokens::live, "On air \xc2\xb7 OK", "--live #30a46c"},
    {&Tokens::warn, "Attention", "--warn #f0a43a"},
    {&Tokens::info, "Information", "--info #4c9aff"},
};

// The font is a member pointer too, resolved through fonts() on each frame rather than held here.
// `spaced` picks the letter-by-letter drawing in type().
struct TypeRow {
  const char* tokenText;
  ImFont* Fonts::*font;
  const char* sample;
  bool spaced;
};
// The loop in type() repeats this count of 7.
const TypeRow kTypeRows[7] = {
    {"--fs-2xl 24", &Fonts::interSemiBold24, "Big readings", false},
    {"--fs-xl 20", &Fonts::monoSemiBold20, "01:24:07", false},
    {"--fs-lg 16", &Fonts::interSemiBold16, "Section and page titles", false},
    {"--fs-md 13", &Fonts::interRegular13,
     "Default text and controls. The quick brown fox jumps over the lazy dog.", false},
    {"--fs-sm 12", &Fonts::interRegular12, "Dense controls and secondary text", false},
    {"--fs-xs 11", &Fonts::interSemiBold11, "SECTION LABEL", true},
    {".mono", &Fonts::monoRegular13,
     "-0:08 \xc2\xb7 6000 kbps \xc2\xb7 1920 \xc3\x97 1080 \xc2\xb7 29.97 fps", false},
};

void rules(float W) {
  sectionHeading("Rules", "The short version, for anyone adding a screen.");
  static const char* const kCards[4][2] = {
      {"Separate with background, not boxes",
       "App background > panel > control. A border only where two areas need a hard edge (a sidebar, a "
       "popover). Lists are rows, not cards."},
      {"Colour means state",
       "Accent: preview, selection, primary action. Red: program, recording, stop, delete. Green: on air / "
       "connected. Amber: needs attention. Blue: information. Everything else is grey."},
      {"One of each",
       "Three control heights (24 / 28 / 32), three radii (4 / 6 / 8), one border colour, one selected "
       "style (tint + 2 px accent bar), one shadow, only on things that float."},
      {"Type",
       "Inter for the interface; JetBrains Mono for anything that counts or ticks: timers, timecodes, "
       "levels, rates. Weights 400 / 500 / 600 only. Uppercase only for small section labels."},
  };
  // Two cards and the gap between them fill the width: 2 * (W / 2 - 6) + 12 = W.
  float cardWidth = W / 2 - u(6);
  for (int i = 0; i < 4; ++i) {
    if (i % 2 == 1) ImGui::SameLine(0, u(12));
    // The four cards share the id "##rule"; the pushed index keeps their ImGui ids apart.
    ImGui::PushID(i);
    beginCard("##rule", cardWidth);
    ImGui::PushFont(fontOr(fonts().interSemiBold13));
    ImGui::TextUnformatted(shown(kCards[i][0]).c_str());
    ImGui::PopFont();
    lead(kCards[i][1]);
    endCard();
    ImGui::PopID();
  }
}

void colours(const DesignSystemLayout& l) {
  sectionHeading("Colour", "Surfaces from darkest to lightest, then the state colours.");
  int columns = l.columns;
  float tw = l.tileWidth;
  ImFont* labelFont = fontOr(fonts().interMedium12);
  ImFont* codeFont = fontOr(fonts().monoRegular11);
  float regular12 = fontOr(fonts().interRegular12)->FontSize;
  // Tile height from top to bottom: colour area, gap, label line, gap, code line, bottom padding.
  // With 12 and 11 px fonts at scale 1 that is 56 + 8 + 12 + 4 + 11 + 8 = 99. The text positions
  // below use the same parts, so a change here must be made there too.
  float th = u(56) + u(8) + regular12 + u(4) + codeFont->FontSize + u(8);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 14; ++i) {
    if (i % columns != 0) ImGui::SameLine(0, u(12));
    ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(p, ImVec2(p.x + tw, p.y + th), faded(tokens.panel));
    dl->AddRectFilled(p, ImVec2(p.x + tw, p.y + u(56)), faded(tokens.*kSwatches[i].token));
    textAt(labelFont, ImVec2(p.x + u(12), p.y + u(64)), tokens.text, kSwatches[i].label);
    textAt(codeFont, ImVec2(p.x + u(12), p.y + u(64) + regular12 + u(4)), tokens.textFaint, kSwatches[i].tokenText);
    // Draw-list calls do not move the ImGui cursor; this dummy claims the tile's area so that the
    // next tile lands beside or below it.
    ImGui::Dummy(ImVec2(tw, th));
  }
}

void type(float W) {
  sectionHeading("Type", "Six sizes. Default text is 13 px; the switcher's dense controls use 12 px.");
  beginCard("##type", W);
  ImFont* code = fontOr(fonts().monoRegular11);
  for (int r = 0; r < 7; ++r) {
    const TypeRow& row = kTypeRows[r];
    ImFont* font = fontOr(fonts().*row.font);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (r > 0) {
      ImVec2 p = ImGui::GetCursorScreenPos();
      // The divider is drawn from the second row on, one real pixel thick at any scale.
      dl->AddRectFilled(p, ImVec2(p.x + ImGui::GetContentRegionAvail().x, p.y + 1), faded(tokens.line));
    }
    spacer(u(8) - itemSpacing());
    ImVec2 p = ImGui::GetCursorScreenPos();
    // Lines up the baselines of the two fonts: with ascents of 23 and 11 the small token text
    // starts 12 px lower than the sample.
    textAt(code, ImVec2(p.x, p.y + font->Ascent - code->Ascent), tokens.textFaint, row.tokenText);
    if (row.spaced) {
      float x = p.x + u(136);
      // ImGui has no letter spacing, so the characters are drawn one at a time, each moving x on
      // by its own width plus 0.66 units.
      forEachCharacter(row.sample, [&](std::string_view one) {
        textAt(font, ImVec2(x, p.y), tokens.textFaint, one);
        x += measure(font, one).x + u(0.66f);
      });
    } else {
      textAt(font, ImVec2(p.x + u(136), p.y), tokens.text, row.sample);
    }
    ImGui::Dummy(ImVec2(W, font->FontSize));
    spacer(u(8) - itemSpacing());
  }
  endCard();
}

void spaceAndShape(float W) {
  sectionHeading("Space and shape",
                 "Spacing: 4 between small things, 8 between controls, 12 inside components, 16 panel "
                 "padding, 24 between sections.");
  beginCard("##space", W);
  ImFont* code = fontOr(fonts().monoRegular11);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 c = ImGui::GetCursorScreenPos();
  // `b` is the shared bottom edge of the shapes, which grow upwards from it; `p` is the running
  // left edge.
  float b = c.y + u(48), p = c.x;
  for (int v : {4, 8, 12, 16, 24}) {
    std::string number = std::to_string(v);
    // The step follows the wider of square and number, so neighbours cannot overlap. A 24 px
    // square with a 14 px number shifts the number 5 px to centre it; a 4 px square with a 7 px
    // number moves on by 7 + 16.
    float side = u(float(v)), nw = measure(code, number).x, wider = std::max(side, nw);
    dl->AddRectFilled(ImVec2(p, b - side), ImVec2(p + side, b), faded(tokens.primary));
    textAt(code, ImVec2(p + (wider - nw) / 2, b + u(6)), tokens.textFaint, number);
    p += wider + u(16);
  }
  p += u(32);
  for (const char* label : {"4 chips, tiles", "6 controls", "8 panels"}) {
    dl->AddRectFilled(ImVec2(p, b - u(48)), ImVec2(p + u(72), b), faded(tokens.panel2));
    textAt(code, ImVec2(p, b + u(6)), tokens.textFaint, label);
    p += u(108);
  }
  // Claims the whole drawing in one item: the width covered by `p`, and the 48 units of shapes
  // plus the gap and the label line.
  ImGui::Dummy(ImVec2(p - c.x, u(48) + u(6) + code->FontSize));
  endCard();
}

void buttons(float W) {
  sectionHeading("Buttons",
                 "Secondary is the default. A view has at most one primary. Danger is quiet until hovered; the "
                 "solid red one is for Stop.");
  beginCard("##buttons", W);
  button("Primary", Primary);
  ImGui::SameLine();
  button("Secondary");
  ImGui::SameLine();
  button("Selected", Secondary, DefaultSize, true);
  ImGui::SameLine();
  button("Ghost", Ghost);
  ImGui::SameLine();
  button("Remove", Danger);
  ImGui::SameLine();
  button("Stop", DangerSolid);
  ImGui::SameLine();
  {
    // The braces end the life of `later` right after this button, so the buttons that follow are
    // outside it; the tooltip call has to stay inside.
    NotYet later("This example stays disabled.");
    button("Disabled");
    notYetTooltip();
  }
  spacer(u(12) - 2 * itemSpacing());
  button("32 default");
  ImGui::SameLine();
  button("28 small", Secondary, Small);
  ImGui::SameLine();
  button("24 extra small", Secondary, ExtraSmall);
  ImGui::SameLine();
  iconButton("##icon1", 1, false, "Icon");
  ImGui::SameLine();
  iconButton("##icon2", 13, true, "Icon on");
  endCard();
}

void fieldsTabsToggles(float W, DesignSystemDemo& d) {
  sectionHeading("Fields, tabs and toggles",
                 "Fields sit sunken (darker than the panel) and light up with the accent on focus.");
  beginCard("##fields", W);
  // Two equal columns with a 24-unit gutter: 1024 px of room gives 500 each.
  float cw = (ImGui::GetContentRegionAvail().x - u(24)) / 2;
  // Static, so the lists are built once and not on each frame. The demo values are indexes into
  // them, so reordering the entries changes what the defaults select.
  static const std::vector<std::string> kEncoders = {"NVENC (NVIDIA GPU)", "AMF (AMD GPU)",
                                                     "Quick Sync (Intel GPU)", "x264 (processor)"};
  static const std::vector<std::string> kTabs = {"Playlists", "Adverts", "Idents"};
  // The group turns the left column into a single item, which lets SameLine put the right column
  // beside all of it and not just beside its last line.
  ImGui::BeginGroup();
  textField("Display name", &d.displayName, cw);
  spacer(u(16) - itemSpacing());
  combo("Encoder", kEncoders, &d.encoder, cw);
  spacer(u(16) - itemSpacing());
  hint("A hint under a field is 12 px, faint.", cw);
  ImGui::EndGroup();
  ImGui::SameLine(0, u(24));
  ImGui::BeginGroup();
  segmented("##demoTabs", kTabs, &d.demoTab, cw);
  spacer(u(16) - 2 * itemSpacing());
  labeledToggle("Auto-play", &d.autoPlay);
  labeledToggle("Auto-pause", &d.autoPause);
  spacer(u(8));
  slider("##level", &d.level, 0, 100, cw);
  spacer(u(8));
  callout("A callout is a tinted note, not another bordered card.", cw);
  ImGui::EndGroup();
  endCard();
}

void status(float W) {
  sectionHeading("Status", "Badges and dots carry state. They never decorate.");
  beginCard("##status", W);
  badge("Program", Programme);
  ImGui::SameLine(0, u(12));
  badge("Preview", Accent);
  ImGui::SameLine(0, u(12));
  badge("On air", OnAir, true);
  ImGui::SameLine(0, u(12));
  badge("Waiting", Attention);
  ImGui::SameLine(0, u(12));
  badge("Paused", Neutral);
  ImGui::SameLine(0, u(12));
  statusDot(Programme);
  ImGui::SameLine(0, u(6));
  // The colour applies to the plain text call alone and is popped straight after it.
  ImGui::PushStyleColor(ImGuiCol_Text, colourVec(tokens.textDim));
  ImGui::TextUnformatted(shown("Recording").c_str());
  ImGui::PopStyleColor();
  endCard();
}

void lists(DesignSystemDemo& d) {
  sectionHeading("Lists", "Rows, not cards. Hover is a faint fill; the selected row is tinted with a 2 px accent bar.");
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colourVec(tokens.panel));
  // The transparent border colour and the panel fill are pushed before the child begins and popped
  // after it ends, so they cover the child itself.
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  beginFitChild("##lists", u(360), ImVec2(u(4), u(4)));
  // Removes the gaps between rows. It is pushed inside the child, so it must be popped before
  // endFitChild; ImGui expects the style stack to be balanced within a window.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  struct Row {
    const char* id;
    const char* title;
    const char* subtitle;
    Tone tone;
  };
  static const Row kRows[3] = {
      {"##l0", "Test landscape (UDP 5000)", "UDP MPEG-TS", OnAir},
      {"##l1", "YouTube", "RTMP \xc2\xb7 off", Neutral},
      {"##l2", "Tavonel Live TV", "Free plan", Neutral},
  };
  for (int i = 0; i < 3; ++i) {
    // A row is drawn before its result is known, so a newly chosen row shows as selected from the
    // next frame.
    if (listRow(kRows[i].id, kRows[i].title, kRows[i].subtitle, kRows[i].tone, d.selectedRow == i,
                ImGui::GetContentRegionAvail().x)) {
      d.selectedRow = i;
    }
  }
  ImGui::PopStyleVar();
  endFitChild();
  ImGui::PopStyleColor(2);
}

void more(float W, DesignSystemDemo& d) {
  sectionHeading("More components",
                 "Native only, built from the same tokens: number fields with a unit, side tabs, progress, "
                 "disabled controls that name the phase they come in.");
  beginCard("##more", W);
  // The same two-column sum as in fieldsTabsToggles, though here only the left group uses it; the
  // side tabs keep a fixed 220 units.
  float cw = (ImGui::GetContentRegionAvail().x - u(24)) / 2;
  static const std::vector<std::string> kSide = {"Destinations", "Video", "Audio"};
  ImGui::BeginGroup();
  numberField("Bitrate", &d.bitrate, 500, 50000, "kbps", cw);
  spacer(u(12));
  progressBar(0.42f, cw);
  spacer(u(12));
  {
    NotYet later("This feature is not in this build yet.");
    button("A later feature");
    notYetTooltip();
  }
  ImGui::EndGroup();
  ImGui::SameLine(0, u(24));
  sideTabs("##sideDemo", kSide, &d.sideTab, u(220));
  endCard();
}

}  // namespace

// At scale 1 a width of 1160 gives 1032 of content, margins of 64, 6 columns and tiles of (1032 -
// 60) / 6 = 162, so the 14 colours take three rows.
DesignSystemLayout designSystemLayout(float width) {
  DesignSystemLayout l;
  l.contentWidth = std::min(width, u(1032));
  l.margin = std::max((width - l.contentWidth) / 2, 0.0f);
  // n tiles of at least 150 with n - 1 gaps of 12 fit when n * 162 <= width + 12. The floor of 1
  // keeps the division below valid: a width of 100 gives one tile of 100.
  l.columns = std::max(1, int(std::floor((l.contentWidth + u(12)) / (u(12) + u(150)))));
  l.tileWidth = (l.contentWidth - u(12) * float(l.columns - 1)) / float(l.columns);
  return l;
}

void drawDesignSystem(float width) {
  DesignSystemDemo& d = designSystemDemo();
  DesignSystemLayout layout = designSystemLayout(width);
  float W = layout.contentWidth;
  float m = layout.margin;
  // ImGui reads Indent(0) as its default indent, so a zero margin must skip the call. The Unindent
  // at the end needs the same condition to balance it.
  if (m > 0) ImGui::Indent(m);
  spacer(u(8));

  ImGui::BeginGroup();
  kit::title("Tavonel design system", true);
  // Wrapping at W - 160 keeps the text clear of the 140-unit theme control on the right.
  lead("Tokens and components from ui/kit. Every window uses these; no window defines its own sizes or colours.",
       W - u(160));
  ImGui::EndGroup();
  // A SameLine offset counts from the window's left side and not from the title, so the margin has
  // to be added in.
  ImGui::SameLine(m + W - u(140));
  {
    static const std::vector<std::string> kThemes = {"Dark", "Light"};
    NotYet later("The theme is chosen in Settings > Appearance.");
    segmented("##theme", kThemes, &d.themeChoice, u(140));
  }
  spacer(u(16));

  rules(W);
  colours(layout);
  type(W);
  spaceAndShape(W);
  buttons(W);
  fieldsTabsToggles(W, d);
  status(W);
  lists(d);
  more(W, d);

  spacer(u(64));
  if (m > 0) ImGui::Unindent(m);
}

void drawDesignSystemWindow(bool* open) {
  if (!open || !*open) return;
  ImGui::SetNextWindowSize(ImVec2(u(kDesignSystemWidth), u(kDesignSystemHeight)), ImGuiCond_FirstUseEver);
  // ImGui takes the window's identity from the part after "###" alone, so the translated title can
  // change while the window keeps its place and size.
  std::string title = tr(kDesignSystemTitle) + "###" + kDesignSystemId;
  if (ImGui::Begin(title.c_str(), open)) drawDesignSystem(ImGui::GetContentRegionAvail().x);
  // End is due even when Begin returns false, as it does for a collapsed window, so it stays
  // outside the condition.
  ImGui::End();
}

void drawDesignSystemOnRequest() {
  // The initialiser runs on the first call only: later changes to the variable have no effect, and
  // a window that was closed stays closed.
  static bool open = [] {
    const char* v = std::getenv("TAVONEL_OPEN_WINDOW");
    if (!v || (std::strcmp(v, kDesignSystemId) != 0 && std::strcmp(v, "all") != 0)) return false;
    applyStyleColours(lightTheme());
    return true;
  }();
  drawDesignSystemWindow(&open);
}

}  // namespace tavonel::ui
