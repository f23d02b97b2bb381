/*
 * Turns template files into checked JSON definitions and folders of them into one list of library
 * entries. Each reader first bounds the file's size, then strips or decrypts its wrapping, and
 * hands the inner text to readTemplateDocument, which checks and normalises it. Failures travel
 * back as sentences in TemplateRead, and the folder scan turns them into entries of their own, so
 * one bad file does not stop the rest. No state is kept between calls.
 */
#include "app/models/graphics/template_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/models/graphics/vocabulary.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::graphics {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTitleMagic = "TVNT";
constexpr uint8_t kTitleVersion = 1;
constexpr size_t kTitleHeader = 9;  // magic, version, length

TemplateRead fail(std::string why) {
  TemplateRead r;
  r.error = std::move(why);
  return r;
}

// The whole file when it is no larger than `limit`; the reason otherwise.
bool readBounded(const std::string& path, size_t limit, std::string& bytes, std::string& why) {
  // The error_code overloads keep a missing or locked file from throwing.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    why = "The file could not be read.";
    return false;
  }
  const auto size = fs::file_size(path, ec);
  if (ec) {
    why = "The file could not be read.";
    return false;
  }
  // Compared before the buffer is allocated, so a huge file costs no memory.
  if (size > limit) {
    why = "The file is larger than " + std::to_string(limit / (1024 * 1024)) + " MB.";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.assign(static_cast<size_t>(size), '\0');
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    why = "The file could not be read.";
    return false;
  }
  return true;
}

// How deep arrays and objects nest, strings skipped; stops counting once past the limit.
int nesting(std::string_view text) {
  // A cheap scan ahead of the parser, so that overly deep text is refused before a document is
  // built. [{"a": "[["}] gives 2, as the brackets inside the string do not count.
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size() && deepest <= kMaxTemplateDepth; ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character too, or the quote in \" would end the string early and later
      // brackets would be miscounted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      // Stray closers can take depth below zero; such text is not valid JSON and the parser
      // refuses it.
      --depth;
    }
  }
  return deepest;
}

// The same characters that a "{id}" placeholder accepts in templates.cpp; widen both together, or
// a field could have an id that no placeholder can name.
bool fieldId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Attributes as the painters read them: texts. A number or switch becomes its text; anything else
// has no meaning as an attribute and is left out.
json attributeTexts(const json& a) {
  json out = json::object();
  for (const auto& [key, v] : a.items()) {
    // Strings are copied as they are, since dump would put quotes round them; 40 becomes "40" and
    // true becomes "true".
    if (v.is_string()) out[key] = v;
    else if (v.is_number() || v.is_boolean()) out[key] = v.dump();
  }
  return out;
}

// Messages count from one: index 0 is called part 1.
std::string sentencePart(size_t index) { return std::to_string(index + 1); }

}  // namespace

TemplateRead readTemplateDocument(std::string_view text) {
  if (text.size() > kMaxTemplateBytes) return fail("The template is larger than 2 MB.");
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (nesting(text) > kMaxTemplateDepth) return fail("The template nests too deeply to be read.");
  // With exceptions switched off, bad JSON comes back as a discarded value, tested next.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return fail("The file is not a template: it is not valid JSON.");
  if (!doc.is_object()) return fail("The file is not a template: it holds no template object.");

  const auto layers = doc.find("layers");
  if (layers == doc.end() || !layers->is_array()) return fail("The template has no list of parts.");
  if (layers->size() > kMaxTemplateParts) return fail("The template has more parts than can be shown.");
  // Parts are rebuilt rather than edited: only "kind", "a" and "text" survive, and a text that is
  // not a string is dropped without an error.
  json parts = json::array();
  for (size_t i = 0; i < layers->size(); ++i) {
    const json& p = (*layers)[i];
    if (!p.is_object() || !p.contains("kind") || !p["kind"].is_string())
      return fail("Part " + sentencePart(i) + " of the template has no kind.");
    json part = {{"kind", p["kind"]}};
    if (p.contains("a")) {
      if (!p["a"].is_object()) return fail("Part " + sentencePart(i) + " of the template has unreadable attributes.");
      part["a"] = attributeTexts(p["a"]);
    }
    if (p.contains("text") && p["text"].is_string()) part["text"] = p["text"];
    parts.push_back(std::move(part));
  }
  // Replaced only after the loop, because p refers into the old array.
  doc["layers"] = std::move(parts);

  const auto fields = doc.find("fields");
  if (fields != doc.end()) {
    if (!fields->is_array()) return fail("The template's fields are not a list.");
    if (fields->size() > kMaxTemplateFields) return fail("The template has more fields than can be edited.");
    for (size_t i = 0; i < fields->size(); ++i) {
      // Unlike parts, fields are changed in place, so "default" and other keys stay as written.
      json& f = (*fields)[i];
      if (!f.is_object() || !fieldId(jsonStr(f, "id")))
        return fail("Field " + sentencePart(i) + " of the template has no usable id.");
      f["type"] = std::string(templateFieldType(jsonStr(f, "type")));
      if (!f.contains("label") || !f["label"].is_string()) f["label"] = f["id"];
    }
  } else {
    // Readers of an accepted definition can rely on "fields" being an array.
    doc["fields"] = json::array();
  }
  TemplateRead r;
  r.ok = true;
  r.def = std::move(doc);
  return r;
}

// The fifth byte here is the character "1" (49), while a plain title has the byte value 1, so the
// two formats cannot be confused.
bool isTitleContainer(std::string_view bytes) { return bytes.size() >= 34 && bytes.substr(0, 5) == "TVNT1"; }

bool decryptTitleFile(std::string_view, std::string&) { return false; }

TemplateRead readDesignerTitle(const std::string& path) {
  std::string bytes, why;
  if (!readBounded(path, kMaxTemplateBytes, bytes, why)) return fail(why);
  // The size test also makes the reads of bytes 4 to 8 below valid.
  if (bytes.size() < kTitleHeader || std::string_view(bytes).substr(0, 4) != kTitleMagic)
    return fail("The file is not a Designer title.");
  // Must come before the version test, which would read the "1" of a container as version 49 and
  // blame a newer Designer.
  if (isTitleContainer(bytes)) return fail("The title is encrypted, and encrypted titles cannot be read here.");
  const auto version = static_cast<uint8_t>(bytes[4]);
  if (version != kTitleVersion)
    return fail("The title was made by a newer version of the Designer (version " + std::to_string(version) + ").");
  uint32_t length = 0;
  // Goes from the last byte to the first because the lowest comes first: 10 01 00 00 in hex gives
  // 0x110, or 272, so the whole file must be 272 + 9 = 281 bytes.
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>(bytes[5 + static_cast<size_t>(i)]);
  if (length != bytes.size() - kTitleHeader) return fail("The title is damaged: its length does not match the file.");
  return readTemplateDocument(std::string_view(bytes).substr(kTitleHeader));
}

TemplateRead readTemplateFile(const std::string& path, const TitleDecrypt& decrypt) {
  const std::string ext = lowerAscii(fs::path(path).extension().string());
  if (ext == ".tvnt") return readDesignerTitle(path);
  std::string bytes, why;
  if (!readBounded(path, kMaxTemplateBytes, bytes, why)) return fail(why);
  if (ext == ".tavo") {
    // Tested before the container check so that a logo gets its own explanation.
    if (bytes.rfind("TVLOGO1\n", 0) == 0) return fail("This .tavo file is a logo, not a graphic template.");
    std::string plain;
    if (!isTitleContainer(bytes)) return fail("This is not a Tavonel template file.");
    // An empty decrypt function is refused like a failing one. Decrypted text then passes the same
    // size, depth and shape checks as a plain document.
    if (!decrypt || !decrypt(bytes, plain))
      return fail("The template is encrypted, and encrypted templates cannot be read here.");
    return readTemplateDocument(plain);
  }
  return readTemplateDocument(bytes);
}

json scanGraphicsLibrary(const std::vector<LibraryRoot>& roots, const TitleDecrypt& decrypt) {
  json library = json::array();
  for (const auto& [tag, folder] : roots) {
    std::error_code ec;
    if (folder.empty()) continue;
    // A missing folder is told by the type and passed over before ec is looked at.
    const fs::file_status st = fs::status(folder, ec);
    // A folder that is not there yet holds no templates; one that is there but cannot be read is said,
    // or its templates would vanish from the library without a word.
    if (st.type() == fs::file_type::not_found) continue;
    const bool isFolder = st.type() == fs::file_type::directory;
    std::string problem;
    if (ec) problem = ec.message();
    else if (!isFolder) problem = "it is not a folder";
    else {
      // Opened once only to learn whether it can be read: the walk below skips folders without
      // permission silently, so a forbidden root would look empty.
      fs::directory_iterator probe(folder, ec);
      if (ec) problem = ec.message();
    }
    if (!problem.empty()) {
      library.push_back({{"id", tag + ":"}, {"source", tag}, {"file", ""}, {"name", folder}, {"category", "Could not load"},
                         {"description", "The folder could not be read (" + problem + ")."}, {"error", true}, {"folder", true}});
      continue;
    }
    ec.clear();
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // An error while advancing ends the walk but keeps the files found so far. The cap counts
    // matching files in the order the file system gives them, before sorting.
    for (; !ec && it != end && files.size() < kMaxLibraryFiles; it.increment(ec)) {
      // Entries directly in the root have depth 0, so a/b/c/d/x.json, at depth 4, is still listed,
      // but folders beside it are not entered.
      if (it.depth() >= kMaxLibraryDepth) it.disable_recursion_pending();
      // Kept apart from ec, which the loop tests, so one unreadable entry is skipped without
      // ending the walk.
      std::error_code fileError;
      if (!it->is_regular_file(fileError)) continue;
      const std::string ext = lowerAscii(it->path().extension().string());
      if (ext != ".json" && ext != ".tvnt" && ext != ".tavo") continue;
      // Forward slashes on every platform, so an id such as "tag:news/lower.json" does not change
      // between systems.
      files.push_back(it->path().lexically_relative(folder).generic_string());
    }
    // Directory order is unspecified; sorting makes the library list repeatable.
    std::sort(files.begin(), files.end());
    for (const std::string& rel : files) {
      json entry = {{"id", tag + ":" + rel}, {"source", tag}, {"file", rel}};
      TemplateRead read = readTemplateFile((fs::path(folder) / rel).string(), decrypt);
      if (!read.ok) {
        entry["name"] = rel;
        entry["category"] = "Could not load";
        entry["description"] = read.error;
        entry["error"] = true;
      } else {
        std::string name = jsonStr(read.def, "name");
        if (name.empty()) name = jsonStr(read.def, "title");
        if (name.empty()) name = fs::path(rel).stem().string();
        entry["name"] = name;
        if (read.def.contains("category") && read.def["category"].is_string()) entry["category"] = read.def["category"];
        entry["description"] = jsonStr(read.def, "description");
        // Only a missing or non-string id is filled in. The entry's own id comes from the path and
        // stays distinct even when two documents carry the same id.
        if (!read.def.contains("id") || !read.def["id"].is_string()) read.def["id"] = entry["id"];
        // Moves the definition out, so everything read from it must come before this.
        entry["def"] = std::move(read.def);
      }
      library.push_back(std::move(entry));
    }
  }
  return library;
}

}  // namespace tavonel::graphics
