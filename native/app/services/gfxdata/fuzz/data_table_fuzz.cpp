// Feeds data-driven graphics' sources to the table reader as the fetch worker hands them over: the
// first byte picks the format asked for ("auto", "csv" or "json") and the content type the answer
// gave, the rest is the source's text. Beyond the sanitizers it checks what the graphics rely on: a
// table keeps to its limits on columns and cells, its column names are unique, every
// cell belongs to a column, a refusal is a whole sentence, and a row's values name only fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/gfxdata/gfxdata.h"
#include "sys/tests/fuzz_check.h"

namespace {

void check(bool ok, const char* what) { systest::fuzzCheck("data_table_fuzz", ok, what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavonel::gfxdata;
  if (size == 0) return 0;
  static const char* const kFormats[] = {"auto", "csv", "json"};
  static const char* const kHints[] = {"", "text/csv", "application/json; charset=utf-8", "text/tab-separated-values"};
  const std::string format = kFormats[data[0] % 3];
  const std::string hint = kHints[(data[0] / 3) % 4];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const SourceTable read = readSourceTable({true, text, hint, ""}, format);
  if (!read.ok) {
    check(!read.error.empty() && read.error.back() == '.', "a refusal is a whole sentence");
    check(read.table.columns.empty() && read.table.rows.empty(), "a refused source gives no table");
    return 0;
  }
  const DataTable& t = read.table;
  check(!t.columns.empty() && t.columns.size() <= kMaxColumns, "a table has 1 to 1000 columns");
  const std::set<std::string> names(t.columns.begin(), t.columns.end());
  check(names.size() == t.columns.size(), "column names are unique");
  size_t cells = 0;
  for (const Row& row : t.rows) {
    cells += row.size();
    for (const auto& [column, value] : row) check(names.count(column) == 1, "every cell is in a column");
  }
  check(cells <= kMaxCells, "a table holds at most 200000 cells");

  // The values of the first and last rows for fields matched by id, by label, by map and as pictures.
  const nlohmann::json fields = nlohmann::json::array(
      {{{"id", t.columns.front()}}, {{"id", "x"}, {"label", t.columns.back()}}, {{"id", "pic"}, {"type", "image"}}, {{"id", "kept"}}});
  const nlohmann::json map = {{"pic", t.columns.back()}, {"kept", "-"}};
  for (const Row* row : {t.rows.empty() ? nullptr : &t.rows.front(), t.rows.empty() ? nullptr : &t.rows.back()}) {
    const nlohmann::json values = fieldValuesForRow(fields, t, row, map);
    check(values.is_object() && values.size() <= 3 && !values.contains("kept"), "values name only fields with a column");
    for (const auto& [id, value] : values.items()) check(value.is_string(), "a value is text");
  }
  return 0;
}
