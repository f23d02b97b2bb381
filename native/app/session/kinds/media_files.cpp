// Media files and addresses. A stored "url" is either a media file (local, or a web address of a media
// file) or a network stream; reading it makes the record a "file" or a "stream" (streams.cpp), and from
// then on the record answers by that kind.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/session/media_refs.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

void readUrl(Input& in, const json& s, const InputBuilders& b) {
  const std::string u = jsonStr(s, "url");
  const bool file = jsonBool(s, "file", false) || (b.isMediaFileUrl && b.isMediaFileUrl(u));
  if (file) {
    in.kind = "file";
    in.mediaPath = u;
    in.trimIn = std::max(0.0, jsonNum(s, "trimIn", 0));
    in.trimOut = std::max(0.0, jsonNum(s, "trimOut", 0));
    if (b.fileInputArgs) in.ffmpegArgs = b.fileInputArgs(in, 0);
  } else {
    in.kind = "stream";
    if (b.networkInputArgs) in.ffmpegArgs = b.networkInputArgs(jsonStr(s, "url"), s, true);
  }
  in.hasAudio = true;
  in.hasSource = !u.empty();
  in.playing = !u.empty() && !file;
}

// Only a stored media file's own address: "file" says so, since a stream's address is no file even
// when it looks like one.
void urlRendererFiles(const json& s, const std::function<void(const json&)>& add) {
  if (!jsonBool(s, "file", false)) return;
  const auto it = s.is_object() ? s.find("url") : s.end();
  add(s.is_object() && it != s.end() ? *it : json());
}

// A relative text or an address is not a file of the project.
const char* urlMediaMember(const json& stored) {
  const auto file = stored.find("file");
  const bool isFile = file != stored.end() && file->is_boolean() && file->get<bool>();
  const auto url = stored.find("url");
  if (!isFile || url == stored.end() || !url->is_string()) return nullptr;
  return isAbsoluteLocalPath(url->get_ref<const std::string&>()) ? "url" : nullptr;
}

}  // namespace

void addMediaFiles(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"url"}, .addTabs = {"file", "url"},
                  .read = readUrl,
                  .swapsMedia = true,  // Input Settings may point it at another file
                  .rendererFiles = urlRendererFiles,
                  .mediaMember = urlMediaMember,
                  .sections = {.iso = true, .replay = true, .trim = true}});
  // Never stored (a stored "file" has no source): the record of a media file and of a replay clip.
  rows.push_back({.kinds = {"file"},
                  .madeElsewhere = "the reading of a stored \"url\" that names a media file, or of a replay's clip",
                  .route = SourceRoute::MediaClip,
                  .probe = Probe::Media,
                  .clip = true,
                  .endsOnItsOwn = true});
}

}  // namespace tavonel::kinds
