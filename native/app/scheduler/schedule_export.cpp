/*
 * Lays a list of programmes out as a two-sheet workbook description, has it packed into bytes, and
 * makes ids for programmes. The blocks are normalised first; their start and end minutes then join
 * the half hours as time rows, and their colours become fills and cell formats. The programmes are
 * painted into a map keyed by row and column, from which the sheet's rows are written out in time
 * order. Cells name their format by number and formats name fonts and fills by position, so those
 * lists and the constants that point into them must change together.
 */
#include "app/scheduler/schedule_export.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_week.h"

namespace tavonel::scheduler {

using nlohmann::json;
using workbook::CellOut;
using workbook::FormatOut;
using workbook::MergedRange;
using workbook::RowOut;
using workbook::SheetOut;
using workbook::WorkbookOut;

namespace {

// An empty string becomes a row without cells. The length 15 is repeated in the loop of
// scheduleWorkbook, which dereferences the pointers, so a list shortened without the declared
// length would leave null entries there.
const char* const kInstructions[15] = {
    "How to fill in this programme schedule (Tavonel Scheduler)",
    "",
    "1. Keep the first row (Time, Sunday \xE2\x80\xA6 Saturday) and the Time column as they are.",
    "2. Type a programme name in the cell of its day and start time.",
    "3. A programme longer than one row: select its cells down the column and use Merge Cells, or type the same "
    "name in each row.",
    "4. A programme on several days: fill each day (copy and paste the cells).",
    "5. Colour a programme by filling its cells with a colour: the Scheduler uses the same colour.",
    "6. Other start times (for example 06:15): insert a row and type the time in column A (06:15, 6:15 AM or 6:15 "
    "pm all work).",
    "7. A second line in a cell (Alt+Enter) becomes the programme notes (episode, guest, producer\xE2\x80\xA6).",
    "8. Rows after midnight belong to the next day, so a sheet can start at 06:00 and end at 05:30.",
    "",
    "Then in Tavonel: Scheduler \xE2\x86\x92 Import Excel / CSV, choose this file, and pick what plays in each "
    "programme",
    "(a playlist, a video or an input). Tavonel remembers those links for the next import.",
    "",
    "Save as .xlsx (Excel Workbook) or CSV. Only the first sheet is read.",
};

// Fonts, fills and formats: the package's fill ids 0 and 1 are fixed, so fill i here is fill id i + 2;
// format 4 + k shows programme colour k.
enum Font { kRegular, kBold, kBoldWhite, kBoldDark };
// These number the entries of book.formats from 1, in the order scheduleWorkbook lists them; 0
// stands for no format of the list and is used by the plain instruction lines.
constexpr int kHeaderFormat = 1, kTimeFormat = 2, kFreeFormat = 3, kFirstColourFormat = 4;

}  // namespace

std::string RandomScheduleIds::next() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::string id = scheduleIdAt(ms, 0);
  id.pop_back();  // scheduleIdAt ends in its counter; this id ends in its own
  for (int i = 0; i < 5; ++i) id += kDigits[random() % 36];
  // The last digit steps through 0 to 9, so ids made one after another differ in it even if the
  // clock and the random digits agree.
  id += static_cast<char>('0' + given++ % 10);
  return id;
}

// One block comes out per day of an example's range: Breakfast Show, days 1 to 5 and minutes 420
// to 540, gives five blocks from 07:00 to 09:00. Notes are left out here, so the result has to
// pass through normaliseScheduleBlock before the sheet code reads them.
json exampleSchedule() {
  struct Example {
    const char* title;
    const char* colour;
    int firstDay, lastDay, start, end;
  };
  static const Example kExamples[] = {
      {"Morning Devotion", "#ca8a04", 0, 6, 360, 420}, {"Breakfast Show", "#2563eb", 1, 5, 420, 540},
      {"Sunday Service LIVE", "#9333ea", 0, 0, 420, 630}, {"Kids Cartoons", "#16a34a", 6, 6, 420, 600},
      {"News at One", "#dc2626", 1, 5, 780, 810}, {"Gospel Hour", "#0891b2", 0, 6, 1200, 1290},
  };
  json out = json::array();
  for (const Example& e : kExamples)
    for (int d = e.firstDay; d <= e.lastDay; ++d)
      out.push_back({{"day", d}, {"start", e.start}, {"end", e.end}, {"title", e.title}, {"color", e.colour}});
  return out;
}

WorkbookOut scheduleWorkbook(const json& input) {
  std::vector<json> blocks;
  // Anything but a non-empty array falls back to the examples. Normalising here is what lets the
  // code below read day, start, end, title, color and notes without checking for them.
  for (const json& b : input.is_array() && !input.empty() ? input : exampleSchedule())
    blocks.push_back(normaliseScheduleBlock(b, std::string()));  // the sheet shows no ids

  std::set<int> minutes;
  for (int m = 0; m < 1440; m += 30) minutes.insert(m);
  std::vector<std::string> colours;
  for (const json& b : blocks) {
    minutes.insert(b["start"].get<int>());
    // An end at 1440 is the midnight that closes the day and gets no row; the programme then runs
    // to the last row of the sheet.
    if (b["end"].get<int>() < 1440) minutes.insert(b["end"].get<int>());
    const std::string c = b["color"].get<std::string>();
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  std::map<int, int> rowOf;  // minute -> sheet row (from 0; row 0 is the header)
  // The size is taken before the insertion, so without extra times minute 0 gets row 1, minute 30
  // row 2 and 06:00 row 13.
  for (int m : minutes) rowOf.emplace(m, static_cast<int>(rowOf.size()) + 1);
  const int timeRows = static_cast<int>(minutes.size());

  WorkbookOut book;
  book.fonts = {{}, {true, ""}, {true, "#ffffff"}, {true, "#111827"}};
  book.fills = {"#1f2937", "#f3f4f6"};
  book.formats = {{kBoldWhite, 0, {"center", "center", false}},
                  {kBold, 1, {"center", "top", false}},
                  {kRegular, -1, {"", "top", true}}};
  for (const std::string& c : colours) {
    book.fills.push_back(c);
    // The fill was pushed just before, so size - 1 is its position: the first programme colour has
    // fill 2 and format 4. Formats are pushed in the order of colours, which the format lookup for
    // a block relies on.
    book.formats.push_back(FormatOut{blockTextColour(c) == "#111827" ? kBoldDark : kBoldWhite, static_cast<int>(book.fills.size()) - 1,
                                     {"left", "top", true}});
  }

  SheetOut grid;
  grid.name = "Weekly schedule";
  grid.columns = {{0, 0, 9}, {1, 7, 24}};
  // B14 is the Sunday cell of 06:00 as long as no programme adds a time before it: 00:00 is in the
  // sheet's second row and 06:00 twelve half hours further down.
  grid.frozen = workbook::FrozenPane{1, 1, "B14"};
  grid.defaultRowHeight = 20;
  grid.landscape = true;
  std::map<std::pair<int, int>, CellOut> cells;
  for (const json& b : blocks) {
    const int day = b["day"].get<int>(), end = b["end"].get<int>();
    // The last row is the one before the row of the end time: 07:00 to 09:00 covers rows 15 to 18
    // when 09:00 has row 19. Both lookups find an existing entry, because the starts and the ends
    // below 1440 were put into minutes above.
    const int top = rowOf[b["start"].get<int>()], bottom = end < 1440 ? rowOf[end] - 1 : timeRows;
    const int format = kFirstColourFormat +
                       static_cast<int>(std::find(colours.begin(), colours.end(), b["color"].get<std::string>()) -
                                        colours.begin());
    const std::string notes = b["notes"].get<std::string>();
    const int col = day + 1;
    // Where two programmes share a cell, the later one in the list overwrites it.
    cells[{top, col}] = CellOut{col, b["title"].get<std::string>() + (notes.empty() ? "" : "\n" + notes), format};
    for (int r = top + 1; r <= bottom; ++r) cells[{r, col}] = CellOut{col, "", format};
    if (top >= bottom) continue;
    // Programmes of one day that overlap (a week edited by hand) keep the first one's merged run: a
    // package with overlapping merged ranges is one spreadsheet programs refuse to open.
    const MergedRange range{top, col, bottom, col};
    // Two runs in a column share a row when each begins no later than the other ends: rows 15 to
    // 18 clash with 18 to 20, but not with 19 to 20.
    const bool clash = std::any_of(grid.merges.begin(), grid.merges.end(), [&](const MergedRange& m) {
      return m.firstCol == col && m.firstRow <= bottom && top <= m.lastRow;
    });
    if (!clash) grid.merges.push_back(range);
  }
  RowOut header{0, 24, {{0, "Time", kHeaderFormat}}};
  for (int d = 0; d < 7; ++d) header.cells.push_back({d + 1, kDayNames[d], kHeaderFormat});
  grid.rows.push_back(std::move(header));
  // Minutes and row numbers rise together, so walking the map also writes the rows in ascending
  // order.
  for (const auto& [minute, row] : rowOf) {
    RowOut r{row, 20, {{0, formatMinutesOfDay(minute), kTimeFormat}}};
    for (int c = 1; c <= 7; ++c) {
      auto it = cells.find({row, c});
      r.cells.push_back(it != cells.end() ? it->second : CellOut{c, "", kFreeFormat});
    }
    grid.rows.push_back(std::move(r));
  }

  SheetOut help;
  help.name = "How to fill it in";
  help.plainForm = true;
  help.columns = {{0, 0, 120}};
  for (int n = 0; n < 15; ++n) {
    RowOut r{n, 0, {}};
    if (*kInstructions[n]) r.cells.push_back({0, kInstructions[n], n == 0 ? kTimeFormat : 0});
    help.rows.push_back(std::move(r));
  }
  book.sheets = {std::move(grid), std::move(help)};
  return book;
}

std::string writeScheduleXlsx(const json& blocks, std::time_t when) {
  return workbook::writeWorkbook(scheduleWorkbook(blocks), when);
}

}  // namespace tavonel::scheduler
