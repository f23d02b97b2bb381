#pragma once
// The workbook container: a ZIP archive held whole in memory, read and written by the program itself
// (no compression library). Reading unpacks stored and DEFLATE entries; writing stores every entry.
// No ZIP64: sizes and offsets are 32 bits, names below 64 KiB.
//
//   readZip (archive, entries, error)  every entry by its stored name, or false with one sentence:
//                                      "Not a zip / xlsx file", "The zip is damaged",
//                                      "A file in the zip could not be unpacked"
//   inflateRaw (input, output, limit)  a raw DEFLATE stream (no zlib or gzip wrapper), at most `limit`
//                                      bytes of output; false on any fault in the stream
//   writeZip (entries, when)           the archive of those entries, all stored, dated `when` (local)
//   zipCrc32 (data)                    the archive's checksum (reflected, all-ones start and end)
//
// An entry's declared size is whatever the file says, so it bounds nothing: each unpacked entry is
// held to kZipEntryCap and all of one archive's unpacked entries together to kZipTotalCap.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavonel::workbook {

inline constexpr size_t kZipEntryCap = 32u << 20;
inline constexpr size_t kZipTotalCap = 128u << 20;

using ZipEntries = std::map<std::string, std::string>;

struct ZipEntry {
  std::string name;
  std::string data;
};

// `wanted` (when given) picks the entries to unpack by name; the others are left out of the map
// without being decoded, so a caller that needs a few parts pays for no more.
bool readZip(std::string_view archive, ZipEntries& entries, std::string* error = nullptr,
             const std::function<bool(std::string_view name)>& wanted = {});

bool inflateRaw(std::string_view input, std::string& output, size_t limit);

std::string writeZip(const std::vector<ZipEntry>& entries, std::time_t when = std::time(nullptr));

uint32_t zipCrc32(std::string_view data);

}  // namespace tavonel::workbook
