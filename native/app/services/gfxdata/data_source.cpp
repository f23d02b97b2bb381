/*
 * Turns a data source, a file or a web address, into a table of text cells and picks from its rows
 * the values for a graphic's fields. The path is fetchSourceText, then readSourceTable, which has
 * readDataTable choose between the JSON and CSV readers, then fieldValuesForRow with one row.
 * Fetching reports failures as text in its result, while the table readers throw and
 * readSourceTable turns that into an error text. Limits on bytes, columns, cells and nesting are
 * applied while reading, so an oversized source stops early. No state is kept between calls.
 */
#include "app/services/gfxdata/gfxdata.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <system_error>

#include "app/net/http.h"
#include "app/shell/text.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"

namespace tavonel::gfxdata {

using nlohmann::json;

namespace {

// The accepted refresh intervals; any other value becomes 10.
constexpr int32_t kRefreshChoices[] = {0, 5, 10, 30, 60, 300};

// Accepts the text only when the number reaches its end, so "30" passes and "30s" does not. errno
// is cleared first because strtoll sets it on overflow but never resets it.
bool readWholeInt(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

// Reads the interval from a number or a text and maps it to one of the choices: 30, 30.0 and "30"
// give 30, while 12, 30.5 and true give 10.
int32_t refreshFrom(const json& v) {
  long long n = 0;
  if (v.is_number_integer()) n = v.get<long long>();
  else if (v.is_number_unsigned()) n = static_cast<long long>(std::min<uint64_t>(v.get<uint64_t>(), 1u << 30));
  else if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d)) return 10;
    // Clamping first keeps the conversion to an integer defined for huge values; the clamped ends
    // match no choice.
    n = static_cast<long long>(std::clamp(d, -1e9, 1e9));
  } else if (v.is_string()) {
    if (!readWholeInt(v.get<std::string>(), n)) return 10;
  } else {
    return 10;
  }
  for (int32_t c : kRefreshChoices)
    if (n == c) return c;
  return 10;
}

// Row index from loose input: 2.9 gives 2, "3" gives 3, and negative or unreadable values give 0.
// Values too large for the type stop at its maximum instead of overflowing in the cast.
int32_t rowFrom(const json& v) {
  double d = 0;
  if (v.is_number()) d = v.get<double>();
  else if (v.is_string()) d = std::strtod(v.get<std::string>().c_str(), nullptr);
  if (!std::isfinite(d) || d < 0) return 0;
  d = std::floor(d);
  return d >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(d);
}


// Left in place, the mark would become part of the first CSV column's name, and that column would
// no longer be found by it.
std::string dropBom(std::string s) {
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  return s;
}


SourceText fail(std::string error) {
  SourceText t;
  t.error = std::move(error);
  return t;
}

SourceText readSourceFile(const std::string& path) {
  namespace fs = std::filesystem;
  // Lower case, so that DATA.CSV is accepted like data.csv.
  const std::string ext = lowerAscii(fs::path(path).extension().string());
  static const std::map<std::string, std::string> hints = {
      {".csv", "text/csv"}, {".tsv", "text/tab-separated-values"}, {".txt", "text/plain"}, {".json", "application/json"}};
  // The hint later steers the choice of reader: .csv and .tsv lead to CSV and .json to JSON, while
  // text/plain decides nothing and leaves it to the content.
  const auto hint = hints.find(ext);
  if (hint == hints.end()) return fail("Choose a .csv, .tsv, .txt or .json file (save Excel sheets as CSV).");
  std::error_code ec;
  if (!fs::exists(path, ec)) return fail("The file could not be found: " + path);
  if (!fs::is_regular_file(path, ec)) return fail("The file could not be read: " + path);
  // The size is checked before anything is read, to refuse a large file without loading it.
  const auto size = fs::file_size(path, ec);
  if (ec) return fail("The file could not be read: " + path);
  if (size > kMaxSourceBytes) return fail("The file is larger than 2 MB.");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("The file could not be read: " + path);
  std::string text;
  // Read no further than the limit, also when the file grows while it is read.
  text.resize(kMaxSourceBytes + 1);
  in.read(text.data(), std::streamsize(text.size()));
  // Reaching the end of a shorter file also sets the stream's fail state, so only bad() tells a
  // real read error.
  if (in.bad()) return fail("The file could not be read: " + path);
  text.resize(size_t(in.gcount()));
  // The one byte asked for beyond the limit shows up here: a file of exactly the limit passes, one
  // byte more is refused.
  if (text.size() > kMaxSourceBytes) return fail("The file is larger than 2 MB.");
  SourceText t;
  t.ok = true;
  t.text = dropBom(std::move(text));
  t.hint = hint->second;
  return t;
}

SourceText readSourceAddress(const std::string& url) {
  if (!net::webAddress(url)) return fail("Only http:// and https:// addresses can be read.");
  net::Request rq;
  rq.url = url;
  // Asks caches on the way for a current copy, as the same address is read again at each refresh.
  rq.headers = {{"Cache-Control", "no-cache"}};
  rq.anyWebAddress = true;
  rq.followRedirects = true;
  rq.maxRedirects = 5;
  rq.maxBody = kMaxSourceBytes;
  rq.phaseMs = 10000;
  rq.totalMs = 30000;
  const net::Response r = net::perform(rq);
  switch (r.failure) {
    case net::Failure::None: break;
    case net::Failure::NotAllowed: return fail("Only http:// and https:// addresses can be read.");
    case net::Failure::Timeout: return fail("The address did not answer in time.");
    case net::Failure::Resolve: return fail("The address's server could not be found.");
    case net::Failure::Connect: return fail("The address's server could not be reached.");
    case net::Failure::Tls: return fail("The address's secure connection could not be checked.");
    default: return fail("The address could not be read.");
  }
  // Checked before the status, so an oversized error page is reported by its size.
  if (r.truncated) return fail("The data is larger than 2 MB.");
  // A redirect that is left as the answer went to a place other than http or https, or too far.
  if (r.status >= 300 && r.status < 400) return fail("The address sent the request on to a place that cannot be read.");
  if (r.status < 200 || r.status >= 300) return fail("The address answered with status " + std::to_string(r.status) + ".");
  SourceText t;
  t.ok = true;
  t.text = dropBom(r.body);
  // May carry parameters, as in "application/json; charset=utf-8"; readDataTable searches within
  // it for that reason.
  t.hint = r.contentType;
  return t;
}

// ---- Tables ----

// Sources keep their members in the order they were written: that is the column order.
using SourceJson = nlohmann::ordered_json;

// A cell of JSON as text: texts as they are, whole numbers without decimals.
std::string cellText(const SourceJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 3.0 becomes "3" and 2.5 goes on to dump. Below 1e15 a double holds whole numbers exactly and
    // the cast cannot overflow.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  // Also writes a nested list or object as compact JSON in one cell. The replace handler keeps
  // invalid UTF-8 from throwing.
  return v.dump(-1, ' ', false, SourceJson::error_handler_t::replace);
}

std::string tooWide() {
  return "The table is too wide: a data source can have at most " + std::to_string(kMaxColumns) + " columns.";
}

// What a table holds so far, stopping one that would outgrow the limits while it is built.
struct Budget {
  size_t cells = 0, bytes = 0;
  // The column name counts for each cell because every row holds it as its key: a 10 byte name
  // over 1000 rows adds 10000 bytes. Reaching a limit exactly is still allowed.
  void take(const std::string& column, const std::string& value) {
    ++cells;
    bytes += column.size() + value.size();
    if (cells > kMaxCells || bytes > kMaxTableBytes)
      throw DataTableError("The table is too large: a data source can have at most " + std::to_string(kMaxCells) +
                           " cells and " + std::to_string(kMaxTableBytes >> 20) + " MB of text.");
  }
};

// A row of the table's columns from the first `count` cells of a line, the cell of column c read by
// `cell` (c); cells past the last column are dropped.
template <class Cell>
void addRow(DataTable& t, Budget& budget, size_t count, Cell&& cell) {
  // A line shorter than the header leaves its last columns out of the row; fieldValuesForRow reads
  // a missing cell as empty text.
  Row row;
  for (size_t c = 0; c < count && c < t.columns.size(); ++c) {
    std::string text = cell(c);
    budget.take(t.columns[c], text);
    row[t.columns[c]] = std::move(text);
  }
  t.rows.push_back(std::move(row));
}

void addColumn(DataTable& t, std::set<std::string>& seen, const std::string& name) {
  // The set answers whether a name is known without searching the column list for every cell. The
  // list itself keeps the order.
  if (!seen.insert(name).second) return;
  if (t.columns.size() >= kMaxColumns) throw DataTableError(tooWide());
  t.columns.push_back(name);
}

// An object as a row: each key is a column, added to the table's columns the first time it comes.
Row objectRow(DataTable& t, std::set<std::string>& seen, Budget& budget, const SourceJson& object) {
  Row row;
  for (const auto& [k, v] : object.items()) {
    // The column comes first, so that a table growing too wide stops before the cell is stored.
    addColumn(t, seen, k);
    std::string cell = cellText(v);
    budget.take(k, cell);
    row[k] = std::move(cell);
  }
  return row;
}

// Unique, non-empty header names: an empty one is "Column N", a repeated one gets " 2", " 3"...
std::vector<std::string> headerNames(const std::vector<std::string>& raw) {
  if (raw.size() > kMaxColumns) throw DataTableError(tooWide());
  std::vector<std::string> out;
  out.reserve(raw.size());
  std::unordered_set<std::string> seen;
  // The next number to try after each repeated name. The numbers a name has passed stay taken, so it
  // resumes where it stopped: a header of one name repeated is numbered in one pass, not one per column.
  std::unordered_map<std::string, size_t> next;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Names are compared after trimming, so "a" and " a " count as repeated.
    std::string base = trimSpace(raw[i]);
    if (base.empty()) base = "Column " + std::to_string(i + 1);
    std::string name = base;
    if (seen.count(name)) {
      // For the header a, "a 2", a the third name tries "a 2", finds it taken and becomes "a 3".
      size_t& n = next.try_emplace(base, 2).first->second;
      do name = base + " " + std::to_string(n++);
      while (seen.count(name));
    }
    seen.insert(name);
    out.push_back(std::move(name));
  }
  return out;
}

// Walks a JSON text before it is parsed into a document: an object with more members than a table
// can have columns, or nesting deeper than a cell's text is written out, stops it here.
struct JsonShape : nlohmann::json_sax<SourceJson> {
  std::vector<size_t> members;  // of each object open, 0 for an array
  std::string error;
  bool open(size_t kind) {
    members.push_back(kind);
    // Exactly kMaxJsonDepth open levels pass; the next one is refused.
    if (members.size() <= kMaxJsonDepth) return true;
    error = "The JSON is nested too deeply: a data source can nest at most " + std::to_string(kMaxJsonDepth) + " levels.";
    return false;
  }
  bool close() {
    members.pop_back();
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(size_t) override { return open(0); }
  bool key(string_t&) override {
    // A key always belongs to the innermost open level, so the last counter is its object's.
    if (++members.back() <= kMaxColumns) return true;
    error = tooWide();
    return false;
  }
  bool end_object() override { return close(); }
  bool start_array(size_t) override { return open(0); }
  bool end_array() override { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
    error = "The source is not valid JSON.";
    return false;
  }
};

DataTable fromJson(const std::string& text) {
  JsonShape shape;
  if (!SourceJson::sax_parse(text, &shape)) throw DataTableError(shape.error.empty() ? "The source is not valid JSON." : shape.error);
  // Parsing without exceptions returns a discarded value on failure, which is turned into the same
  // error as above.
  const SourceJson doc = SourceJson::parse(text, nullptr, false);
  if (doc.is_discarded()) throw DataTableError("The source is not valid JSON.");
  Budget budget;
  const SourceJson* list = &doc;
  if (doc.is_object()) {
    // An object that wraps its rows ({"rows": [...]}, {"values": [[...]]}) gives the first array it holds;
    // one without an array is a single row.
    list = nullptr;
    for (const auto& [k, v] : doc.items())
      if (v.is_array()) {
        // The first array wins whatever its name: {"tags": [...], "rows": [...]} takes tags.
        list = &v;
        break;
      }
    if (!list) {
      DataTable t;
      std::set<std::string> seen;
      Row row = objectRow(t, seen, budget, doc);
      // An empty object adds no row, and readSourceTable then refuses the table for having no
      // columns.
      if (!t.columns.empty()) t.rows.push_back(std::move(row));
      return t;
    }
  }
  if (!list->is_array()) throw DataTableError("The JSON holds no rows: use a list of objects or a list of rows.");
  DataTable t;
  // The first element decides the form of the whole list; elements of another kind are passed over
  // further down.
  if (!list->empty() && (*list)[0].is_array()) {
    // Rows as lists, the first one naming the columns.
    if ((*list)[0].size() > kMaxColumns) throw DataTableError(tooWide());
    std::vector<std::string> raw;
    for (const SourceJson& c : (*list)[0]) raw.push_back(cellText(c));
    t.columns = headerNames(raw);
    for (size_t r = 1; r < list->size(); ++r) {
      const SourceJson& line = (*list)[r];
      if (!line.is_array()) continue;
      addRow(t, budget, line.size(), [&](size_t c) { return cellText(line[c]); });
    }
    return t;
  }
  std::set<std::string> seen;
  for (const SourceJson& o : *list) {
    if (!o.is_object()) continue;
    // Rows may differ in their keys: {"a":1} and {"b":2} give columns a and b, each row holding
    // its own cell.
    t.rows.push_back(objectRow(t, seen, budget, o));
  }
  // A list such as [1, 2] ends up here. An empty list returns an empty table instead.
  if (t.columns.empty() && !list->empty()) throw DataTableError("The JSON holds no rows: use a list of objects or a list of rows.");
  return t;
}

// Comma, semicolon or tab: the one the first line holds most of (outside quotes), a comma on a tie.
char delimiterOf(const std::string& text) {
  size_t comma = 0, semi = 0, tab = 0;
  bool quoted = false;
  for (char c : text) {
    // A doubled quote inside a quoted field flips this twice and so changes nothing.
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '\n' || c == '\r')) break;
    else if (!quoted) comma += c == ',', semi += c == ';', tab += c == '\t';
  }
  // A tab needs more than the commas but may tie with the semicolons; "a;b;c,d" has two semicolons
  // against one comma and is split at semicolons.
  if (tab > comma && tab >= semi) return '\t';
  if (semi > comma) return ';';
  return ',';
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// One CSV record at a time: `take` gets its first `keep()` fields, how many it had and whether all were
// blank. The fields past `keep()` are only counted, so one endless line costs no memory.
void readCsvRecords(const std::string& text, const std::function<size_t()>& keep,
                    const std::function<void(std::vector<std::string>&, size_t, bool)>& take) {
  const char d = delimiterOf(text);
  std::vector<std::string> record;
  size_t count = 0;
  bool blankSoFar = true;
  std::string field;
  // keep() is asked for each field, so the limit can change between records, as it does once the
  // header is known.
  const auto endField = [&] {
    blankSoFar = blankSoFar && blank(field);
    if (count < keep()) record.push_back(std::move(field));
    ++count;
    // A moved-from string has no promised content, so it is cleared before the next field.
    field.clear();
  };
  const auto endRecord = [&] {
    // The last field has no delimiter after it and is closed here. An empty line thus arrives as
    // one blank field.
    endField();
    take(record, count, blankSoFar);
    record.clear();
    count = 0;
    blankSoFar = true;
  };
  // `any` tells whether the current record has begun, which an empty field alone cannot show.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside quotes is one literal quote. This test must come before the one for
      // the closing quote.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == d) {
      endField();
      any = true;
    } else if (c == '\n' || c == '\r') {
      // Skips the second half of a CR LF pair, which would otherwise end an extra, blank record.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRecord();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (quoted) throw DataTableError("The CSV has a quote that is never closed.");
  // The last record may lack a line end. "1," at the end still gives two fields, while a text that
  // ends in a line end gives no further record.
  if (any || !field.empty()) endRecord();
}

DataTable fromCsv(const std::string& text) {
  DataTable t;
  Budget budget;
  bool header = false;
  // While the header is read, one field more than allowed is kept; afterwards as many as there are
  // columns.
  readCsvRecords(
      text, [&] { return header ? t.columns.size() : kMaxColumns + 1; },
      [&](std::vector<std::string>& fields, size_t count, bool allBlank) {
        // Blank lines are dropped, also those of delimiters alone such as ";;;", so the header is
        // the first record with text in it.
        if (allBlank) return;
        if (!header) {
          if (count > kMaxColumns) throw DataTableError(tooWide());
          t.columns = headerNames(fields);
          header = true;
          return;
        }
        addRow(t, budget, fields.size(), [&](size_t c) { return trimSpace(fields[c]); });
      });
  return t;
}

// "Home Score", "home_score" and "HomeScore" all become "homescore". A name without ASCII letters
// or digits becomes empty, which the callers must not treat as a match.
std::string reduced(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') out += char(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

bool pictureAddress(const std::string& v) {
  // Sixteen characters cover the longest prefix and spare lower-casing a whole embedded picture.
  const std::string head = lowerAscii(v.substr(0, 16));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0 || head.rfind("data:image/", 0) == 0;
}

}  // namespace

// Accepts any JSON and falls back field by field: a missing or unknown value leaves or sets a
// usable one, and overlong texts are cut at their byte limit.
Config readDataSourceConfig(const json& v) {
  Config c;
  if (!v.is_object()) return c;
  if (const auto it = v.find("enabled"); it != v.end()) {
    if (it->is_boolean()) c.enabled = it->get<bool>();
    else if (it->is_number()) c.enabled = it->get<double>() != 0;
  }
  c.kind = jsonStr(v, "kind") == "file" ? "file" : "url";
  c.url = jsonStr(v, "url").substr(0, kMaxUrlBytes);
  c.path = jsonStr(v, "path").substr(0, kMaxPathBytes);
  const std::string format = jsonStr(v, "format");
  c.format = format == "csv" || format == "json" ? format : "auto";
  if (const auto it = v.find("refreshSec"); it != v.end()) c.refreshSec = refreshFrom(*it);
  if (const auto it = v.find("row"); it != v.end()) c.row = rowFrom(*it);
  if (const auto it = v.find("map"); it != v.end() && it->is_object()) c.map = *it;
  return c;
}

// Uses the names readDataSourceConfig looks for, so a written config can be read back. A map that
// is not an object is written as an empty one.
json writeDataSourceConfig(const Config& c) {
  return {{"enabled", c.enabled}, {"kind", c.kind},   {"url", c.url}, {"path", c.path},
          {"format", c.format},   {"refreshSec", c.refreshSec}, {"row", c.row}, {"map", c.map.is_object() ? c.map : json::object()}};
}

// Any kind other than "file" is treated as an address, as in the config.
SourceText fetchSourceText(const std::string& kind, const std::string& url, const std::string& path) {
  if (kind == "file") return path.empty() ? fail("No data source.") : readSourceFile(path);
  if (url.empty()) return fail("No data source.");
  return readSourceAddress(url);
}

// An explicit format goes before the hint, and the hint before the content. With neither, a text
// starting with a bracket or brace is read as JSON and the rest as CSV.
DataTable readDataTable(const std::string& source, const std::string& format, const std::string& hint) {
  const std::string text = dropBom(source);
  if (format == "json") return fromJson(text);
  if (format == "csv") return fromCsv(text);
  const std::string h = lowerAscii(hint);
  if (h.find("json") != std::string::npos) return fromJson(text);
  if (h.find("csv") != std::string::npos || h.find("tab-separated") != std::string::npos) return fromCsv(text);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) return fromJson(text);
  return fromCsv(text);
}

SourceTable readSourceTable(const SourceText& source, const std::string& format) {
  SourceTable out;
  if (!source.ok) {
    out.error = source.error.empty() ? "Could not read the source." : source.error;
    return out;
  }
  try {
    out.table = readDataTable(source.text, format, source.hint);
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  if (out.table.columns.empty()) {
    out.error = "The source has no columns. A CSV needs a header row.";
    // Drops rows that may exist without columns, as from [[], [1]], so a failed result holds no
    // table.
    out.table = {};
    return out;
  }
  out.ok = true;
  return out;
}

// An entry in the map decides alone: "-" means no column, and a mapped column the table lacks
// gives none either, without falling back to the names.
std::string columnForField(const json& field, const DataTable& table, const json& map) {
  const std::string id = jsonStr(field, "id");
  const std::string mapped = map.is_object() ? jsonStr(map, id.c_str()) : "";
  if (mapped == "-") return "";
  if (!mapped.empty())
    return std::find(table.columns.begin(), table.columns.end(), mapped) != table.columns.end() ? mapped : "";
  // The id is tried on all columns before the label: with id home_score, label Home and columns
  // Home and "Home Score", the second one is chosen.
  const std::string want = reduced(id);
  for (const std::string& c : table.columns)
    if (!want.empty() && reduced(c) == want) return c;
  const std::string label = reduced(jsonStr(field, "label"));
  if (!label.empty())
    for (const std::string& c : table.columns)
      if (reduced(c) == label) return c;
  return "";
}

// A field without a column is left out of the result, while one whose column has no cell in this
// row, or when row is null, gets empty text.
json fieldValuesForRow(const json& fields, const DataTable& table, const Row* row, const json& map) {
  json out = json::object();
  if (!fields.is_array()) return out;
  for (const json& f : fields) {
    const std::string id = jsonStr(f, "id");
    if (id.empty()) continue;
    const std::string column = columnForField(f, table, map);
    if (column.empty()) continue;
    std::string value;
    if (row)
      if (const auto it = row->find(column); it != row->end()) value = it->second;
    // A picture field takes web addresses and embedded pictures. Other values, empty text
    // included, leave it out of the result instead of clearing it.
    if (jsonStr(f, "type") == "image" && !pictureAddress(value)) continue;
    out[id] = value;
  }
  return out;
}

}  // namespace tavonel::gfxdata
