/*
 * Takes the encode arguments of the recording settings and replaces their output part with a
 * single tee output. Each destination becomes one slave, with muxer options chosen by its preset's
 * kind and an escaped address, and the slaves are joined by bare "|" signs.
 */
#include "app/services/streaming/stream_args.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"
#include "app/services/streaming/addresses.h"
#include "app/services/streaming/presets.h"

namespace tavonel::streaming {

using json = nlohmann::json;

std::string teeEscape(const std::string& address) {
  std::string out;
  for (char c : address) {
    if (c == '|' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string buildTeeOutputSpec(const json& d) {
  std::string address = jsonStr(d, "relayUrl");
  if (address.empty()) address = destinationOutputUrl(d);
  const std::string escaped = teeEscape(address);
  const PlatformPreset& preset = presetOf(d);
  // dump_extra puts the codec headers back into the packets, because +global_header below takes
  // them out and MPEG-TS has no file header to carry them.
  if (preset.kind == "srt") return "[f=mpegts:bsfs/v=dump_extra:onfail=ignore]" + escaped;
  if (preset.kind == "ts") {
    std::string o = "[f=";
    o += preset.transport == "rtp" ? "rtp_mpegts" : "mpegts";
    o += ":bsfs/v=dump_extra";
    // Numbers beyond what the muxer's fields hold are sent as their largest.
    const double muxrate = std::min(jsonNumOrString(d, "muxrate"), 1e6);
    // Mbit/s become bit/s, so 2.5 gives 2500000; zero or unreadable text leaves the option out.
    if (muxrate > 0) o += ":muxrate=" + std::to_string(static_cast<long long>(std::llround(muxrate * 1000000)));
    // Cut and limited before the cast, so 0.5 counts as unset and a huge number still fits an int.
    const double service = std::min(std::trunc(jsonNumOrString(d, "tsServiceId")), 65535.0);
    if (service > 0) o += ":mpegts_service_id=" + std::to_string(static_cast<int>(service));
    return o + ":onfail=ignore]" + escaped;
  }
  return "[f=flv:flvflags=no_duration_filesize:onfail=ignore]" + escaped;
}

recording::EncodeArgs buildStreamOutputArgs(const json& settings, const json& destinations, int32_t fpsNum,
                                            int32_t fpsDen, const std::string& adapterName) {
  recording::EncodeArgs args = recording::buildEncodeArgs(settings, fpsNum, fpsDen, adapterName);
  args.output.clear();
  std::string spec;
  if (destinations.is_array()) {
    for (const json& d : destinations) {
      // Metadata belongs to the whole output, so the first transport-stream destination with a
      // non-blank service name decides it for all slaves.
      if (presetOf(d).kind != "ts") continue;
      const std::string service = trimSpace(jsonStr(d, "tsService"));
      if (service.empty()) continue;
      std::string provider = trimSpace(jsonStr(d, "tsProvider"));
      if (provider.empty()) provider = "Tavonel";
      args.output.insert(args.output.end(),
                         {"-metadata", "service_name=" + service, "-metadata", "service_provider=" + provider});
      break;
    }
    for (size_t i = 0; i < destinations.size(); ++i) spec += (i ? "|" : "") + buildTeeOutputSpec(destinations[i]);
  }
  args.output.insert(args.output.end(), {"-flags", "+global_header", "-f", "tee", spec});
  return args;
}

}  // namespace tavonel::streaming
