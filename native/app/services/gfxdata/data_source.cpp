#include "app/services/gfxdata/data_source.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <system_error>

#include "app/net/http.h"

namespace tavonel::gfxdata {

using nlohmann::json;

namespace {

constexpr int32_t kRefreshChoices[] = {0, 5, 10, 30, 60, 300};

bool readWholeInt(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

int32_t refreshFrom(const json& v) {
  long long n = 0;
  if (v.is_number_integer()) n = v.get<long long>();
  else if (v.is_number_unsigned()) n = static_cast<long long>(std::min<uint64_t>(v.get<uint64_t>(), 1u << 30));
  else if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d)) return 10;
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

int32_t rowFrom(const json& v) {
  double d = 0;
  if (v.is_number()) d = v.get<double>();
  else if (v.is_string()) d = std::strtod(v.get<std::string>().c_str(), nullptr);
  if (!std::isfinite(d) || d < 0) return 0;
  d = std::floor(d);
  return d >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(d);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string dropBom(std::string s) {
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  return s;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

SourceText fail(std::string error) {
  SourceText t;
  t.error = std::move(error);
  return t;
}

SourceText readSourceFile(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string ext = lower(fs::path(path).extension().string());
  static const std::map<std::string, std::string> hints = {
      {".csv", "text/csv"}, {".tsv", "text/tab-separated-values"}, {".txt", "text/plain"}, {".json", "application/json"}};
  const auto hint = hints.find(ext);
  if (hint == hints.end()) return fail("Choose a .csv, .tsv, .txt or .json file (save Excel sheets as CSV).");
  std::error_code ec;
  if (!fs::exists(path, ec)) return fail("The file could not be found: " + path);
  if (!fs::is_regular_file(path, ec)) return fail("The file could not be read: " + path);
  const auto size = fs::file_size(path, ec);
  if (ec) return fail("The file could not be read: " + path);
  if (size > kMaxSourceBytes) return fail("The file is larger than 2 MB.");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("The file could not be read: " + path);
  std::string text;
  // Read no further than the limit, also when the file grows while it is read.
  text.resize(kMaxSourceBytes + 1);
  in.read(text.data(), std::streamsize(text.size()));
  if (in.bad()) return fail("The file could not be read: " + path);
  text.resize(size_t(in.gcount()));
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
  if (r.truncated) return fail("The data is larger than 2 MB.");
  // A redirect that is left as the answer went to a place other than http or https, or too far.
  if (r.status >= 300 && r.status < 400) return fail("The address sent the request on to a place that cannot be read.");
  if (r.status < 200 || r.status >= 300) return fail("The address answered with status " + std::to_string(r.status) + ".");
  SourceText t;
  t.ok = true;
  t.text = dropBom(r.body);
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
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  return v.dump(-1, ' ', false, SourceJson::error_handler_t::replace);
}

void addColumn(DataTable& t, std::set<std::string>& seen, std::string name) {
  if (seen.insert(name).second) t.columns.push_back(std::move(name));
}

// Unique, non-empty header names: an empty one is "Column N", a repeated one gets " 2", " 3"...
std::vector<std::string> headerNames(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string base = trim(raw[i]);
    if (base.empty()) base = "Column " + std::to_string(i + 1);
    std::string name = base;
    for (int n = 2; seen.count(name); ++n) name = base + " " + std::to_string(n);
    seen.insert(name);
    out.push_back(name);
  }
  return out;
}

DataTable fromJson(const std::string& text) {
  const SourceJson doc = SourceJson::parse(text, nullptr, false);
  if (doc.is_discarded()) throw DataTableError("The source is not valid JSON.");
  const SourceJson* list = &doc;
  if (doc.is_object()) {
    // An object that wraps its rows ({"rows": [...]}, {"values": [[...]]}) gives the first array it holds;
    // one without an array is a single row.
    list = nullptr;
    for (const auto& [k, v] : doc.items())
      if (v.is_array()) {
        list = &v;
        break;
      }
    if (!list) {
      DataTable t;
      std::set<std::string> seen;
      Row row;
      for (const auto& [k, v] : doc.items()) {
        addColumn(t, seen, k);
        row[k] = cellText(v);
      }
      if (!t.columns.empty()) t.rows.push_back(std::move(row));
      return t;
    }
  }
  if (!list->is_array()) throw DataTableError("The JSON holds no rows: use a list of objects or a list of rows.");
  DataTable t;
  if (!list->empty() && (*list)[0].is_array()) {
    // Rows as lists, the first one naming the columns.
    std::vector<std::string> raw;
    for (const SourceJson& c : (*list)[0]) raw.push_back(cellText(c));
    t.columns = headerNames(raw);
    for (size_t r = 1; r < list->size(); ++r) {
      const SourceJson& line = (*list)[r];
      if (!line.is_array()) continue;
      Row row;
      for (size_t c = 0; c < line.size() && c < t.columns.size(); ++c) row[t.columns[c]] = cellText(line[c]);
      t.rows.push_back(std::move(row));
    }
    return t;
  }
  std::set<std::string> seen;
  for (const SourceJson& o : *list) {
    if (!o.is_object()) continue;
    Row row;
    for (const auto& [k, v] : o.items()) {
      addColumn(t, seen, k);
      row[k] = cellText(v);
    }
    t.rows.push_back(std::move(row));
  }
  if (t.columns.empty() && !list->empty()) throw DataTableError("The JSON holds no rows: use a list of objects or a list of rows.");
  return t;
}

// Comma, semicolon or tab: the one the first line holds most of (outside quotes), a comma on a tie.
char delimiterOf(const std::string& text) {
  size_t comma = 0, semi = 0, tab = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '\n' || c == '\r')) break;
    else if (!quoted) comma += c == ',', semi += c == ';', tab += c == '\t';
  }
  if (tab > comma && tab >= semi) return '\t';
  if (semi > comma) return ';';
  return ',';
}

std::vector<std::vector<std::string>> csvRecords(const std::string& text) {
  const char d = delimiterOf(text);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == d) {
      record.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (quoted) throw DataTableError("The CSV has a quote that is never closed.");
  if (any || !field.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

bool blankRecord(const std::vector<std::string>& r) {
  return std::all_of(r.begin(), r.end(), [](const std::string& f) { return trim(f).empty(); });
}

DataTable fromCsv(const std::string& text) {
  DataTable t;
  const auto records = csvRecords(text);
  size_t r = 0;
  while (r < records.size() && blankRecord(records[r])) ++r;
  if (r == records.size()) return t;
  t.columns = headerNames(records[r]);
  for (++r; r < records.size(); ++r) {
    if (blankRecord(records[r])) continue;
    Row row;
    for (size_t c = 0; c < records[r].size() && c < t.columns.size(); ++c) row[t.columns[c]] = trim(records[r][c]);
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::string reduced(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') out += char(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

std::string textOf(const json& o, const char* key) {
  if (!o.is_object()) return "";
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

bool pictureAddress(const std::string& v) {
  const std::string head = lower(v.substr(0, 16));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0 || head.rfind("data:image/", 0) == 0;
}

}  // namespace

Config readDataSourceConfig(const json& v) {
  Config c;
  if (!v.is_object()) return c;
  if (const auto it = v.find("enabled"); it != v.end()) {
    if (it->is_boolean()) c.enabled = it->get<bool>();
    else if (it->is_number()) c.enabled = it->get<double>() != 0;
  }
  c.kind = textOf(v, "kind") == "file" ? "file" : "url";
  c.url = textOf(v, "url").substr(0, kMaxUrlBytes);
  c.path = textOf(v, "path").substr(0, kMaxPathBytes);
  const std::string format = textOf(v, "format");
  c.format = format == "csv" || format == "json" ? format : "auto";
  if (const auto it = v.find("refreshSec"); it != v.end()) c.refreshSec = refreshFrom(*it);
  if (const auto it = v.find("row"); it != v.end()) c.row = rowFrom(*it);
  if (const auto it = v.find("map"); it != v.end() && it->is_object()) c.map = *it;
  return c;
}

json writeDataSourceConfig(const Config& c) {
  return {{"enabled", c.enabled}, {"kind", c.kind},   {"url", c.url}, {"path", c.path},
          {"format", c.format},   {"refreshSec", c.refreshSec}, {"row", c.row}, {"map", c.map.is_object() ? c.map : json::object()}};
}

SourceText fetchSourceText(const std::string& kind, const std::string& url, const std::string& path) {
  if (kind == "file") return path.empty() ? fail("No data source.") : readSourceFile(path);
  if (url.empty()) return fail("No data source.");
  return readSourceAddress(url);
}

DataTable readDataTable(const std::string& source, const std::string& format, const std::string& hint) {
  const std::string text = dropBom(source);
  if (format == "json") return fromJson(text);
  if (format == "csv") return fromCsv(text);
  const std::string h = lower(hint);
  if (h.find("json") != std::string::npos) return fromJson(text);
  if (h.find("csv") != std::string::npos || h.find("tab-separated") != std::string::npos) return fromCsv(text);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) return fromJson(text);
  return fromCsv(text);
}

std::string columnForField(const json& field, const DataTable& table, const json& map) {
  const std::string id = textOf(field, "id");
  const std::string mapped = map.is_object() ? textOf(map, id.c_str()) : "";
  if (mapped == "-") return "";
  if (!mapped.empty())
    return std::find(table.columns.begin(), table.columns.end(), mapped) != table.columns.end() ? mapped : "";
  const std::string want = reduced(id);
  for (const std::string& c : table.columns)
    if (!want.empty() && reduced(c) == want) return c;
  const std::string label = reduced(textOf(field, "label"));
  if (!label.empty())
    for (const std::string& c : table.columns)
      if (reduced(c) == label) return c;
  return "";
}

json fieldValuesForRow(const json& fields, const DataTable& table, const Row* row, const json& map) {
  json out = json::object();
  if (!fields.is_array()) return out;
  for (const json& f : fields) {
    const std::string id = textOf(f, "id");
    if (id.empty()) continue;
    const std::string column = columnForField(f, table, map);
    if (column.empty()) continue;
    std::string value;
    if (row)
      if (const auto it = row->find(column); it != row->end()) value = it->second;
    if (textOf(f, "type") == "image" && !pictureAddress(value)) continue;
    out[id] = value;
  }
  return out;
}

}  // namespace tavonel::gfxdata
