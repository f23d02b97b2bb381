#pragma once
// Which cells of a sheet hold a time of day, and where a typed span of time ends. A minute of the day
// runs from 0 to 1440 (the midnight that ends the day); -1 is no time.
//
//   cellMinutes (cell, readTime)          a number: its fraction of a day (45000.75 -> 1080; 0.99999
//                                         rounds to 0) or whole hours up to 24 (7 -> 420); a text: readTime
//   parseTimeRange (cell, readTime, s, e) "06:00 - 07:00", en or em dashes, "to", "until" (any case, also
//                                         inside words): exactly two times; an end of 0 after a later
//                                         start is 1440. s and e are written only on success.
//   endsWithAmPm (text)                   ends in "am" or "pm", any case
//
// An am/pm written on the end only is lent to the start ("9 - 10pm" is 21:00-22:00) when the start
// then still comes before the end; otherwise the start keeps its own reading, so "11 - 1 pm" is
// 11:00-13:00 rather than a programme from 23:00 running into the next afternoon.
//
// The typed time itself ("9", "930", "9:30", "9.30", "9h30", with am/pm) is read by the schedule's
// own parser, handed in as `readTime`, so that a grid reads times exactly as the schedule's fields do.
// Splitting is done by hand, not by a regular expression, so a long cell text costs a single pass.
#include <functional>
#include <string_view>

#include "app/workbook/sheet.h"

namespace tavonel::workbook {

using TimeReader = std::function<int(std::string_view text)>;

int cellMinutes(const SheetCell& cell, const TimeReader& readTime);
bool parseTimeRange(const SheetCell& cell, const TimeReader& readTime, int& start, int& end);
bool endsWithAmPm(std::string_view text);

}  // namespace tavonel::workbook
