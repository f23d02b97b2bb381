// Network streams. A stored "srt" describes its address in its "srt" object; it and a stored "url"
// that is no media file read as a "stream".
#include <nlohmann/json.hpp>

#include "app/platform/capture/input_args.h"
#include "app/session/input.h"
#include "app/session/kinds/families.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

void readSrt(Input& in, const json& s, const InputBuilders& b) {
  in.kind = "stream";
  const auto srt = s.find("srt");
  const std::string address = platform::srtInputUrl(srt != s.end() ? *srt : json::object());
  // Only an address asks for a listening RTMP server: an SRT listener says so in its own object.
  if (b.networkInputArgs) in.ffmpegArgs = b.networkInputArgs(address, s, false);
  in.hasAudio = in.hasSource = in.playing = true;
}

}  // namespace

void addStreams(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"srt"}, .addTabs = {"srt"}, .read = readSrt, .sections = {.iso = true, .replay = true}});
  // Never stored (a stored "stream" has no source): the record of a network stream.
  rows.push_back({.kinds = {"stream"},
                  .madeElsewhere = "the reading of a stored \"url\" that names no media file, or of an \"srt\"",
                  .card = {.icon = 17}});
}

}  // namespace tavonel::kinds
