/*
 * Draws the tab for three cards on the portrait picture: a follow card, a goal bar and a
 * countdown. Their settings live in three objects under "portraitGfx", which templatesTab creates
 * when needed and edits in place through a Writer bound to one card. There is no typed snapshot:
 * values are read straight from the JSON with defaults, and a default shown on screen is not
 * stored until the control is changed. The countdown keeps a start time or a clock time, never a
 * running number, and the remaining time is worked out from the current time whenever it is asked
 * for.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/pages/jog_wheel.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/portrait/page/page.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

// Returns a reference into parent, after replacing a missing or non-object member with an empty
// object. The tab nests these calls to reach the cards.
json& objectMember(json& parent, const char* key) {
  json& m = parent[key];
  if (!m.is_object()) m = json::object();
  return m;
}

// Holds references to the page context and one card, so it is made afresh inside a section and
// must not outlive the frame. Each call reports its own change, so a control that writes two keys
// reports twice.
struct Writer {
  PageContext& ctx;
  json& card;
  void operator()(const char* key, const json& value) const {
    card[key] = value;
    if (ctx.settingsChanged) ctx.settingsChanged("portraitGfx");
  }
};

// A labelled text field over a string key, cut to its byte cap on every edit.
void cardField(const Writer& write, const char* id, const char* label, const char* key, const char* fallback,
               size_t maxBytes, float width) {
  controlLabel(label);
  const auto it = write.card.find(key);
  // A missing or non-string value shows the fallback instead, without writing it to the card.
  std::string text = it != write.card.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
  // All these fields share the id "##f", so the pushed id is what keeps ImGui from mixing up their
  // state.
  ImGui::PushID(id);
  // The cap counts bytes, not letters: 40 holds 40 ASCII letters but fewer accented ones.
  if (kit::textField("##f", &text, width, fallback)) write(key, cutOnCharacter(text, maxBytes));
  ImGui::PopID();
  tourTarget(std::string("field") + id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// Two controls side by side, each half of the width less a 12-unit gap.
template <class L, class R>
void halves(float W, L left, R right) {
  const float half = (W - u(12)) / 2;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  // Grouping makes the item rectangle cover everything the callback drew, so its bottom is that of
  // the whole side and not just of the last control.
  ImGui::BeginGroup();
  left(half);
  ImGui::EndGroup();
  const float b1 = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(row.x + half + u(12), row.y));
  ImGui::BeginGroup();
  right(half);
  ImGui::EndGroup();
  const float b2 = ImGui::GetItemRectMax().y;
  // Continues below the taller side, so a half with an extra line does not overlap the next row.
  ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(b1, b2)));
  // Moving the cursor alone does not extend the layout. This empty item of full width makes ImGui
  // count the row.
  ImGui::Dummy(ImVec2(W, 0));
}

// The keys are seconds written as text, because the combo works on strings. The follow card
// converts them to and from the number in "everyS", where 0 means no repeat.
const Choices kEvery = {{"0", "Always on"},    {"30", "Every 30 s"},    {"60", "Every 1 min"},
                        {"120", "Every 2 min"}, {"300", "Every 5 min"}, {"600", "Every 10 min"}};
const Choices kModes = {{"minutes", "For a number of minutes"}, {"until", "Until a time"}};

}  // namespace

// Milliseconds left at the time now, also in milliseconds; zero or less means the countdown has
// ended. A mode other than "until" counts minutes.
double countdownRemainingMs(const json& cd, double now) {
  const bool until = jsonStr(cd, "mode") == "until";
  if (!until) {
    const double m = std::clamp(jsonNum(cd, "minutes", 5), 0.25, 600.0);
    const double started = jsonNum(cd, "startedAt", 0);
    // A start time of 0 means not started, so the full length is returned. With 5 minutes begun
    // 120000 ms ago, 300000 - 120000 leaves 180000.
    return started != 0 ? m * 60000 + started - now : m * 60000;
  }
  int hh = 19, mm = 0;
  const std::string text = jsonStringOr(cd, "until", "19:00");
  int a = 0, b = 0;
  // The count of parsed numbers decides what is used: "20:15" sets both parts, "20" gives 20:00,
  // and text without a leading number keeps 19:00.
  const int got = std::sscanf(text.c_str(), "%d:%d", &a, &b);
  if (got >= 1) hh = a;
  if (got >= 2) mm = b;
  const double target = static_cast<double>(clockTimeOnDayOf(static_cast<int64_t>(std::floor(now / 1000)), hh, mm)) * 1000;
  double left = target - now;
  // The target is first taken on today's date. For five seconds after it the negative value
  // stands, so the text can read "Finished"; later it means the same time tomorrow. At 3 seconds
  // past, -3000 is returned; at 10 seconds past, 86390000, or 23:59:50.
  if (left < -5000) left += 86400000;
  return left;
}

// Empty while the card is off, which lets the tab draw the result without a check of its own.
std::string countdownText(const json& cd, double now) {
  if (!jsonBool(cd, "on", false)) return "";
  const double left = countdownRemainingMs(cd, now);
  if (left <= 0) return "Finished";
  // Rounding up means the last part-second still reads "0:01 left", and "0:00" never shows before
  // "Finished". From an hour up the hours are added, so 3661 seconds reads "1:01:01 left".
  const long long s = static_cast<long long>(std::ceil(left / 1000));
  char b[48];
  if (s >= 3600) std::snprintf(b, sizeof b, "%lld:%02lld:%02lld left", s / 3600, (s / 60) % 60, s % 60);
  else std::snprintf(b, sizeof b, "%lld:%02lld left", s / 60, s % 60);
  return b;
}

// Joins the names of the cards that are on, for example "On: Follow card, Goal bar". templatesTab
// tests for the leading "On: ", so changing that prefix also changes how the header is coloured.
std::string templatesStatusLine(const json& gfx) {
  std::string on;
  const char* names[3][2] = {{"follow", "Follow card"}, {"goal", "Goal bar"}, {"countdown", "\"Live starts in\" countdown"}};
  for (const auto& n : names) {
    // The object test comes first, so a value of another type takes the path of a missing card and
    // counts as off.
    const auto it = gfx.is_object() ? gfx.find(n[0]) : gfx.end();
    if (it != gfx.end() && jsonBool(*it, "on", false)) on += (on.empty() ? "" : ", ") + std::string(n[1]);
  }
  return on.empty() ? "Nothing on. Turn on a card below; it shows on the portrait picture only." : "On: " + on;
}

void templatesTab(PageContext& ctx, json& settings, float x, float y, float w, float h) {
  // Read once, so a start time stored in this frame and the remaining time shown in it use the
  // same clock value.
  const double now = static_cast<double>(wallClockMs());
  json& gfx = objectMember(settings, "portraitGfx");
  json& follow = objectMember(gfx, "follow");
  json& goal = objectMember(gfx, "goal");
  json& countdown = objectMember(gfx, "countdown");
  ImDrawList* dl = ImGui::GetWindowDrawList();

  const float headerH = u(64);
  dl->AddLine(ImVec2(x, y + headerH - 1), ImVec2(x + w, y + headerH - 1), kit::colour(kit::tokens.line));
  const std::string status = templatesStatusLine(gfx);
  // Tested on the English text before tr, as a translated line may begin differently.
  const bool anyOn = status.rfind("On: ", 0) == 0;
  ImFont* tf = kit::units::font(kit::fonts().interSemiBold16);
  ImFont* sf = kit::units::font(kit::fonts().interRegular12);
  const float lineT = std::round(kit::fontPx(tf) * 1.4f), lineS = std::round(kit::fontPx(sf) * 1.4f);
  // Centres the two lines and the gap between them as one block. With line heights of 22 and 17
  // and a scale of 1, (64 - 22 - 2 - 17) / 2 puts the top 11.5 below y.
  const float top = y + (headerH - lineT - u(2) - lineS) / 2;
  kit::textAt(tf, ImVec2(x + u(18), top + (lineT - tf->FontSize) / 2), anyOn ? kit::tokens.primary : kit::tokens.text,
              "9:16 templates");
  const std::string shown = fitWithEllipsis(tr(status), std::max(w - u(36), 0.f), [sf](const std::string& t) {
    return sf->CalcTextSizeA(sf->FontSize, FLT_MAX, 0, t.c_str()).x;
  });
  kit::textAt(sf, ImVec2(x + u(18), top + lineT + u(2) + (lineS - sf->FontSize) / 2),
              anyOn ? kit::tokens.primary : kit::tokens.textFaint, shown);

  ImGui::SetCursorScreenPos(ImVec2(x, y + headerH));
  ImGui::BeginChild("##gxfields", ImVec2(w, std::max(h - headerH, u(20))), false);
  const ImVec2 c0 = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(c0.x + u(18), c0.y + u(14)));
  const float cardW = std::max(ImGui::GetWindowWidth() - u(36), u(120));

  sectionCard(cardW, "Follow card", [&](float W) {
    const Writer write{ctx, follow};
    bool on = jsonBool(follow, "on", false);
    if (switchRow("##gfollow", "Show the follow card", &on, "A \"Follow @you\" card under the app's header")) write("on", on);
    tourTarget("gfollow", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    gap(10);
    halves(W, [&](float hw) { cardField(write, "##ghandle", "Your handle", "handle", "@yourname", 40, hw); },
           [&](float hw) { cardField(write, "##gbutton", "Button text", "button", "+ Follow", 20, hw); });
    gap(10);
    // Read before the combo below can change it, so the "Show for" row reacts to a new choice on
    // the next frame.
    const int every = jsonInt(follow, "everyS", 0);
    halves(W, [&](float hw) { cardField(write, "##gtext", "Line under the handle", "text", "Follow for more", 60, hw); },
           [&](float hw) {
             controlLabel("When");
             std::string v = std::to_string(every);
             if (choiceCombo("##every", kEvery, v, hw)) write("everyS", static_cast<int>(kit::leadingInteger(v)));
             tourTarget("every", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
           });
    // A display time only means something when the card comes and goes, so the row is hidden for
    // "Always on".
    if (every > 0) {
      gap(10);
      float show = static_cast<float>(std::clamp(jsonNum(follow, "showS", 8), 3.0, 60.0));
      if (pageJog("##showfor", "Show for", show, 3, 60, 1, 8,
                        std::to_string(static_cast<int>(std::lround(show))) + " s", u(140), u(86), u(22)))
        write("showS", static_cast<int>(std::lround(show)));
    }
  });

  sectionCard(cardW, "Goal bar", [&](float W) {
    const Writer write{ctx, goal};
    bool on = jsonBool(goal, "on", false);
    if (switchRow("##ggoal", "Show the goal bar", &on, "A goal with a bar that fills up, e.g. likes, followers or donations"))
      write("on", on);
    gap(10);
    // The clamp keeps the conversion to an integer within range, and the lower bound of 1 keeps
    // the target from being zero. New values are held to a tighter limit of 1000000000 when
    // stored.
    const long long target = static_cast<long long>(std::clamp(jsonNum(goal, "target", 500), 1.0, 1e15));
    const long long current = static_cast<long long>(std::clamp(jsonNum(goal, "current", 0), 0.0, 1e15));
    halves(W, [&](float hw) { cardField(write, "##glabel", "Goal", "label", "Like goal", 40, hw); },
           [&](float hw) {
             controlLabel("Target");
             std::string t = std::to_string(target);
             if (kit::textField("##gtarget", &t, hw, "500"))
               write("target", static_cast<int64_t>(std::clamp<long long>(kit::leadingInteger(t), 1, 1000000000)));
             tourTarget("gtarget", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
           });
    gap(10);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float bh = kit::controlHeight(kit::Small);
    const std::string count = std::to_string(current) + " / " + std::to_string(target);
    kit::textAt(sf, ImVec2(row.x, row.y + (bh - sf->FontSize) / 2), kit::tokens.text, count);
    float bx = row.x + u(110);
    // A step of 0 marks the reset button. The text after "##" is part of the id and is not
    // displayed.
    const struct {
      const char* label;
      int step;
      float width;
    } steps[] = {{"-10##g", -10, 44}, {"-1##g", -1, 44}, {"+1##g", 1, 44}, {"+10##g", 10, 44}, {"Reset##g", 0, 64}};
    for (const auto& st : steps) {
      ImGui::SetCursorScreenPos(ImVec2(bx, row.y));
      // The sum is clamped at zero but not at the target: at 5, the -10 button stores 0, while a
      // goal of 500 can be counted past 500.
      if (kit::button(st.label, kit::Secondary, kit::Small, false, u(st.width)))
        write("current", static_cast<int64_t>(st.step == 0 ? 0 : std::clamp<long long>(current + st.step, 0, 1000000000)));
      tourTarget(std::string("gstep") + st.label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      bx += u(st.width) + u(6);
    }
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + bh + u(8)));
    noteText(tr("Move it with these buttons. TikTok's own counts are not read."), kit::tokens.textFaint, W);
  });

  sectionCard(cardW, "\"Live starts in\" countdown", [&](float W) {
    const Writer write{ctx, countdown};
    bool on = jsonBool(countdown, "on", false);
    if (switchRow("##gcount", "Show the countdown", &on, "A big countdown in the middle of the picture before you start")) {
      write("on", on);
      // The start is stamped only when switching on, so showing the card begins a fresh count.
      if (on) write("startedAt", now);
    }
    tourTarget("gcount", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    gap(10);
    halves(W, [&](float hw) { cardField(write, "##gtitle", "Title", "title", "Live starts in", 40, hw); },
           [&](float hw) { cardField(write, "##gend", "At zero", "endText", "Starting now!", 40, hw); });
    gap(10);
    // Treats everything but "until" as minutes, matching countdownRemainingMs, so the controls
    // shown fit the way the time is counted.
    const std::string mode = jsonStr(countdown, "mode") == "until" ? "until" : "minutes";
    halves(W,
           [&](float hw) {
             controlLabel("Count");
             std::string m = mode;
             if (choiceCombo("##cdmode", kModes, m, hw)) {
               write("mode", m);
               // Stamped along with the mode, so a switch to minutes starts from the full length
               // and not from an old start time.
               write("startedAt", now);
             }
           },
           [&](float hw) {
             // In minutes mode this half stays empty. The cap of 5 bytes is exactly the length of
             // "19:00".
             if (mode == "until") cardField(write, "##cduntil", "Time", "until", "19:00", 5, hw);
           });
    if (mode == "minutes") {
      gap(10);
      // Limits the wheel and its text to the range offered here; the stored value stays as it is
      // until the wheel is moved.
      float minutes = static_cast<float>(std::clamp(jsonNum(countdown, "minutes", 5), 0.5, 120.0));
      char text[32];
      // Whole minutes drop the decimal, so 5 reads "5 min" and 2.5 reads "2.5 min".
      std::snprintf(text, sizeof text, std::fabs(minutes - std::round(minutes)) < 1e-6 ? "%.0f min" : "%.1f min", minutes);
      if (pageJog("##cdmin", "Minutes", minutes, 0.5f, 120, 0.5f, 5, text, u(140), u(86), u(22))) {
        // Rounds to the nearest half minute: 5.3 doubles to 10.6, rounds to 11 and is stored as
        // 5.5. The count then restarts, so the new length runs in full.
        write("minutes", std::round(minutes * 2) / 2);
        write("startedAt", now);
      }
    }
    gap(10);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float bh = kit::controlHeight(kit::Small);
    // The text is drawn at a fixed place and the button has its own offset, so the button does not
    // shift as the digits change or when the text is empty.
    kit::textAt(sf, ImVec2(row.x, row.y + (bh - sf->FontSize) / 2), kit::tokens.text, countdownText(countdown, now));
    ImGui::SetCursorScreenPos(ImVec2(row.x + u(140), row.y));
    if (kit::button("Start again##cd", kit::Secondary, kit::Small, false, u(100))) write("startedAt", now);
    tourTarget("cdagain", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  });
  noteText(tr("These are drawn on the portrait picture only, inside the safe area, so Crop and Split never cut them."),
           kit::tokens.textFaint, cardW);
  gap(12);
  ImGui::EndChild();
}

}  // namespace tavonel::ui
