/*
 * Builds, lists and edits a look's stack of effects, held as a JSON array of objects. The
 * selection is kept as an effect's id rather than its position, so adding, moving and removing
 * change the array and then call syncEffectSelection to find the id again or fall back to another
 * effect. Loading a file is separate: it fills one effect's "lut" or "mask" member, and assigns it
 * only once the file has been read and accepted, so a refused file leaves the effect as it was.
 */
#include "app/inputsettings/effects_stack.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "app/inputsettings/sections.h"
#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/window/image.h"
#include "sys/base64.h"

namespace tavonel::ui {

namespace {

// newEffect refuses a type not listed here. A type added here also needs its own branch there, or
// the closing else gives it the parameters of "flip".
constexpr const char* kEffectTypes[6] = {"blur", "sharpen", "lut", "mask", "vignette", "flip"};

// The pointer leads into `o` itself, so it holds only while that object is not changed.
const json* memberOf(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

void failed(AppState& app, const std::string& title, float seconds) {
  postNotice(app.notices, Notice{"", 2, title, "", seconds, -1, ""});
}

std::string lowerExtension(const std::string& name) {
  // The dot stays in the result: "Photo.PNG" gives ".png", and a name without a dot gives an empty
  // string.
  const size_t dot = name.rfind('.');
  std::string e = dot == std::string::npos ? std::string() : name.substr(dot);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e;
}

}  // namespace

json newEffect(const std::string& type) {
  if (std::find(std::begin(kEffectTypes), std::end(kEffectTypes), type) == std::end(kEffectTypes)) return nullptr;
  char id[24];
  // "fx", at most 16 hex digits of the clock, 4 random ones and the terminator make 23 characters,
  // which fit the 24 of `id`. The random part keeps apart two effects made in the same
  // millisecond.
  std::snprintf(id, sizeof id, "fx%llx%04x", static_cast<unsigned long long>(steadyClockMs()),
                static_cast<unsigned>(std::rand()) & 0xffffu);
  json e = {{"id", id}, {"type", type}, {"on", true}};
  if (type == "blur") e["radius"] = 8;
  else if (type == "sharpen") e["amount"] = 50;
  else if (type == "lut") e["mix"] = 100, e["lut"] = nullptr;
  else if (type == "mask") e["invert"] = false, e["mask"] = nullptr;
  else if (type == "vignette") e["amount"] = 50, e["size"] = 60, e["soft"] = 40;
  else e["h"] = true, e["v"] = false;
  return e;
}

const char* effectTitle(const std::string& type) {
  if (type == "blur") return "Gaussian blur";
  if (type == "sharpen") return "Sharpen";
  if (type == "lut") return "LUT";
  if (type == "mask") return "Alpha mask";
  if (type == "vignette") return "Vignette";
  if (type == "flip") return "Mirror / Flip";
  return "Effect";
}

bool effectOn(const json& effect) {
  const json* on = memberOf(effect, "on");
  return !on || effects::jsonTruthy(*on);
}

std::string effectSummary(const json& effect) {
  const std::string type = jsonStr(effect, "type");
  if (type == "blur") {
    const double r = jsonNum(effect, "radius", 8);
    // Converting a double too large for the integer is undefined, so the radius is clamped first,
    // and one that is not finite reads as 8. Fractions are dropped: 12.7 shows "12px".
    return std::to_string(static_cast<long long>(std::isfinite(r) ? std::trunc(std::clamp(r, -1e9, 1e9)) : 8)) + "px";
  }
  if (type == "lut" || type == "mask") {
    // The member that holds the file has the same name as the type. It is null in a new effect,
    // which gives "No file".
    const json* file = memberOf(effect, type.c_str());
    return file && file->is_object() ? jsonStr(*file, "name") : "No file";
  }
  if (type == "flip") {
    const bool h = jsonBool(effect, "h", false), v = jsonBool(effect, "v", false);
    return h && v ? "H + V" : h ? "H" : v ? "V" : "\xe2\x80\x94";
  }
  return "";
}

int syncEffectSelection(std::string& selected, const json& effects) {
  if (!effects.is_array()) {
    selected.clear();
    return -1;
  }
  auto idAt = [&](size_t i) { return jsonStr(effects[i], "id"); };
  bool found = false;
  for (size_t i = 0; i < effects.size() && !found; ++i) found = effects[i].is_object() && idAt(i) == selected;
  // An id that is no longer in the list is dropped first, so the next loop picks the first object
  // with a non-empty id. With [3, {"id":"a"}, {"id":"b"}] and "x" selected, "a" becomes selected
  // and the index is 1, since elements passed over still count.
  if (!selected.empty() && !found) selected.clear();
  if (selected.empty())
    for (size_t i = 0; i < effects.size() && selected.empty(); ++i)
      if (effects[i].is_object()) selected = idAt(i);
  int index = -1;
  for (size_t i = 0; i < effects.size(); ++i)
    if (effects[i].is_object() && !selected.empty() && idAt(i) == selected) index = static_cast<int>(i);
  return index;
}

void addEffect(std::string& selected, json& effects, const std::string& type) {
  json e = newEffect(type);
  if (e.is_null()) return;
  if (!effects.is_array()) effects = json::array();
  // The id is read before the effect is moved into the array, which empties `e`.
  selected = e["id"].get<std::string>();
  effects.push_back(std::move(e));
  syncEffectSelection(selected, effects);
}

void moveSelectedEffect(std::string& selected, json& effects, int direction) {
  // A stale selection is settled before the move, so the first effect moves in its place. The -1
  // for an empty or unusable list ends the call before anything is swapped.
  const int t = syncEffectSelection(selected, effects);
  const int to = t + direction;
  if (t < 0 || to < 0 || to >= static_cast<int>(effects.size())) return;
  std::swap(effects[static_cast<size_t>(t)], effects[static_cast<size_t>(to)]);
  syncEffectSelection(selected, effects);
}

void removeEffect(std::string& selected, json& effects, int index) {
  if (!effects.is_array() || index < 0 || index >= static_cast<int>(effects.size())) return;
  effects.erase(static_cast<size_t>(index));
  // If the selected effect was the one erased, its id is not found any more and the first
  // remaining one takes over.
  syncEffectSelection(selected, effects);
}

bool loadEffectFile(AppState& app, json& effect, bool isLut, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path file = fs::u8path(path);
  std::error_code ec;
  const bool regular = fs::is_regular_file(file, ec);
  const uintmax_t size = regular ? fs::file_size(file, ec) : 0;
  // The size is checked before the bytes are read, so an oversized file does not fill memory. The
  // error_code overloads report a vanished or locked file here instead of throwing.
  if (!regular || ec || size > kLargestEffectFile) {
    failed(app, "That file could not be read.", 5);
    return false;
  }
  const std::u8string name8 = file.filename().u8string();
  const std::string name(name8.begin(), name8.end());
  std::vector<uint8_t> bytes;
  // A failed read goes on as an empty file, through the same parse or decode as any other.
  if (!readFileBytes(path, bytes)) bytes.clear();
  if (isLut) {
    json lut;
    std::string message;
    if (!effects::parseCubeLut(name, std::string(bytes.begin(), bytes.end()), lut, message)) {
      failed(app, message.empty() ? "That LUT could not be read." : message, 6);
      return false;
    }
    effect["lut"] = std::move(lut);
    return true;
  }
  const char* unusable = "That picture could not be read. Use a PNG, WebP or JPEG.";
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  // The picture is decoded whatever its size, as the check that it is one; the pixels themselves
  // are used only when it has to be encoded again.
  if (!decodeImage(bytes, pixels, w, h, kMaskPictureSide) || w <= 0 || h <= 0) {
    failed(app, unusable, 6);
    return false;
  }
  std::string url;
  if (bytes.size() > kLargestStoredPicture) {
    const std::vector<uint8_t> jpeg = encodeJpeg(pixels.data(), w, h, kMaskJpegQuality, false);
    if (jpeg.empty()) {
      failed(app, unusable, 6);
      return false;
    }
    url = "data:image/jpeg;base64," + sys::base64Encode(jpeg.data(), jpeg.size());
  } else {
    // A small picture keeps its original bytes, labelled by the file's extension; one that is
    // neither .png nor .webp is labelled JPEG.
    const std::string ext = lowerExtension(name);
    const char* mime = ext == ".png" ? "image/png" : ext == ".webp" ? "image/webp" : "image/jpeg";
    url = std::string("data:") + mime + ";base64," + sys::base64Encode(bytes.data(), bytes.size());
  }
  effect["mask"] = {{"name", name}, {"data", std::move(url)}};
  return true;
}

}  // namespace tavonel::ui
