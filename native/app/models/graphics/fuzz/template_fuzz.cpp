// Feeds template documents to the template reader, as a library ".json" and wrapped as a Designer
// title ".tvnt", the raw bytes as a ".tvnt" and a ".tavo" too, and a template read on into the
// workspace item made from it and the filling of its texts with the field defaults (placeholders and
// expressions). Beyond the sanitizers it checks that a refusal is a sentence, that a template read
// keeps to the reader's limits, and that the title and the document read the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/graphics/template_files.h"
#include "app/models/graphics/templates.h"

namespace {

using namespace tavonel::graphics;
using nlohmann::json;

void put(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void check(const TemplateRead& r) {
  if (!r.ok) {
    if (r.error.empty()) std::abort();
    return;
  }
  if (!r.error.empty() || !r.def.is_object()) std::abort();
  const auto layers = r.def.find("layers");
  const auto fields = r.def.find("fields");
  if (layers != r.def.end() && layers->is_array() && layers->size() > kMaxTemplateParts) std::abort();
  if (fields != r.def.end() && fields->is_array() && fields->size() > kMaxTemplateFields) std::abort();
}

std::string text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base =
      (std::filesystem::temp_directory_path() / ("tavonel-template-fuzz-" + std::to_string(getpid()))).string();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TemplateRead doc = readTemplateDocument(bytes);
  check(doc);

  std::string title = "TVNT\x01";
  for (int i = 0; i < 4; ++i) title.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
  title.append(bytes);
  put(base + ".tvnt", title);
  const TemplateRead wrapped = readTemplateFile(base + ".tvnt");
  if (wrapped.ok != doc.ok || wrapped.error != doc.error || (doc.ok && wrapped.def != doc.def)) std::abort();
  put(base + "-raw.tvnt", bytes);
  check(readTemplateFile(base + "-raw.tvnt"));
  put(base + ".tavo", bytes);
  if (readTemplateFile(base + ".tavo").ok) std::abort();  // nothing here reads a .tavo as a template

  if (!doc.ok) return 0;
  const json item = builtinTemplates(json{{"id", "user:fuzz.json"}, {"def", doc.def}}, [] { return "g1"; });
  std::map<std::string, std::string> values;
  if (const auto f = item.find("fields"); f != item.end() && f->is_object())
    for (const auto& [id, value] : f->items()) values[id] = text(value);
  if (const auto layers = doc.def.find("layers"); layers != doc.def.end() && layers->is_array())
    for (const json& layer : *layers) {
      if (!layer.is_object()) continue;
      if (const auto t = layer.find("text"); t != layer.end() && t->is_string())
        (void)fillFieldPlaceholders(t->get<std::string>(), values);
      if (const auto a = layer.find("a"); a != layer.end() && a->is_object())
        for (const auto& [name, value] : a->items())
          if (value.is_string()) (void)fillFieldPlaceholders(value.get<std::string>(), values);
    }
  return 0;
}
