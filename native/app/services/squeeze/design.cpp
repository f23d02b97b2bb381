/*
 * Turns loosely typed JSON design records into usable values, replacing a missing or mistyped
 * member with a default. The readers at the top all look keys up through one function that yields
 * null for a missing key or a non-object. The record functions build on them: one finds the
 * program window, one the list of pieces, and one rebuilds a piece with clamped values. Colour
 * parsing and picture reading stand apart and serve the painter. No state is kept between calls.
 */
#include "app/services/squeeze/squeeze.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>


namespace tavonel::squeeze {

using nlohmann::json;

namespace {

// The pointer refers into `o`, so it lasts only as long as that object lives unchanged. Null for a
// non-object lets callers chain lookups through mistyped levels.
const json* member(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::string text(const json& o, const char* key, const std::string& fallback) {
  const json* v = member(o, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Integer, unsigned and floating members count; booleans and everything else take the default.
float number(const json& o, const char* key, float fallback) {
  const json* v = member(o, key);
  return v && v->is_number() ? static_cast<float>(v->get<double>()) : fallback;
}

bool flag(const json& o, const char* key, bool fallback) {
  const json* v = member(o, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// The first allowed entry doubles as the default, so the order of the list matters and the list
// must not be empty.
std::string oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (value == a) return value;
  return *allowed.begin();
}

// Numbers pass through float before they are stored as double, so 0.1 in a piece comes back as
// about 0.1000000015; compare with a tolerance.
json num(float v) { return json(static_cast<double>(v)); }

}  // namespace

Window squeezeWindow(const json& record) {
  const json* r = member(record, "rect");
  if (!r || !r->is_array() || r->size() != 4) return kDefaultWindow;
  Window w = kDefaultWindow;
  // A mistyped element keeps its own default while the others are taken: [0.1, "a", 0.5, 0.5]
  // gives {0.1, 0, 0.5, 0.5}.
  for (size_t i = 0; i < 4; ++i)
    if ((*r)[i].is_number()) w[i] = static_cast<float>((*r)[i].get<double>());
  return w;
}

const json* squeezeItems(const json& record) {
  const json* design = member(record, "design");
  const json* layout = design ? member(*design, "layout") : nullptr;
  const json* items = layout ? member(*layout, "items") : nullptr;
  return items && items->is_array() ? items : nullptr;
}

// An unknown kind becomes a box, and an empty id takes `defaultId`. Sizes are held at 0.005 or
// more so that a piece keeps some area, while x and y are not clamped and may lie outside the
// frame.
json normaliseSqueezeItem(const json& item, const std::string& defaultId) {
  std::string kind = text(item, "kind", "box");
  if (kind != "box" && kind != "text" && kind != "image") kind = "box";
  std::string id = text(item, "id", "");
  if (id.empty()) id = defaultId;
  json out = {{"kind", kind},
              {"id", id},
              {"name", text(item, "name", "")},
              {"x", num(number(item, "x", 0))},
              {"y", num(number(item, "y", 0))},
              {"w", num(std::max(number(item, "w", 0.2f), 0.005f))},
              {"h", num(std::max(number(item, "h", 0.1f), 0.005f))},
              {"hidden", flag(item, "hidden", false)},
              {"locked", flag(item, "locked", false)}};
  if (kind == "text") {
    out["text"] = text(item, "text", "Text");
    out["size"] = num(std::clamp(number(item, "size", 40), 6.0f, 400.0f));
    out["weight"] = num(std::clamp(number(item, "weight", 700), 100.0f, 900.0f));
    out["color"] = text(item, "color", "#ffffff");
    out["align"] = oneOf(text(item, "align", "left"), {"left", "center", "right"});
    out["valign"] = oneOf(text(item, "valign", "top"), {"top", "middle", "bottom"});
    out["fit"] = flag(item, "fit", true);
    out["shadow"] = flag(item, "shadow", false);
  } else if (kind == "box") {
    out["fill"] = text(item, "fill", "#ffffff");
    out["fill2"] = text(item, "fill2", "");
    out["radius"] = num(std::clamp(number(item, "radius", 0), 0.0f, 999.0f));
    out["skew"] = num(std::clamp(number(item, "skew", 0), -1.0f, 1.0f));
    out["opacity"] = num(std::clamp(number(item, "opacity", 1), 0.0f, 1.0f));
  } else {
    std::string placeholder = text(item, "placeholder", "");
    static const char* const kPlaceholders[] = {"logo", "photo", "person", "group", "qr", "none"};
    // An unknown placeholder is chosen from the piece's name, ignoring ASCII case: "Club LOGO"
    // gives "logo", and a name without that word gives "photo".
    if (std::find_if(std::begin(kPlaceholders), std::end(kPlaceholders),
                     [&](const char* p) { return placeholder == p; }) == std::end(kPlaceholders)) {
      std::string lowered = text(item, "name", "");
      for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      placeholder = lowered.find("logo") != std::string::npos ? "logo" : "photo";
    }
    out["placeholder"] = placeholder;
    out["fit"] = oneOf(text(item, "fit", "contain"), {"contain", "cover", "stretch"});
    out["path"] = text(item, "path", "");
    out["tint"] = text(item, "tint", "#0b1220");
    out["radius"] = num(std::clamp(number(item, "radius", 0), 0.0f, 999.0f));
  }
  return out;
}

Rgba parseHexColour(const std::string& input) {
  std::string s = !input.empty() && input[0] == '#' ? input.substr(1) : input;
  // Short form doubles each digit, so "f80" becomes "ff8800" before the length check below.
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  // Too short a text gives the default Rgba, opaque white. Characters after the sixth are ignored,
  // so an alpha pair has no effect.
  if (s.size() < 6) return {};
  // Like the C library's conversion: digits up to the first one that is not hexadecimal.
  const unsigned long v = std::strtoul(s.substr(0, 6).c_str(), nullptr, 16);
  return {static_cast<float>((v >> 16) & 0xff) / 255.0f, static_cast<float>((v >> 8) & 0xff) / 255.0f,
          static_cast<float>(v & 0xff) / 255.0f, 1.0f};
}

Rgba lightenColour(Rgba c, float amount) {
  c.r = std::clamp(c.r + amount, 0.0f, 1.0f);
  c.g = std::clamp(c.g + amount, 0.0f, 1.0f);
  c.b = std::clamp(c.b + amount, 0.0f, 1.0f);
  return c;
}

bool readSqueezePicture(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes, std::uintmax_t cap) {
  bytes.clear();
  // Opened without waiting, so a FIFO with no writer cannot hold the interface; then only a regular
  // file within the cap is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The check uses the open descriptor rather than the path, so the file examined is the one read
  // even if the path is replaced in between.
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= cap;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that shrank after the size was taken leaves fewer bytes than were reserved; the
    // unused tail is cut off. An empty file counts as a failure.
    bytes.resize(got);
    ok = got > 0;
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace tavonel::squeeze
