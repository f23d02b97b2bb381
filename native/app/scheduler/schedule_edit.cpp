/*
 * Applies changes to the programmes in the page's settings and keeps their undo and redo history.
 * scheduleDocument comes first: it normalises the stored value and records the blocks as the
 * committed baseline in ScheduleEdits. Edits then change the JSON in place and end in
 * commitScheduleEdit, which compares the blocks with that baseline, stores the earlier text for
 * undo and saves. Undo and redo move such texts between two stacks and put them back through
 * restoreScheduleBlocks. The history covers "blocks" alone, so links and the other members stay as
 * they are on undo.
 */
#include "app/scheduler/schedule_edit.h"

#include <algorithm>

#include "app/pages/page_host.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_week.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel::scheduler {

using nlohmann::json;

// Kept in lower case, as normalised blocks are, because addProgrammeAt compares the texts exactly.
const char* const kProgrammeColours[10] = {"#2563eb", "#16a34a", "#dc2626", "#9333ea", "#ea580c",
                                           "#0891b2", "#ca8a04", "#db2777", "#4b5563", "#0f766e"};

namespace {

void warn(ui::PageContext& page, const std::string& title) {
  postNotice(page.app.notices, Notice{"", 2, title, "", 4.0f, -1, ""});
}

// Creates "blocks" when it is absent and replaces anything that is not an array, so callers can
// append at once. The reference leads into `schedule`.
json& editableBlocks(json& schedule) {
  json& blocks = schedule["blocks"];
  if (!blocks.is_array()) blocks = json::array();
  return blocks;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Returns a pointer into the page's settings, or null when there is no settings object. A missing
// schedule is created as an empty one. Normalising happens on the first call and again if the
// stored value has lost its "blocks".
json* scheduleDocument(ui::PageContext& page, ScheduleEdits& edits) {
  if (!page.settings || !page.settings->is_object()) return nullptr;
  json& schedule = (*page.settings)["schedule"];
  if (edits.normalised && schedule.is_object() && schedule.contains("blocks")) return &schedule;
  schedule = normaliseSchedule(schedule, [&edits] { return newScheduleId(edits.idsGiven); });
  edits.normalised = true;
  // Taking the normalised blocks as the baseline keeps the tidying itself from becoming an undo
  // step.
  edits.lastCommittedBlocks = scheduleText(schedule["blocks"]);
  return &schedule;
}

void saveSchedule(ui::PageContext& page) {
  if (page.settingsChanged) page.settingsChanged("schedule");
}

// Gives the indexes, in ascending order, of the programmes that share time with `block` on the
// same day. Ends are exclusive: 540 to 600 and 600 to 660 do not overlap, while 540 to 600 and 590
// to 650 do.
std::vector<int> scheduleOverlaps(const json& blocks, const json& block) {
  std::vector<int> out;
  if (!blocks.is_array()) return out;
  const std::string k = scheduleStr(block, "id");
  // The fallback days differ, -2 here and -1 for the others, so two blocks without a day never
  // match.
  const double day = scheduleNum(block, "day", -2), start = scheduleNum(block, "start", 0),
               end = scheduleNum(block, "end", 0);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const json& other = blocks[i];
    // A block must not collide with itself. The address covers a block inside the array that has
    // no id; the id covers a separate copy of it.
    if (&other == &block || (!k.empty() && scheduleStr(other, "id") == k)) continue;
    if (scheduleNum(other, "day", -1) == day && scheduleNum(other, "start", 0) < end &&
        start < scheduleNum(other, "end", 0))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

// Checks an edit already written to e.block. On refusal the block goes back to e.before, a warning
// is shown and nothing is committed.
bool validateBlockEdit(BlockEdit& e) {
  const int start = jsonInt(e.block, "start", 0), end = jsonInt(e.block, "end", 60);
  if (end <= start) {
    e.block = e.before;
    warn(e.page, "The end must be after the start.");
    e.edits.timesKey.clear();
    return false;
  }
  const json& blocks = editableBlocks(e.schedule);
  const std::vector<int> overlaps = scheduleOverlaps(blocks, e.block);
  if (!overlaps.empty()) {
    e.block = e.before;
    const json& other = blocks[static_cast<size_t>(overlaps.front())];
    const json* settings = e.page.settings;
    warn(e.page, "That overlaps " + quoted(jsonStr(other, "title")) + " (" +
                     formatScheduleTime(settings, jsonInt(other, "start", 0)) + " \xe2\x80\x93 " +
                     formatScheduleTime(settings, jsonInt(other, "end", 0)) + ").");
    e.edits.timesKey.clear();
    return false;
  }
  // The result says that the edit was valid, not that something changed: it is true even when the
  // commit finds the same blocks as before.
  commitScheduleEdit(e.page, e.edits, e.schedule);
  return true;
}

// Adds a programme on `day`, shrinking the wanted time to fit between its neighbours. On false
// nothing has been added. On true the new block is selected and committed.
bool addProgrammeAt(ui::PageContext& page, ScheduleEdits& edits, json& schedule, int day, int start, int end) {
  json& blocks = editableBlocks(schedule);
  // The empty id keeps scheduleOverlaps from taking an existing programme for this one.
  const json candidate{{"id", ""}, {"day", day}, {"start", start}, {"end", end}};
  const std::vector<int> overlaps = scheduleOverlaps(blocks, candidate);
  if (!overlaps.empty()) {
    // lo and hi bound the free time. A programme starting later lowers hi to its start; one
    // starting earlier or at the same minute raises lo to its end. For 600 to 660, a neighbour at
    // 570 to 615 leaves 615 to 660, and one at 630 to 700 leaves 600 to 630.
    int lo = 0, hi = 1440;
    for (int i : overlaps) {
      const json& b = blocks[static_cast<size_t>(i)];
      const int s = jsonInt(b, "start", 0);
      if (s > start) hi = std::min(hi, s);
      else lo = std::max(lo, jsonInt(b, "end", 0));
    }
    if (lo >= hi || start >= hi) {
      warn(page, "There is already a programme then: " +
                     quoted(jsonStr(blocks[static_cast<size_t>(overlaps.front())], "title")) + ".");
      return false;
    }
    start = std::max(start, lo);
    end = std::min(end, hi);
    // normaliseScheduleBlock stretches a block to five minutes, so a gap of 610 to 613 would
    // become 610 to 615 and run into the next programme. A neighbour covering the whole wanted
    // time also ends here, with end before start.
    if (end - start < 5) {
      warn(page, "There is no free time there.");
      return false;
    }
  }
  std::string colour;
  for (const char* c : kProgrammeColours) {
    const bool used = std::any_of(blocks.begin(), blocks.end(), [&](const json& b) { return jsonStr(b, "color") == c; });
    if (!used) {
      colour = c;
      break;
    }
  }
  // With all ten colours in use, the count of programmes picks one: 12 programmes give index 2.
  if (colour.empty()) colour = kProgrammeColours[blocks.size() % 10];
  json block = normaliseScheduleBlock(
      json{{"day", day}, {"start", start}, {"end", end}, {"title", "New programme"}, {"color", colour},
           {"source", {{"type", "manual"}}}},
      newScheduleId(edits.idsGiven));
  // The id has to be read before the block is moved into the array.
  edits.selectedBlockId = block["id"].get<std::string>();
  edits.titleEditFor.clear();
  // Appending may relocate the elements, so pointers from findBlockById must be fetched again
  // afterwards.
  blocks.push_back(std::move(block));
  commitScheduleEdit(page, edits, schedule);
  return true;
}

// Remembers what a title plays, so that a later import can link programmes with the same title.
// Manual sources and blank titles are not recorded, and an existing link for that title then
// stays. Saving is left to the caller.
void linkTitleSource(json& schedule, const json& block) {
  const json source = block.is_object() && block.contains("source") ? block["source"] : json();
  if (jsonStringOr(source, "type", "manual") == "manual") return;
  const std::string key = scheduleTitleKey(jsonStr(block, "title"));
  if (key.empty()) return;
  json& links = schedule["links"];
  if (!links.is_object()) links = json::object();
  links[key] = source;
}

void setBlockSource(BlockEdit& e, const std::string& pickedType, const json& picked) {
  // This comes before linkTitleSource, which reads the source from the block, and linking comes
  // before the commit, which saves.
  e.block["source"] = normaliseScheduleSource(picked);
  if (pickedType != "manual") linkTitleSource(e.schedule, e.block);
  commitScheduleEdit(e.page, e.edits, e.schedule);
}

// Replaces all programmes with the imported ones; an import without a "blocks" array leaves none.
// Titles found in "links" get their remembered source. Everything goes through one commit, so a
// single undo brings the earlier programmes back.
void applyImportedProgrammes(ui::PageContext& page, ScheduleEdits& edits, json& schedule, const json& import) {
  json blocks = import.is_object() && import.contains("blocks") && import["blocks"].is_array() ? import["blocks"]
                                                                                                  : json::array();
  int linked = 0;
  const json links = schedule.contains("links") ? schedule["links"] : json();
  for (json& b : blocks) {
    // The same key function wrote the links, so differences in ASCII case and spacing do not
    // prevent a match.
    const std::string key = scheduleTitleKey(jsonStr(b, "title"));
    if (!links.is_object() || key.empty() || !links.contains(key)) continue;
    b["source"] = normaliseScheduleSource(links[key]);
    ++linked;
  }
  // Counted before the move below, which hands the array over.
  const int n = static_cast<int>(blocks.size());
  schedule["blocks"] = std::move(blocks);
  edits.selectedBlockId.clear();
  commitScheduleEdit(page, edits, schedule);

  logInfo("Scheduler: " + std::to_string(n) + " programme(s) imported from " + quoted(jsonStr(import, "file")) +
          " (" + std::to_string(linked) + " linked)");
  std::string title = "Imported " + std::to_string(n) + " programme" + (n == 1 ? "" : "s");
  if (linked > 0) title += ", " + std::to_string(linked) + " linked to what they play";
  title += ".";
  // With 5 programmes and 2 linked the notice reads "Imported 5 programmes, 2 linked to what they
  // play. Pick what plays in the other 3."
  if (linked != n) title += " Pick what plays in the other " + std::to_string(n - linked) + ".";
  postNotice(page.app.notices, Notice{"", 1, title, "", 7.0f, -1, ""});

  const json warnings = import.is_object() && import.contains("warnings") ? import["warnings"] : json();
  if (warnings.is_array() && !warnings.empty()) {
    std::string body;
    for (size_t i = 0; i < warnings.size() && i < 3; ++i) {
      if (!body.empty()) body += ' ';
      body += warnings[i].is_string() ? warnings[i].get<std::string>() : std::string();
    }
    postNotice(page.app.notices, Notice{"", 2, "Some rows were left out", body, 8.0f, -1, ""});
  }
}

// Returns false, without saving, when the blocks read the same as at the last commit. Only
// "blocks" is compared, so a change elsewhere in the schedule does not count as an edit.
bool commitScheduleEdit(ui::PageContext& page, ScheduleEdits& edits, json& schedule) {
  const std::string text = scheduleText(schedule.is_object() && schedule.contains("blocks") ? schedule["blocks"] : json());
  if (text == edits.lastCommittedBlocks) return false;
  // The text stored is the state before the edit: with baseline A and new blocks B, undo gains A
  // and the baseline becomes B. Beyond kUndoSteps the oldest texts go first.
  edits.undo.push_back(std::exchange(edits.lastCommittedBlocks, text));
  while (edits.undo.size() > kUndoSteps) edits.undo.pop_front();
  // The redo texts followed from the state just left, so a new edit discards them.
  edits.redo.clear();
  saveSchedule(page);
  return true;
}

namespace {

// One step in either direction, with undo and redo passing the stacks in opposite order. With
// blocks B and undo holding A, an undo puts B on redo, takes A off undo and restores A. False
// means there was nothing to step to.
bool stepHistory(ui::PageContext& page, ScheduleEdits& edits, json& schedule, std::deque<std::string>& from,
                 std::deque<std::string>& to) {
  if (from.empty()) return false;
  to.push_back(scheduleText(schedule.is_object() && schedule.contains("blocks") ? schedule["blocks"] : json()));
  while (to.size() > kUndoSteps) to.pop_front();
  const std::string text = std::move(from.back());
  from.pop_back();
  restoreScheduleBlocks(page, edits, schedule, text);
  return true;
}

}  // namespace

bool undoScheduleEdit(ui::PageContext& page, ScheduleEdits& edits, json& schedule) {
  return stepHistory(page, edits, schedule, edits.undo, edits.redo);
}

bool redoScheduleEdit(ui::PageContext& page, ScheduleEdits& edits, json& schedule) {
  return stepHistory(page, edits, schedule, edits.redo, edits.undo);
}

void restoreScheduleBlocks(ui::PageContext& page, ScheduleEdits& edits, json& schedule, const std::string& text) {
  // With exceptions off, unreadable text gives a discarded value, which is no array, so the
  // schedule stays untouched.
  const json parsed = json::parse(text, nullptr, false);
  if (!parsed.is_array()) return;
  json blocks = json::array();
  // Blocks keep the ids in their text and the new id serves only those without one. That is how
  // the selection can survive an undo.
  for (const json& b : parsed) blocks.push_back(normaliseScheduleBlock(b, newScheduleId(edits.idsGiven)));
  const bool kept = std::any_of(blocks.begin(), blocks.end(),
                                [&](const json& b) { return jsonStr(b, "id") == edits.selectedBlockId; });
  schedule["blocks"] = std::move(blocks);
  // Without this the next commit would take the restored blocks for a new edit and clear the redo
  // stack.
  edits.lastCommittedBlocks = text;
  if (!kept) edits.selectedBlockId.clear();
  saveSchedule(page);
}

// Gives the first match, or null. The pointer leads into the array and must not be kept once
// blocks are added or replaced.
json* findBlockById(json& schedule, std::string_view id) {
  if (!schedule.is_object() || !schedule.contains("blocks") || !schedule["blocks"].is_array()) return nullptr;
  for (json& b : schedule["blocks"])
    if (jsonStr(b, "id") == id) return &b;
  return nullptr;
}

// Chooses the label for what a programme plays. The third value is true when something still has
// to be picked, the fourth when the picked playlist or input is no longer in the app's lists.
SourceLabel describeBlockSource(const AppState& app, const json& source) {
  const std::string type = jsonStringOr(source, "type", "manual");
  const std::string id = jsonStr(source, "id"), path = jsonStr(source, "path"), name = jsonStr(source, "name");
  if (type == "manual") return {17, "Live / manual", false, false};
  if (type != "file" && id.empty())
    return type == "playlist" ? SourceLabel{4, "Pick a playlist", true, false} : SourceLabel{25, "Pick an input", true, false};
  if (type == "file" && path.empty()) return {29, "Pick a video", true, false};
  if (type == "playlist") {
    const json playlists = app.setup.is_object() && app.setup.contains("playlists") ? app.setup["playlists"] : json();
    if (playlists.is_array())
      for (const json& p : playlists)
        if (jsonStr(p, "id") == id) return {4, jsonStr(p, "name"), false, false};
    return {4, (name.empty() ? "Playlist" : name) + " (missing)", false, true};
  }
  if (type == "input") {
    for (const Input& in : app.inputs)
      if (in.id == id) return {25, in.name, false, false};
    return {25, (name.empty() ? "Input" : name) + " (missing)", false, true};
  }
  if (!name.empty()) return {29, name, false, false};
  // Either separator counts, so "shows/news.mp4" gives "news.mp4"; a path ending in a separator
  // leaves nothing and falls back to "Video".
  const size_t slash = path.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  return {29, file.empty() ? "Video" : file, false, false};
}

}  // namespace tavonel::scheduler
