// Still pictures: an image file, and a slide show showing one of its pictures at a time.
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

// Common end of readImage and readSlides. An empty path clears the source flag and mediaPath but
// does not touch ffmpegArgs.
void readStill(Input& in, const std::string& path, const InputBuilders& b) {
  if (!path.empty()) {
    Args args = b.mediaSourceArgs ? b.mediaSourceArgs(path) : Args{};
    // FFmpeg applies "-re" to the input that follows it, so it goes in front of the whole list. An
    // empty list stays empty rather than becoming a lone "-re".
    if (!args.empty()) args.insert(args.begin(), "-re");
    in.ffmpegArgs = std::move(args);
  }
  in.hasSource = !path.empty();
  in.playing = false;
  in.mediaPath = path;
}

void readImage(Input& in, const json& s, const InputBuilders& b) { readStill(in, jsonStr(s, "path"), b); }

// A negative index means no slide. The index is checked again against the stored array, and the
// entry must be a string; otherwise the path stays empty and readStill reports no source.
void readSlides(Input& in, const json& s, const InputBuilders& b) {
  const int i = b.stepSlideIndex ? b.stepSlideIndex(s, 0, -1) : -1;
  std::string p;
  if (i >= 0) {
    const auto slides = s.find("slides");
    if (slides != s.end() && slides->is_array() && static_cast<size_t>(i) < slides->size() &&
        (*slides)[static_cast<size_t>(i)].is_string()) {
      p = (*slides)[static_cast<size_t>(i)].get<std::string>();
    }
  }
  readStill(in, p, b);
}

// Calls add exactly once, with null when there is no "path".
void imageRendererFiles(const json& s, const std::function<void(const json&)>& add) {
  const auto it = s.is_object() ? s.find("path") : s.end();
  add(s.is_object() && it != s.end() ? *it : json());
}

// Returns the member's name, not its value. It has to hold a string, because the visitors in
// media_refs.cpp read it as one without checking.
const char* imageMediaMember(const json& stored) {
  const auto it = stored.find("path");
  return it != stored.end() && it->is_string() ? "path" : nullptr;
}

// The card steps through the deck by hand.
void slideButtons(const Input&, std::vector<CardButton>& b) {
  b.push_back({"##slideprev", 76, "slideprev", "Previous slide"});
  b.push_back({"##slidenext", 77, "slidenext", "Next slide"});
}

}  // namespace

void addStills(std::vector<KindRow>& rows) {
  // The "file" tab is also listed by the "url" row, which is added earlier, so
  // kindOfAddTab("file") gives that row and not this one.
  rows.push_back({.kinds = {"image"}, .addTabs = {"file"},
                  .read = readImage,
                  .probe = Probe::Still,
                  .endsOnItsOwn = true,
                  .rendererFiles = imageRendererFiles,
                  .mediaMember = imageMediaMember,
                  .card = {.icon = 21},
                  .sections = {.iso = true, .pictureDelay = false}});
  rows.push_back({.kinds = {"slides"}, .addTabs = {"slides", "photos"},
                  .read = readSlides,
                  .slideShow = true,
                  .card = {.buttons = slideButtons},
                  .sections = {.slides = true}});
}

}  // namespace tavonel::kinds
