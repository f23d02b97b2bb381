/*
 * Turns the bytes of a picked file into a week of programmes, or into a sentence saying why there
 * is none. The bytes become a grid of cells, in which the row of day names is found first, because
 * the search for the time column leaves out the day columns and looks below that row. The times
 * become spans of minutes counted from the midnight of a column's day, and each day column is then
 * walked down while one pending programme grows. Finished programmes are cut at midnight, sorted,
 * and kept if they do not overlap one already kept.
 */
#include "app/scheduler/schedule_import.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_export.h"
#include "app/scheduler/schedule_week.h"
#include "app/shell/helpers.h"
#include "app/shell/text.h"
#include "app/workbook/csv.h"
#include "app/workbook/time_cells.h"

namespace tavonel::scheduler {

using nlohmann::json;
using workbook::MergedRange;
using workbook::SheetCell;
using workbook::SheetGrid;

namespace {

// Grid times are read exactly as the programme editor's From and To fields read them.
const workbook::TimeReader kReadTime = [](std::string_view text) { return parseScheduleTime(text); };

// Accepts the same two readings, a range or a single time, that parseScheduleGrid later uses for
// the time rows, so a column is chosen by cells that can also be read there.
bool holdsTime(const SheetCell& cell) {
  if (cell.text.empty()) return false;
  int start = 0, end = 0;
  return workbook::parseTimeRange(cell, kReadTime, start, end) || workbook::cellMinutes(cell, kReadTime) >= 0;
}

// Which merged range (first in list order) holds a position. The ranges of one column are gathered
// once, when a search first asks about that column.
class MergeIndex {
 public:
  // Keeps a reference to the grid and remembers positions in its merges, so the grid must outlive
  // the index and its merges must not change. parseScheduleGrid therefore builds it after the grid
  // may have been turned.
  explicit MergeIndex(const SheetGrid& grid) : grid_(grid) {}

  const std::vector<int>& inColumn(int32_t col) {
    auto it = byColumn_.find(col);
    if (it != byColumn_.end()) return it->second;
    std::vector<int> list;
    for (size_t i = 0; i < grid_.merges.size(); ++i) {
      const MergedRange& m = grid_.merges[i];
      if (m.firstCol <= col && col <= m.lastCol) list.push_back(static_cast<int>(i));
    }
    return byColumn_.emplace(col, std::move(list)).first->second;
  }

  int at(int32_t row, int32_t col) {
    for (int i : inColumn(col)) {
      const MergedRange& m = grid_.merges[static_cast<size_t>(i)];
      if (m.firstRow <= row && row <= m.lastRow) return i;
    }
    return -1;
  }

 private:
  const SheetGrid& grid_;
  std::map<int32_t, std::vector<int>> byColumn_;
};

// A position as the import sees it: a merged range reads as its top-left cell everywhere, except that a
// position's own fill wins over the range's.
struct Position {
  SheetCell cell;
  int merge = -1;
};

Position mergedCellAt(const SheetGrid& grid, MergeIndex& merges, int32_t row, int32_t col) {
  Position p;
  p.merge = merges.at(row, col);
  workbook::CellPos anchor{row, col};
  if (p.merge >= 0) {
    const MergedRange& m = grid.merges[static_cast<size_t>(p.merge)];
    anchor = {m.firstRow, m.firstCol};
  }
  // Inside a merged range, text stored at a covered position is ignored; if the top-left cell is
  // not stored, the position reads as empty.
  const auto a = grid.cells.find(anchor);
  if (a != grid.cells.end()) {
    p.cell.text = a->second.text;
    p.cell.isNumber = a->second.isNumber;
    p.cell.number = a->second.number;
  }
  const auto own = grid.cells.find({row, col});
  if (own != grid.cells.end() && !own->second.fill.empty()) {
    p.cell.fill = own->second.fill;
  } else if (a != grid.cells.end()) {
    p.cell.fill = a->second.fill;
  }
  return p;
}

// Row and column counts, one past the highest index used by a cell or a merged range, and 0 for an
// empty grid. They are 64-bit so that adding 1 to the highest 32-bit index cannot overflow.
std::pair<int64_t, int64_t> gridExtent(const SheetGrid& grid) {
  int64_t rows = 0, cols = 0;
  for (const auto& [pos, cell] : grid.cells) {
    rows = std::max<int64_t>(rows, int64_t{pos.first} + 1);
    cols = std::max<int64_t>(cols, int64_t{pos.second} + 1);
  }
  for (const MergedRange& m : grid.merges) {
    rows = std::max<int64_t>(rows, int64_t{m.lastRow} + 1);
    cols = std::max<int64_t>(cols, int64_t{m.lastCol} + 1);
  }
  return {rows, cols};
}

// The first of the first 40 rows whose day names name at least two different weekdays; a day name at
// the start of a merged range names every column of the range.
int findDayRow(const SheetGrid& grid, std::map<int32_t, int>& days) {
  const int64_t rows = std::min<int64_t>(40, gridExtent(grid).first);
  for (int32_t r = 0; r < rows; ++r) {
    days.clear();
    // The cells are ordered by row and then column, so this starts at the row's first stored cell
    // and stops at the next row.
    for (auto it = grid.cells.lower_bound({r, INT32_MIN}); it != grid.cells.end() && it->first.first == r; ++it) {
      const int32_t c = it->first.second;
      const int d = dayFromName(it->second.text);
      if (d < 0) continue;
      days[c] = d;
      for (const MergedRange& m : grid.merges) {
        if (m.firstRow <= r && r <= m.lastRow && m.firstCol == c) {
          // With "Sunday" merged over columns 1 to 3, columns 2 and 3 become Sunday too.
          for (int64_t k = int64_t{c} + 1; k <= m.lastCol; ++k) days[static_cast<int32_t>(k)] = d;
          break;
        }
      }
    }
    std::set<int> distinct;
    for (const auto& [c, d] : days) distinct.insert(d);
    // One weekday is not enough, since three letters already make a match: a heading such as
    // "Monthly plan" reads as Monday.
    if (distinct.size() >= 2) return r;
  }
  days.clear();
  return -1;
}

// The column (not a day column) with the most time cells below the day row, the leftmost on a tie, or -1.
// Stored cells outside merged ranges count one by one; a merged range whose top-left cell holds a time
// counts every row of it below the day row in each of its columns.
int32_t findTimeColumn(const SheetGrid& grid, MergeIndex& merges, const std::map<int32_t, int>& days,
                       int32_t dayRow, int64_t cols) {
  std::map<int64_t, int64_t> stored;
  for (auto it = grid.cells.lower_bound({dayRow + 1, INT32_MIN}); it != grid.cells.end(); ++it) {
    const auto [r, c] = it->first;
    if (days.count(c) || merges.at(r, c) >= 0) continue;
    if (holdsTime(it->second)) ++stored[c];
  }
  std::map<int64_t, int64_t> steps;  // the merged ranges' counts as steps along the columns
  for (const MergedRange& m : grid.merges) {
    // Rows at or above the day row do not count: a range over rows 2 to 9 with the day row at 4
    // gives the five rows 5 to 9.
    const int64_t rows = int64_t{m.lastRow} - std::max<int64_t>(m.firstRow, int64_t{dayRow} + 1) + 1;
    if (rows <= 0) continue;
    const auto anchor = grid.cells.find({m.firstRow, m.firstCol});
    if (anchor == grid.cells.end() || !holdsTime(anchor->second)) continue;
    // The count goes up at the first column and down again after the last. Ten rows over columns 1
    // and 2 add 10 at column 1 and take 10 away at column 3, so a wide range costs two entries.
    steps[m.firstCol] += rows;
    steps[int64_t{m.lastCol} + 1] -= rows;
  }
  std::set<int64_t> candidates;
  for (const auto& [c, n] : stored) candidates.insert(c);
  for (const auto& [c, n] : steps) candidates.insert(c);
  // The count can change only where a cell is stored or a range begins or ends, so other columns
  // need no look. The column after a day column is added because a range may begin in a day
  // column, which is skipped, and reach past it.
  for (const auto& [c, d] : days) candidates.insert(int64_t{c} + 1);
  int64_t best = 0, bestCol = -1, level = 0;
  auto step = steps.begin();
  for (int64_t c : candidates) {
    if (c >= cols) break;
    while (step != steps.end() && step->first <= c) level += (step++)->second;
    if (days.count(static_cast<int32_t>(c))) continue;
    const auto s = stored.find(c);
    const int64_t count = level + (s == stored.end() ? 0 : s->second);
    // The strict comparison keeps the leftmost column on a tie, and leaves -1 when no column holds
    // a time.
    if (count > best) best = count, bestCol = c;
  }
  return static_cast<int32_t>(bestCol);
}

// One usable row of the time column. start and end are minutes from midnight of the row's own day,
// which lies dayShift days after the day named above the column. An end of -1 means the cell gave
// no end; once filled in, it may pass 1440.
struct TimeRow {
  int32_t row = 0;
  int64_t start = 0, end = -1;
  int64_t dayShift = 0;
};

// A programme still being put together. start and end count minutes from the midnight of the
// column's day and may pass 1440; merge is the position of its merged range in the grid, or -1.
struct Programme {
  int64_t start = 0, end = 0;
  int merge = -1;
  std::string title, colour, notes;
};

// Titles with the same key share a colour. A new key takes the next palette entry, counted before
// it is inserted, so the eleventh starts again at the first colour. Programmes with a fill of
// their own do not come here and use up no entry.
std::string colourForTitle(std::map<std::string, std::string>& colours, const std::string& title) {
  const std::string key = scheduleTitleKey(title);
  auto it = colours.find(key);
  if (it == colours.end()) it = colours.emplace(key, kProgrammeColours[colours.size() % 10]).first;
  return it->second;
}

// One programme in whole-day pieces; pieces under 5 minutes are dropped.
void addGridProgramme(std::vector<json>& found, std::map<std::string, std::string>& colours, int day,
                      const Programme& p, RandomScheduleIds& ids) {
  // Rounds the start down to its midnight and goes on day by day. A Saturday programme from 1410
  // to 1530 gives Saturday 1410 to 1440 and, as weekday 7 % 7, Sunday 0 to 90.
  int64_t dayStart = p.start / 1440 * 1440;
  if (dayStart >= p.end) return;
  int64_t weekday = day + p.start / 1440;
  for (;;) {
    const int64_t pieceEnd = std::min(dayStart + 1440, p.end) - dayStart;
    const int64_t pieceStart = std::max(p.start, dayStart) - dayStart;
    if (pieceEnd - pieceStart >= 5) {
      json block{{"day", weekday % 7},
                 {"start", pieceStart},
                 {"end", pieceEnd},
                 {"title", p.title},
                 {"color", p.colour.empty() ? colourForTitle(colours, p.title) : p.colour},
                 {"notes", p.notes},
                 {"source", {{"type", "manual"}}}};
      found.push_back(normaliseScheduleBlock(block, ids.next()));
    }
    ++weekday;
    // An end exactly at midnight stops here, so no empty piece is made for the next day.
    if (dayStart + 1440 >= p.end) break;
    dayStart += 1440;
  }
}

// Title (the first line) and notes (the other lines, one line feed apart) of a cell; lines are trimmed
// and empty ones dropped.
std::pair<std::string, std::string> titleAndNotes(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // The added line feed closes the last line, which would otherwise be lost. Carriage returns are
  // skipped, so "News\r\n\r\n Guest \nLive" gives the title "News" and the notes "Guest" and
  // "Live".
  for (char ch : text + "\n") {
    if (ch == '\r') continue;
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (std::string t = trimSpace(line); !t.empty()) lines.push_back(std::move(t));
    line.clear();
  }
  std::string notes;
  for (size_t i = 1; i < lines.size(); ++i) notes += (i > 1 ? "\n" : "") + lines[i];
  return {lines.empty() ? std::string() : lines.front(), notes};
}

// A result without programmes whose error stays empty: the file could be read, but its layout
// could not be used.
ScheduleImport withWarning(std::string sentence) {
  ScheduleImport r;
  r.warnings.push_back(std::move(sentence));
  return r;
}

}  // namespace

int dayFromName(std::string_view text) {
  // Only the first three letters after the leading white space count, so a long cell costs nothing.
  size_t at = 0;
  while (at < text.size() && std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos) ++at;
  const std::string t = lowerAscii(text.substr(at, 3));
  // Fewer than three letters name no day: "Mo" gives -1, while "Tues" gives 2.
  if (t.size() < 3) return -1;
  static const char* const kStarts[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  for (int d = 0; d < 7; ++d)
    if (t.compare(0, 3, kStarts[d]) == 0) return d;
  return -1;
}

// Inserting the cells anew also sorts them by their new rows, which the row-by-row searches depend
// on.
SheetGrid transposeGrid(const SheetGrid& grid) {
  SheetGrid t;
  for (const auto& [pos, cell] : grid.cells) t.cells.emplace(workbook::CellPos{pos.second, pos.first}, cell);
  for (const MergedRange& m : grid.merges) t.merges.push_back({m.firstCol, m.firstRow, m.lastCol, m.lastRow});
  return t;
}

ScheduleImport parseScheduleGrid(SheetGrid grid, RandomScheduleIds& ids) {
  std::map<int32_t, int> days;
  int dayRow = findDayRow(grid, days);
  // A sheet with the days down the side is turned once and then read like the usual layout. The
  // grid is taken by value so that it can be replaced here.
  if (dayRow < 0) {
    SheetGrid turned = transposeGrid(grid);
    dayRow = findDayRow(turned, days);
    if (dayRow < 0) return withWarning("No row of day names (Sunday, Monday, \xE2\x80\xA6) was found.");
    grid = std::move(turned);
  }
  const auto [rows, cols] = gridExtent(grid);
  MergeIndex merges(grid);

  const int32_t timeCol = findTimeColumn(grid, merges, days, dayRow, cols);
  if (timeCol < 0) return withWarning("No column of times (06:00, 6 AM, 06:00 - 07:00\xE2\x80\xA6) was found.");

  std::vector<TimeRow> times;
  for (auto it = grid.cells.lower_bound({dayRow + 1, INT32_MIN}); it != grid.cells.end(); ++it) {
    if (it->first.second != timeCol) continue;
    const SheetCell& cell = it->second;
    int start = -1, end = -1;
    // A range brings its own end; a number cell or a single time leaves the end at -1 for the pass
    // below. Cells that hold no time are skipped, so their rows take no part in the import.
    if (cell.isNumber || !workbook::parseTimeRange(cell, kReadTime, start, end)) {
      start = workbook::cellMinutes(cell, kReadTime);
      end = -1;
    }
    if (start >= 0) times.push_back({it->first.first, start, end, 0});
  }
  if (times.empty()) return withWarning("No times found under the day names.");

  // A time earlier than the one above it means midnight has passed: 22:00, 23:00, 00:00, 01:00 get
  // the shifts 0, 0, 1, 1. An equal time does not add a day.
  for (size_t i = 1, shift = 0; i < times.size(); ++i) {
    if (times[i].start < times[i - 1].start) ++shift;
    times[i].dayShift = static_cast<int64_t>(shift);
  }
  for (size_t i = 0; i < times.size(); ++i) {
    TimeRow& t = times[i];
    // A row without an end lasts until the next row starts: 23:30 followed by 00:00 ends at 1440.
    // The last row repeats the length of the step before it, so 05:30 after 05:00 ends at 06:00;
    // with no earlier time to measure from it lasts an hour.
    if (t.end == -1) {
      if (i + 1 < times.size()) {
        t.end = times[i + 1].start + (times[i + 1].dayShift > t.dayShift ? 1440 : 0);
      } else if (i > 0 && times[i - 1].start < t.start) {
        t.end = t.start + (t.start - times[i - 1].start);
      } else {
        t.end = t.start + 60;
      }
    } else if (t.end <= t.start) {
      // A range that runs over midnight: 23:00 - 01:00 is read as 1380 and 60, and its end becomes
      // 1500.
      t.end += 1440;
    }
  }

  // The rows of each day column that hold anything, so empty stretches are stepped over at once.
  std::map<int32_t, std::set<int32_t>> filledRows;
  for (auto it = grid.cells.lower_bound({dayRow + 1, INT32_MIN}); it != grid.cells.end(); ++it)
    if (days.count(it->first.second)) filledRows[it->first.second].insert(it->first.first);

  std::vector<json> found;
  std::map<std::string, std::string> colours;
  for (const auto& [col, day] : days) {
    std::optional<Programme> pending;
    const std::set<int32_t>& filled = filledRows[col];
    size_t i = 0;
    while (i < times.size()) {
      const TimeRow& t = times[i];
      const Position p = mergedCellAt(grid, merges, t.row, col);
      auto [title, notes] = titleAndNotes(p.cell.text);
      // Puts the row on the column's own time line: 01:00 with a shift of 1 starts at minute 1500,
      // which addGridProgramme later places on the next weekday.
      const int64_t start = t.dayShift * 1440 + t.start, end = t.dayShift * 1440 + t.end;
      ++i;
      if (!title.empty()) {
        // The merged range is compared before the title, because its rows belong together even
        // when their times leave a gap between them.
        if (pending && p.merge >= 0 && p.merge == pending->merge) {
          pending->end = end;
        } else if (pending && pending->title == title && pending->end == start) {
          // The same title repeated goes on only if this row starts where the programme ended;
          // after a gap it becomes a new programme. Fill and notes stay those of the first row.
          pending->end = end;
        } else {
          if (pending) addGridProgramme(found, colours, day, *pending, ids);
          pending = Programme{start, end, p.merge, std::move(title), p.cell.fill, std::move(notes)};
        }
        continue;
      }
      // An empty cell ends the programme, so the same title further down starts a new one.
      if (pending) addGridProgramme(found, colours, day, *pending, ids);
      pending.reset();
      // Nothing can start before the next stored cell or merged range of this column.
      int64_t next = INT64_MAX;
      // The next row worth reading is the next stored cell, or the next row touched by a merged
      // range, which for a range already under way is the row directly below. Time rows before it
      // are passed over without a lookup.
      if (auto f = filled.upper_bound(t.row); f != filled.end()) next = *f;
      for (int m : merges.inColumn(col)) {
        const MergedRange& range = grid.merges[static_cast<size_t>(m)];
        if (range.lastRow > t.row) next = std::min<int64_t>(next, std::max<int64_t>(range.firstRow, int64_t{t.row} + 1));
      }
      while (i < times.size() && times[i].row < next) ++i;
    }
    // A programme that reaches the last time row has no empty cell below it to close it.
    if (pending) addGridProgramme(found, colours, day, *pending, ids);
  }

  // Stable, so programmes with the same day and start stay in the order of their columns; that
  // order decides which of them is kept below.
  std::stable_sort(found.begin(), found.end(), [](const json& a, const json& b) {
    const int da = a["day"].get<int>(), db = b["day"].get<int>();
    return da != db ? da < db : a["start"].get<int>() < b["start"].get<int>();
  });
  ScheduleImport result;
  for (json& block : found) {
    // Compared with the kept programmes only, so the earlier start wins and one left out blocks
    // nothing: of 06:00-08:00, 07:00-09:00 and 08:00-10:00, the first and the last stay.
    if (scheduleOverlaps(result.blocks, block).empty()) {
      result.blocks.push_back(std::move(block));
      continue;
    }
    result.warnings.push_back(std::string(kDayNames[block["day"].get<int>()]) + " " +
                              formatMinutesOfDay(block["start"].get<int>()) + " \"" +
                              block["title"].get<std::string>() + "\" overlaps another programme and was left out.");
  }
  if (result.blocks.empty()) result.warnings.push_back("No programmes were found under the day names.");
  return result;
}

ScheduleImport importScheduleFile(std::string_view bytes, std::string_view fileName, RandomScheduleIds& ids) {
  // The content is checked before the name, so a workbook is recognised whatever the file is
  // called.
  if (bytes.size() > 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
    SheetGrid grid;
    std::string error;
    if (workbook::readXlsxSheet(bytes, grid, &error)) return parseScheduleGrid(std::move(grid), ids);
    ScheduleImport r;
    r.error = error.empty() ? "The workbook could not be read." : error;
    return r;
  }
  // Takes the last four characters, or the whole of a shorter name. A name ending in ".xlsx" gives
  // "xlsx" and does not match ".xls".
  const std::string tail = lowerAscii(fileName.size() > 4 ? fileName.substr(fileName.size() - 4) : fileName);
  if (tail == ".xls") {
    ScheduleImport r;
    r.error = "Old .xls files are not supported \xE2\x80\x94 save it as .xlsx (Excel Workbook) or CSV first.";
    return r;
  }
  return parseScheduleGrid(workbook::readCsvGrid(bytes), ids);
}

}  // namespace tavonel::scheduler
