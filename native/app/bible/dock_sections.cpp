/*
 * Draws the parts of the Bible dock with Dear ImGui: the search field, the verse list, the passage
 * and look rows, and the preview card. Each function is called every frame with a position and
 * size, paints straight into the window's draw list and puts buttons over the painted areas. View
 * state such as the typed text, the picked verse and the preview switch lives in BibleDockState.
 * What is browsed, searched or shown is read from d.show, and user actions go back through its
 * methods. d.show must be set, since it is dereferenced without a test.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/bible/dock.h"
#include "app/bible/show.h"
#include "app/models/graphics/document.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel {

namespace kit = ui::kit;
using kit::units::u;
using nlohmann::json;

namespace {

// Returns the text without leading and trailing whitespace, or an empty string if there is nothing
// else in it. "  Ps 23 " has its first kept character at 2 and its last at 6, so 6 - 2 + 1 = 5
// characters are taken: "Ps 23".
std::string trimmed(const char* text) {
  std::string s(text);
  const char* ws = " \t\n\v\f\r";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// Rounding keeps stacked lines on whole pixels: a font size of 13 gives 19.5, so 20.
float lineHeightOf(ImFont* f) { return std::round(1.5f * kit::fontPx(f)); }

// What the user did to a verse row in this frame. The rows only write here, and drawBibleVerseList
// acts on it once the whole list is drawn.
struct RowClick {
  bool any = false;
  int32_t book = 0, chapter = 0, verse = 0;
  bool shift = false, doubleClick = false;
};

}  // namespace

// Draws the field and decides what its text means. Enter shows a reference or runs a word search
// at once, while typing starts a word search after a short pause. Escape and the clear button both
// drop the text, the waiting search and the results. d.searchDue holds the time the waiting search
// is to run, with -1 for none.
void drawBibleSearch(BibleDockState& d, AppState&, ImVec2 p, float w) {
  BibleShow& show = *d.show;
  ImGui::PushID("bibleSearch");
  // Has to be computed inside the same PushID scope as the field below, otherwise it would not
  // equal the ID that the input gives itself.
  const ImGuiID fieldId = ImGui::GetID("##q");
  const bool focused = GImGui->NavId == fieldId;
  // The field lets go of Escape itself within the call, so "being edited" is read before it.
  const bool wasEditing = ImGui::GetActiveID() == fieldId;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + u(36));
  dl->AddRectFilled(p, q, kit::colour(kit::tokens.bg2));
  // The focus ring is stroked 3 units outside the box, so it needs that much free space around the
  // field.
  if (focused)
    dl->AddRect(ImVec2(p.x - u(3), p.y - u(3)), ImVec2(q.x + u(3), q.y + u(3)), kit::colour(kit::tokens.primary, 0.22f),
                0, 0, u(3));
  dl->AddRect(p, q, kit::colour(focused ? kit::tokens.primary : kit::tokens.line), 0, 0, u(1));
  kit::drawIcon(39, ImVec2(p.x + u(16), p.y + u(18)), u(14), kit::tokens.textFaint);
  // Taken once before the input runs, so the field's width and the button agree within a frame.
  // The button appears one frame after the first character. It also shows with an empty field
  // while results are open, as the way back to the chapter.
  const bool clearShown = d.searchText[0] != 0 || show.searchState.has_value();
  ImFont* f = kit::fonts().interRegular13;
  ImGui::PushFont(f ? f : ImGui::GetFont());
  // The box is already painted by hand, so the input's own background and border are turned off.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, kit::colourVec(kit::tokens.textFaint));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, u(3)));
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(30), p.y + (u(36) - ImGui::GetFontSize()) / 2 - u(3)));
  // Leaves 30 units for the icon on the left, 6 on the right and 27 more when the clear button is
  // there, so text does not run beneath it.
  ImGui::SetNextItemWidth(w - u(30) - u(6) - (clearShown ? u(27) : 0));
  // With EnterReturnsTrue the call returns true for Enter and not for each change, which is why
  // edits are asked for separately below.
  const bool enter = ImGui::InputTextWithHint("##q", "John 3:16 \u00b7 1 Cor 13:4-7 \u00b7 Ps 23 \u00b7 or search words",
                                              d.searchText, sizeof d.searchText, ImGuiInputTextFlags_EnterReturnsTrue);
  // Both queries refer to the last submitted item, so they must stay directly after the input.
  const bool edited = ImGui::IsItemEdited();
  const bool active = ImGui::IsItemActive();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  const std::string text = trimmed(d.searchText);
  const double now = ImGui::GetTime();
  // The buffer is emptied after the input call, because the input may itself have written to it on
  // Escape. Dropping the active ID matters as well: an active field works on its own copy of the
  // text.
  if ((active || wasEditing) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    d.searchText[0] = 0;
    d.searchDue = -1;
    show.clearSearch();
    ImGui::ClearActiveID();
  } else if (enter) {
    // Enter takes the place of the waiting search, so the same words are not searched a second
    // time when the pause ends.
    d.searchDue = -1;
    const bible::Reference ref = bible::parseBibleReference(text);
    // A book below 1 means the text did not parse as a reference, so it is taken as search words.
    // Enter sets no minimum length, unlike the timed search.
    if (ref.book < 1) {
      show.searchVerses(text);
    } else if (show.showReference(ref, 0, false)) {
      d.searchText[0] = 0;
      show.clearSearch();
      ImGui::ClearActiveID();
    }
  } else if (edited) {
    // Each edit restarts the 0.3 second wait: edits at 10.0 and 10.2 lead to one search at about
    // 10.5. Empty text, or text that already reads as a reference, cancels the wait, so a
    // reference is acted on only with Enter.
    d.searchDue = !text.empty() && bible::parseBibleReference(text).book < 1 ? now + 0.3 : -1;
  }
  // Runs on the first frame at or past the due time, using the text as it is now. The due time is
  // reset first so that it fires once. Text of one or two bytes is not searched.
  if (d.searchDue >= 0 && now >= d.searchDue) {
    d.searchDue = -1;
    if (text.size() > 2) show.searchVerses(text);
  }
  if (clearShown) {
    const ImVec2 c(p.x + w - u(3) - u(24), p.y + u(6));
    ImGui::SetCursorScreenPos(c);
    const bool clicked = ImGui::InvisibleButton("##clear", ImVec2(u(24), u(24)));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      dl->AddRectFilled(c, ImVec2(c.x + u(24), c.y + u(24)), kit::colour(kit::tokens.raise));
      ImGui::SetTooltip("%s", ui::tr("Back to the chapter").c_str());
    }
    kit::drawIcon(20, ImVec2(c.x + u(12), c.y + u(12)), u(11), hovered ? kit::tokens.text : kit::tokens.textFaint);
    // Same reset as Escape. The active ID needs no clearing here, because pressing the button has
    // already taken it from the field.
    if (clicked) {
      d.searchText[0] = 0;
      d.searchDue = -1;
      show.clearSearch();
    }
  }
  ImGui::PopID();
}

namespace {

// Draws one row in either of two forms. A search hit has its reference on a line above the text,
// and a chapter verse has its number in a column to the left. The height is worked out from the
// wrapped text first, because the button that catches clicks must cover the whole row before
// anything is painted. It must run inside the list's child window, whose width and scroll position
// it uses.
void drawVerseRow(BibleDockState& d, int index, int32_t b, int32_t c, int32_t v, const std::string& label,
                  const std::string& text, bool hit, RowClick& click, ImVec2 childMin, ImVec2 childMax) {
  BibleShow& show = *d.show;
  ImGui::PushID(index);
  ImFont* f = kit::fonts().interRegular13;
  ImFont* label12 = kit::fonts().interSemiBold12;
  const float lh = lineHeightOf(f);
  const float rowW = ImGui::GetContentRegionAvail().x;
  // Extra height for the reference line above a hit, zero for a chapter verse. The same value
  // later moves the hit's text down.
  const float labelLine = hit ? std::round(1.7f * kit::fontPx(label12)) + u(1) : 0;
  // The width must be the same for counting and for drawing, or the row height would not fit its
  // text. With a row of 200 units, a hit gets 180 from x = 10 and a verse 148 from x = 42, so both
  // end at 190.
  const float tw = hit ? rowW - u(20) : rowW - u(20) - u(32);
  // A verse with empty text still gets the height of one line, so it can be seen and clicked.
  const int lines = std::max(1, wrappedLineCount(f, text, tw));
  const float rowH = lines * lh + u(14) + labelLine;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // ImGui does not accept a zero-sized button, hence the minimum width of 1.
  if (ImGui::InvisibleButton("##v", ImVec2(std::max(1.0f, rowW), rowH))) {
    click = {true, b, c, v, ImGui::GetIO().KeyShift, false};
  }
  const bool hovered = ImGui::IsItemHovered();
  // The double click is seen on the second press, whereas the button reports on release. The first
  // click of the pair has therefore already gone through as a single click in an earlier frame.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) click = {true, b, c, v, false, true};
  const auto& s = show.shown;
  // A verseEnd of 0 stands for a single verse: verse 16 with end 0 marks only 16, and verse 4 with
  // end 7 marks 4 to 7.
  const bool inRange = s && s->book == b && s->chapter == c && v >= s->verse && v <= (s->verseEnd ? s->verseEnd : s->verse);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + rowW, p.y + rowH);
  // The order is the priority: a shown verse keeps its marking even when it is also picked or
  // hovered. The picked marking is for chapter rows only, as pickedVerse holds no book or chapter
  // of its own.
  if (inRange) {
    dl->AddRectFilled(p, q, kit::colour(kit::tokens.warn, 0.16f));
    dl->AddRectFilled(p, ImVec2(p.x + u(2), q.y), kit::colour(kit::tokens.warn));
  } else if (!hit && v == d.pickedVerse && b == show.browseBook && c == show.browseChapter) {
    dl->AddRectFilled(p, q, kit::colour(kit::tokens.raise));
  } else if (hovered) {
    dl->AddRectFilled(p, q, kit::colour(kit::tokens.panel2));
  }
  if (!hit) {
    const std::string n = std::to_string(v);
    // Measured so that the number can end at x = 32, which lines up the last digits of 9, 10 and
    // 119.
    const float nw = measureFontText(label12, n);
    drawFontText(label12, ImVec2(p.x + u(32) - nw, p.y + u(7) + (lh - (label12 ? label12->FontSize : 12)) / 2 + u(1)),
                 inRange ? kit::tokens.warn : kit::tokens.textFaint, n);
    drawWrappedText(ImVec2(p.x + u(42), p.y + u(7)), tw, text, kit::tokens.text, lh, f);
  } else {
    drawFontText(label12, ImVec2(p.x + u(10), p.y + u(7)), kit::tokens.warn, label);
    drawWrappedText(ImVec2(p.x + u(10), p.y + u(7) + labelLine), tw, text, kit::tokens.text, lh, f);
  }
  // browseVerse acts as a single request to bring a verse into view. The list scrolls only if the
  // row sticks out, aligning it to the top or bottom edge with 4 units to spare. Setting it to 0
  // afterwards matters, because otherwise the list would be pulled back each frame and the user
  // could not scroll away.
  if (!hit && v == show.browseVerse && b == show.browseBook && c == show.browseChapter) {
    if (p.y < childMin.y) ImGui::SetScrollFromPosY(p.y - ImGui::GetWindowPos().y - u(4), 0.0f);
    else if (q.y > childMax.y) ImGui::SetScrollFromPosY(q.y - ImGui::GetWindowPos().y + u(4), 1.0f);
    show.browseVerse = 0;
  }
  ImGui::PopID();
}

}  // namespace

// Draws the scrolling list in one of four states, tested in this order: no translations, search
// results, the browsed chapter, or still loading. Rows report into one RowClick, which is handled
// after the child window is closed.
void drawBibleVerseList(BibleDockState& d, AppState&, ImVec2 p, ImVec2 size) {
  BibleShow& show = *d.show;
  ImDrawList* outer = ImGui::GetWindowDrawList();
  outer->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), kit::colour(kit::tokens.panel));
  ImGui::SetCursorScreenPos(p);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, kit::colourVec(kit::tokens.line2));
  // Pushed before BeginChild because the child takes its padding from the style when it begins.
  // The three variables and three colours pushed here must match the pop counts after EndChild.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(4), u(4)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("##bibleList", size, false, ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoSavedSettings);
  // The visible area on screen, which the rows use to tell whether they are scrolled out of view.
  const ImVec2 cmin = ImGui::GetWindowPos(), cmax(cmin.x + size.x, cmin.y + size.y);
  RowClick click;
  const float mid = cmin.y + size.y / 2;
  if (show.translations.empty()) {
    ImFont* t = kit::fonts().interSemiBold13;
    ImFont* r = kit::fonts().interRegular13;
    const std::string a = ui::tr("No Bibles found");
    const std::string b = ui::tr("Put Bible .json files in the bibles folder, then reopen this tab.");
    drawFontText(t, ImVec2(cmin.x + (size.x - measureFontText(t, a)) / 2, mid - u(30)), kit::tokens.textDim, a);
    drawFontText(r, ImVec2(cmin.x + (size.x - measureFontText(r, b)) / 2, mid - u(30) + u(22)), kit::tokens.textFaint, b);
  } else if (show.bible && show.searchState) {
    const SearchState& s = *show.searchState;
    char header[256];
    if (s.total > 0) {
      std::snprintf(header, sizeof header, "%d verse%s with \u201c%s\u201d", s.total, s.total == 1 ? "" : "s",
                    s.query.c_str());
      // Fewer hits may be held than were found. A total of 412 with 200 held for "love" reads: 412
      // verses with “love” — first 200. The second snprintf gets only the space left in the
      // buffer, so a long query is cut and not written past the end.
      if (s.total > static_cast<int32_t>(s.hits.size())) {
        const size_t used = std::strlen(header);
        std::snprintf(header + used, sizeof header - used, " \u2014 first %d", static_cast<int>(s.hits.size()));
      }
    } else {
      std::snprintf(header, sizeof header, "Nothing found for \u201c%s\u201d", s.query.c_str());
    }
    // A new search starts at its header, not where the chapter list was scrolled to.
    const std::string searchKey = s.query + "|" + std::to_string(s.total);
    if (searchKey != d.shownSearch) {
      d.shownSearch = searchKey;
      ImGui::SetScrollY(0);
    }
    ImFont* f11 = kit::fonts().interRegular11;
    const ImVec2 c = ImGui::GetCursorScreenPos();
    drawFontText(f11, ImVec2(c.x + u(7), c.y + u(5)), kit::tokens.textFaint, header);
    // Text painted through the draw list does not move the layout cursor, so this reserves the
    // header's height. Without it the first row would lie over the header.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, u(11) + (f11 ? f11->FontSize : 11)));
    int i = 0;
    for (const bible::SearchHit& h : s.hits)
      drawVerseRow(d, i++, h.book, h.chapter, h.verse, bible::formatReference({h.book, h.chapter, h.verse, 0}, h.bookName),
                   h.text, true, click, cmin, cmax);
  } else if (show.bible) {
    // A null result, for a chapter this translation does not have, leaves the list empty.
    if (const auto* verses = bible::findChapter(show.bible->books, show.browseBook, show.browseChapter)) {
      int i = 0;
      for (const bible::Verse& v : *verses)
        drawVerseRow(d, i++, show.browseBook, show.browseChapter, v.number, {}, v.text, false, click, cmin, cmax);
    }
  } else {
    ImFont* r = kit::fonts().interRegular13;
    const std::string a = ui::tr("Loading the Bible\u2026");
    drawFontText(r, ImVec2(cmin.x + (size.x - measureFontText(r, a)) / 2, mid - u(8)), kit::tokens.textFaint, a);
  }
  // Must be asked before EndChild, while the child is still the current window.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(3);
  // A press in the list gives it the focus flag and a press anywhere else takes it away. Frames
  // without a press leave the flag alone.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) d.listFocused = hovered;
  // The click is handled only now, after the loops, because the calls below may change the very
  // results or chapter that were being iterated.
  if (!click.any) return;
  // Only a chapter click moves the pick, since a hit may lie in a chapter that is not being
  // browsed.
  if (!show.searchState) d.pickedVerse = click.verse;
  // A double click goes on air with that one verse and ignores Shift.
  if (click.doubleClick) {
    show.showReferenceOnAir({click.book, click.chapter, click.verse, 0});
    return;
  }
  bible::Reference ref{click.book, click.chapter, click.verse, 0};
  const auto& s = show.shown;
  // Shift grows the shown passage to take in the clicked verse, within the same chapter only. With
  // 16 to 18 shown, clicking 20 gives 16 to 20, clicking 14 gives 14 to 18, and clicking 17
  // changes nothing. Clicking the first verse, 16, falls through and shows that verse alone.
  if (click.shift && s && s->book == click.book && s->chapter == click.chapter && click.verse != s->verse) {
    const int32_t e = s->verseEnd ? s->verseEnd : s->verse;
    ref = {click.book, click.chapter, std::min(click.verse, s->verse), std::max(click.verse, e)};
  }
  show.showReference(ref, 0, false);
}

// Draws the translation, book and chapter choices in one row. The lists are rebuilt each frame
// from the loaded data, and the index a dropdown returns is used to look up the entry at the same
// position in that data. A negative index means that nothing was picked.
void drawBiblePassageRow(BibleDockState& d, AppState&, ImVec2 p, float w) {
  BibleShow& show = *d.show;
  const bible::TranslationInfo* current = show.currentTranslation();
  std::vector<std::string> labels;
  int selected = -1;
  for (size_t i = 0; i < show.translations.size(); ++i) {
    const auto& t = show.translations[i];
    labels.push_back(!t.shortName.empty() ? t.shortName + " \u2014 " + t.name : t.name);
    if (current && t.id == current->id) selected = static_cast<int>(i);
  }
  std::string text = current ? (!current->shortName.empty() ? current->shortName : current->name) : std::string();
  // The trailing ellipsis tells the user that a translation is still being loaded.
  if (!show.loadingId.empty()) text += " \u2026";
  const std::string tip = selected >= 0 ? "Translation: " + labels[static_cast<size_t>(selected)] : "Translation";
  const int picked = dockDropdown("tr", p, ImVec2(u(76), u(32)), text, labels, selected, true, labels.empty(),
                                  kit::fonts().interSemiBold13, tip.c_str());
  if (picked >= 0) show.selectTranslation(show.translations[static_cast<size_t>(picked)].id);

  // Fetched after the translation choice was handled, so a Bible replaced by that call is not used
  // through an old pointer. It is null while no Bible is loaded, which also disables the two
  // dropdowns below.
  const bible::Bible* b = show.bible.get();
  std::vector<std::string> books;
  int bookIndex = -1;
  if (b)
    for (size_t i = 0; i < b->books.size(); ++i) {
      books.push_back(b->books[i].name);
      // A book's number and its place in the list are different things: in a translation that
      // starts at book 40, that book has index 0. bookIndex stays -1 if the browsed book is not in
      // this translation.
      if (b->books[i].number == show.browseBook) bookIndex = static_cast<int>(i);
    }
  // The 224 units left out are the 84 before this dropdown, a gap of 8 and the 132 of the chapter
  // stepper.
  const int pickedBook = dockDropdown("book", ImVec2(p.x + u(84), p.y), ImVec2(w - u(224), u(32)),
                                      bookIndex >= 0 ? books[static_cast<size_t>(bookIndex)] : std::string(), books,
                                      bookIndex, true, !b, nullptr, "Book");
  if (pickedBook >= 0 && b) {
    const bible::Book& book = b->books[static_cast<size_t>(pickedBook)];
    // Goes to the first chapter the book really holds, which need not be 1. Chapter 1 is only the
    // fallback for a book without chapters.
    show.setPosition(book.number, book.chapters.empty() ? 1 : book.chapters.begin()->first, 0);
  }
  const int32_t n = show.browseBook == 0 ? 0 : show.chapterCount(show.browseBook);
  bool prevDisabled = true, nextDisabled = true;
  if (b) {
    // An arrow is disabled only at the very ends. In a list of 66 books, Next stops at index 65 on
    // its last chapter, but stays enabled on the last chapter of index 64.
    prevDisabled = bookIndex < 1 && show.browseChapter < 2;
    nextDisabled = bookIndex >= static_cast<int>(b->books.size()) - 1 && show.browseChapter >= n;
  }
  const float sx = p.x + w - u(132);
  const int step = dockStepper("ch", ImVec2(sx, p.y), ImVec2(u(132), u(32)), prevDisabled, nextDisabled,
                               "Previous chapter", "Next chapter");
  if (step != 0) show.stepChapter(step);
  std::vector<std::string> chapters;
  for (int32_t c = 1; c <= n; ++c) chapters.push_back("Ch " + std::to_string(c));
  // Sits between the stepper's arrows: 28 + 76 + 28 makes up its 132 units. The list starts at
  // chapter 1, so index and chapter differ by one, and chapter 0 gives -1 for no selection.
  const int pickedChapter =
      dockDropdown("chsel", ImVec2(sx + u(28), p.y), ImVec2(u(76), u(32)),
                   show.browseChapter ? "Ch " + std::to_string(show.browseChapter) : std::string(), chapters,
                   show.browseChapter - 1, false, !b, nullptr, "Chapter");
  if (pickedChapter >= 0) show.setPosition(show.browseBook, pickedChapter + 1, 0);
}

// Draws the layout switch, the look picker with its arrows, and the button to the graphics editor.
// The state is read from the layer each frame and not kept here, so changes made elsewhere show up
// too.
void drawBibleLookRow(BibleDockState& d, AppState& app, ImVec2 p, float w) {
  BibleShow& show = *d.show;
  const json L = show.layer();
  // A missing or non-text layout counts as the lower third, which avoids the exception that
  // reading a wrong JSON type would raise.
  const std::string layout = L.is_object() && L.contains("layout") && L["layout"].is_string() ? L["layout"].get<std::string>() : "lower";
  const bool usesTemplate = layout == "template";
  ImFont* f12 = kit::fonts().interMedium12;
  const char* labels[2] = {"Lower third", "Full page"};
  const char* values[2] = {"lower", "full"};
  const char* tips[2] = {"Lower third over the video", "Full page \u2014 covers the video"};
  float segW[2];
  for (int i = 0; i < 2; ++i) segW[i] = u(20) + measureFontText(f12, ui::tr(labels[i]));
  // The 6 units are three gaps of 2: before, between and after the two segments.
  const float s = u(6) + segW[0] + segW[1];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + s, p.y + u(32)), kit::colour(kit::tokens.bg2));
  // A template brings its own layout, so neither segment is lit. Clicking one still writes that
  // layout to the layer.
  const int selected = usesTemplate ? -1 : layout == "full" ? 1 : 0;
  float sx = p.x + u(2);
  for (int i = 0; i < 2; ++i) {
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(sx, p.y + u(2)));
    const bool clicked = ImGui::InvisibleButton("##seg", ImVec2(segW[i], u(28)));
    const bool hovered = ImGui::IsItemHovered();
    if (i == selected) dl->AddRectFilled(ImVec2(sx, p.y + u(2)), ImVec2(sx + segW[i], p.y + u(30)), kit::colour(kit::tokens.raise));
    drawFontText(f12, ImVec2(sx + u(10), p.y + (u(32) - (f12 ? f12->FontSize : 12)) / 2),
                 i == selected || hovered ? kit::tokens.text : kit::tokens.textDim, ui::tr(labels[i]));
    if (hovered) ImGui::SetTooltip("%s", ui::tr(tips[i]).c_str());
    if (clicked) show.patchBibleLayer({{"layout", values[i]}});
    ImGui::PopID();
    sx += segW[i] + u(2);
  }
  // optLabels and keys must stay the same length and order, because an index into one is used for
  // the other. Headings carry an empty key, which is how the code below knows to skip them.
  std::vector<std::string> optLabels = {"#BUILT-IN LOOKS"}, keys = {""};
  for (const BibleTheme& t : BibleShow::bibleThemes()) {
    optLabels.push_back(t.label);
    keys.push_back(std::string("theme:") + t.id);
  }
  auto templates = show.bibleTemplates();
  // The template in use may not be among the offered ones. It is then added from the layer's own
  // data, so that the picker can still name it and step on from it.
  if (usesTemplate && L.contains("tpl") && L["tpl"].is_object()) {
    const std::string id = L.value("tplId", std::string());
    bool listed = false;
    for (const auto& t : templates) listed |= t.first == id;
    if (!listed) templates.emplace_back(id, L["tpl"].value("name", std::string("Template")));
  }
  if (!templates.empty()) {
    optLabels.push_back("#SCRIPTURE TEMPLATES");
    keys.push_back("");
    for (const auto& t : templates) {
      optLabels.push_back(t.second);
      keys.push_back("tpl:" + t.first);
    }
  }
  const std::string current = show.lookKey();
  int currentIndex = -1;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == current) currentIndex = static_cast<int>(i);
  // The width that remains after the switch, the 32 unit edit button and a gap of 8 on each side
  // of the picker.
  const float ax = p.x + s + u(8), aw = w - s - u(8) - u(32) - u(8);
  const int step = dockStepper("theme", ImVec2(ax, p.y), ImVec2(aw, u(32)), false, false, "Previous template", "Next template");
  if (step != 0) {
    // The arrows move through this list of real choices, so they jump over headings. It must hold
    // at least one entry for front() to be valid.
    std::vector<int> selectable;
    for (size_t i = 0; i < keys.size(); ++i)
      if (!keys[i].empty()) selectable.push_back(static_cast<int>(i));
    int target = selectable.front();
    if (currentIndex >= 0) {
      const auto at = std::find(selectable.begin(), selectable.end(), currentIndex);
      const int k = at == selectable.end() ? 0 : static_cast<int>(at - selectable.begin());
      const int m = static_cast<int>(selectable.size());
      // Wraps round at both ends. With 5 choices, one step back from 0 gives (-1 + 5) % 5 = 4.
      // Adding m is needed because % keeps the negative sign in C++.
      target = selectable[static_cast<size_t>(((k + step) % m + m) % m)];
    }
    show.applyLook(keys[static_cast<size_t>(target)]);
  }
  const std::string text = currentIndex >= 0 ? optLabels[static_cast<size_t>(currentIndex)] : "Midnight & gold";
  const std::string tip = usesTemplate ? "Template: " + text : std::string("Theme");
  const int picked = dockDropdown("look", ImVec2(ax + u(28), p.y), ImVec2(aw - u(56), u(32)), text, optLabels,
                                  currentIndex, false, false, nullptr, tip.c_str());
  // Has to follow the dropdown directly, as it asks about the last item submitted.
  const bool lookHovered = ImGui::IsItemHovered();
  if (picked >= 0 && !keys[static_cast<size_t>(picked)].empty()) show.applyLook(keys[static_cast<size_t>(picked)]);
  // The graphics library is requested only when a popup is open or the picker is hovered, and only
  // while it is still null.
  if ((ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || lookHovered) && app.graphicsLibrary.is_null())
    app.requests.open("action:gfxlib:load");
  if (dockIconButton("##bibleEdit", ImVec2(p.x + w - u(32), p.y), 15, "Fine-tune the design in the graphics editor",
                     kit::tokens.textDim, kit::tokens.panel2, false)) {
    // The editor needs a graphic to open, so one is ensured first. An empty ID leads to the
    // general graphics page instead.
    const std::string id = show.ensureBibleGraphic(json::object());
    app.requests.open(id.empty() ? std::string("graphics") : graphics::kEditGraphicRequest + id);
  }
}

// Measures or draws the card: with draw false it returns the height and touches nothing, so the
// caller can lay out the dock first. Any change to the drawing below must be matched in the height
// sum. hmax limits the picture's height.
float drawBiblePreview(BibleDockState& d, AppState&, ImVec2 p, float w, float hmax, bool draw) {
  BibleShow& show = *d.show;
  ImFont* f = kit::fonts().interRegular13;
  const float lh = lineHeightOf(f);
  // The largest 16:9 picture that fits both limits. With hmax 180 and w 300 at a scale of 1, the
  // width is min(320, 276) = 276 and the height 155.
  const float pw = std::min(hmax * 16 / 9, w - u(24));
  const float ph = d.previewVisible ? std::round(pw * 9 / 16) : 0;
  const float height = u(24) + u(32) + (d.previewVisible ? ph + u(8) : 0) + u(8) + 2 * lh;
  if (!draw) return height;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + height), kit::colour(kit::tokens.panel));
  if (show.isOnAir() && show.shown)
    dl->AddRect(ImVec2(p.x + u(1), p.y + u(1)), ImVec2(p.x + w - u(1), p.y + height - u(1)), kit::colour(kit::tokens.pgm),
                0, 0, u(2));
  const float eyeX = p.x + w - u(12) - u(32);
  // The left edge of whatever stands at the right of the title. The page counter moves it further
  // left, and the title is shortened to end 8 units before it.
  float right = eyeX;
  if (show.shown && show.pageCount() >= 2) {
    ImFont* f11 = kit::fonts().interRegular11;
    // Pages are counted from 0 inside and from 1 on screen.
    const std::string label = "Page " + std::to_string(show.shown->page + 1) + " / " + std::to_string(show.pageCount());
    const float lw = measureFontText(f11, label);
    drawFontText(f11, ImVec2(eyeX - u(8) - lw, p.y + u(12) + (u(32) - (f11 ? f11->FontSize : 11)) / 2), kit::tokens.textDim, label);
    right = eyeX - u(8) - lw;
  }
  ImFont* t13 = kit::fonts().interSemiBold13;
  const std::string title = show.shown ? show.shown->ref + " \u00b7 " + show.shown->version : ui::tr("Nothing loaded");
  drawFontText(t13, ImVec2(p.x + u(12), p.y + u(12) + (u(32) - (t13 ? t13->FontSize : 13)) / 2), kit::tokens.warn,
               fitText(t13, title, right - u(8) - (p.x + u(12))));
  ImGui::SetCursorScreenPos(ImVec2(eyeX, p.y + u(12)));
  if (ImGui::InvisibleButton("##bibleEye", ImVec2(u(32), u(32)))) d.previewVisible = !d.previewVisible;
  const bool eyeHovered = ImGui::IsItemHovered();
  if (eyeHovered) {
    dl->AddRectFilled(ImVec2(eyeX, p.y + u(12)), ImVec2(eyeX + u(32), p.y + u(44)), kit::colour(0xffffff, 0.06f));
    ImGui::SetTooltip("%s", ui::tr(d.previewVisible ? "Hide the preview" : "Show the preview").c_str());
  }
  kit::drawIcon(d.previewVisible ? 13 : 85, ImVec2(eyeX + u(16), p.y + u(28)), u(14),
                eyeHovered ? kit::tokens.text : d.previewVisible ? kit::tokens.primary : kit::tokens.textDim);
  float textTop = p.y + u(12) + u(32);
  // The eye button may have changed previewVisible since ph was computed. If it was just switched
  // on, ph is still 0, and this test holds the picture back until the next frame, when the height
  // includes it.
  if (d.previewVisible && ph > 0) {
    const ImVec2 a(p.x + (w - pw) / 2, p.y + u(52)), b(a.x + pw, a.y + ph);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilled(a, b, kit::colour(0x14161c));
    // Nine squares to the picture's height, so 180 gives squares of 20. The minimum of 4 limits
    // how many rectangles a small preview adds.
    const float c = std::max(4.0f, std::round(ph / 9));
    int row = 0;
    for (float y = a.y; y < b.y; y += c, ++row)
      for (float x = a.x + (row % 2 ? c : 0); x < b.x; x += 2 * c) dl->AddRectFilled(ImVec2(x, y), ImVec2(x + c, y + c), kit::colour(0x1d2028));
    if (d.previewTexture && d.previewBlend) {
      // The callback runs when the draw list is rendered, just before the image, and the reset
      // callback restores the normal state after it. Without the reset, everything drawn later
      // would be rendered with the image's state.
      dl->AddCallback(d.previewBlend, nullptr);
      dl->AddImage(d.previewTexture, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
      dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }
    dl->PopClipRect();
    dl->AddRect(a, b, kit::colour(0xffffff, 0.08f), 0, 0, u(1));
    textTop = b.y;
  }
  std::string text;
  uint32_t rgb = kit::tokens.text;
  if (show.shown) {
    text = show.pageText();
    // If the current page has no text, the whole passage is used.
    if (text.empty()) text = show.shown->text;
  } else {
    text = ui::tr("Pick a verse, type a reference, or switch on voice detection.");
    rgb = kit::tokens.textDim;
  }
  ImFont* ff = f ? f : ImGui::GetFont();
  const float y0 = textTop + u(8) + (lh - ff->FontSize) / 2;
  const char* s = text.c_str();
  const char* end = s + text.size();
  // Finds where the first line ends. The text is limited to two lines because the height above
  // allows for exactly two.
  const char* e = ff->CalcWordWrapPositionA(1.0f, s, end, w - u(24));
  if (e <= s && s < end) e = s + 1;
  dl->AddText(ff, ff->FontSize, ImVec2(p.x + u(12), y0), kit::colour(rgb), s, e);
  // Skips the spaces at the break, which would otherwise indent the second line.
  s = e;
  while (s < end && *s == ' ') ++s;
  if (s < end) {
    const char* e2 = ff->CalcWordWrapPositionA(1.0f, s, end, w - u(24));
    // Text that still runs past the second line is shortened to fit, and a shorter rest is drawn
    // as it is.
    const std::string second = e2 < end ? fitText(ff, std::string(s, end), w - u(24)) : std::string(s, end);
    drawFontText(ff, ImVec2(p.x + u(12), y0 + lh), rgb, second);
  }
  return height;
}

}  // namespace tavonel
