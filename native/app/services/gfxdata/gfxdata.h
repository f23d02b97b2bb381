#pragma once
// Data-driven graphics as the rest of the program reaches them: the binding a template item keeps, its
// source's text and tables, and the rows each bound graphic's source has.
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Where a data-driven graphic's field values come from: the binding a template item keeps in its
// "data" member, the text of its source (a file on this PC or a web address), that text read as a
// table, and the values of one row for the template's fields.
//
//   readDataSourceConfig (value)         the binding, every member checked; never fails
//   writeDataSourceConfig (config)       the binding as the item stores it
//   fetchSourceText (kind, url, path)    blocking; safe on any thread (nothing shared is touched)
//   readDataTable (text, format, hint)   CSV, TSV or JSON; throws DataTableError with a whole sentence
//   readSourceTable (source, format)     a fetched source as a table or the sentence that says why not;
//                                        what a worker hands back, so no parse runs on the interface thread
//   columnForField (field, table, map)   the column a field takes, empty for none
//   fieldValuesForRow (fields, table, row, map)   field id -> text for the fields that have a column
//
// A source is read only over http or https (redirects kept to those two, at most 5), with a time-out
// and never more than 2 MB, so an address saved in a project cannot reach local files or put an
// endless answer on air. A table holds at most kMaxColumns columns and kMaxCells cells of at most
// kMaxTableBytes of names and values together: every cell keeps its column's name, so a wide header
// over many short rows would otherwise grow a 2 MB source into gigabytes.
namespace tavonel::gfxdata {

inline constexpr size_t kMaxSourceBytes = 2u << 20;
inline constexpr size_t kMaxUrlBytes = 2048, kMaxPathBytes = 1024;
inline constexpr size_t kMaxColumns = 1000, kMaxCells = 200000, kMaxTableBytes = 16u << 20;
inline constexpr size_t kMaxJsonDepth = 64;

struct Config {
  bool enabled = false;
  std::string kind = "url";  // "url" or "file"
  std::string url;
  std::string path;
  std::string format = "auto";  // "auto", "csv" or "json"
  int32_t refreshSec = 10;      // 0 (never), 5, 10, 30, 60 or 300
  int32_t row = 0;
  nlohmann::json map = nlohmann::json::object();  // field id -> column name, "-" (keep typed) or "" (auto)
};

Config readDataSourceConfig(const nlohmann::json& value);
nlohmann::json writeDataSourceConfig(const Config& config);

struct SourceText {
  bool ok = false;
  std::string text;
  std::string hint;  // the answer's content type, or the file's by its extension
  std::string error;
};

SourceText fetchSourceText(const std::string& kind, const std::string& url, const std::string& path);

using Row = std::map<std::string, std::string>;
struct DataTable {
  std::vector<std::string> columns;  // in source order
  std::vector<Row> rows;
};

struct DataTableError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

DataTable readDataTable(const std::string& text, const std::string& format, const std::string& hint);

struct SourceTable {
  bool ok = false;
  DataTable table;
  std::string error;  // a whole sentence when not ok
};
SourceTable readSourceTable(const SourceText& source, const std::string& format);

std::string columnForField(const nlohmann::json& field, const DataTable& table, const nlohmann::json& map);
nlohmann::json fieldValuesForRow(const nlohmann::json& fields, const DataTable& table, const Row* row,
                                 const nlohmann::json& map);

}  // namespace tavonel::gfxdata

// How many rows the source of each data-driven graphic had when it was last read, for whatever steps
// through the rows (the main window's Next and Previous data row): host.service<gfxdata::Rows>(). The
// graphics-data feature answers; until it does, no graphic has any.
namespace tavonel::gfxdata {

struct Rows {
  std::function<int(const std::string& id)> count;
  int of(const std::string& id) const { return count ? count(id) : 0; }
};

}  // namespace tavonel::gfxdata
