// Feeds whole .m3u lists to the playlist import: the list reader, then the clips the playlists page
// makes of its entries. Beyond the sanitizers it checks that every entry comes from a line that is
// neither blank nor a comment, that a web address and a plain absolute path come through as written,
// and that each entry becomes one clip holding its path.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/add_inputs/add_inputs.h"
#include "app/services/playout/records.h"

namespace {

// A line whose entry must be the line itself: a web address, or an absolute path without "." or
// ".." parts, doubled slashes or a slash at the end.
bool keptAsWritten(std::string_view line) {
  if (line.rfind("http://", 0) == 0 || line.rfind("https://", 0) == 0) return true;
  if (line.empty() || line[0] != '/' || line.back() == '/' || line.find("//") != std::string_view::npos) return false;
  for (size_t at = 0; at != std::string_view::npos;) {
    const size_t next = line.find('/', at + 1);
    const std::string_view part = line.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    if (part == "." || part == "..") return false;
    at = next;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = [] {
    const auto d = std::filesystem::temp_directory_path() / ("tavonel-m3u-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  static const std::string file = (folder / "list.m3u").string();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::vector<std::string> entries = tavonel::readM3u(file);

  // The lines as a reader of the list would take them: split at line feeds, trailing CR and blanks
  // dropped, a byte-order mark before a line (a list joined from several keeps theirs) dropped.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.remove_prefix(3);
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  if (entries.size() != lines.size()) {
    std::fprintf(stderr, "%zu entries from %zu lines\n", entries.size(), lines.size());
    std::abort();
  }
  nlohmann::json files = nlohmann::json::array();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].empty()) std::abort();
    if (keptAsWritten(lines[i]) && entries[i] != lines[i]) {
      std::fprintf(stderr, "line \"%.*s\" came through as \"%s\"\n", int(lines[i].size()), lines[i].data(),
                   entries[i].c_str());
      std::abort();
    }
    files.push_back({{"path", entries[i]}, {"name", "clip"}, {"duration", 0}});
  }
  nlohmann::json clips;
  tavonel::playout::makeClipItems(clips, files);
  if (!clips.is_array() || clips.size() != entries.size()) std::abort();
  for (size_t i = 0; i < clips.size(); ++i)
    if (clips[i].value("path", "") != entries[i]) std::abort();
  return 0;
}
