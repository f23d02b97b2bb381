/*
 * Gives a direct output the queue its encoded packets arrive in, sharing one encode among outputs
 * that want the same picture. The request is turned into a size, rate, source kind and settings
 * key, and the hub registry is asked for a running encode that matches. When there is none, an
 * encoder is opened, a hub is filled in around it, and a thread that owns the encoder and the
 * picture source is started and registered under the route's key. Failures come back as a result
 * with a message.
 */
#include "output/direct_route.h"

#include <algorithm>
#include <cctype>

#include "compositor/compositor.h"
#include "output/encode_thread.h"
#include "output/route.h"
#include "sys/process.h"

namespace engine::output {

// The first "-b:v" that has a value decides: "+2500k" loses its sign and suffix and gives 2500 *
// 1000 = 2500000. Anything but digits before the suffix, as in "2.5M", gives the default, as do an
// empty number and one beyond 64 bits.
uint64_t encode_bitrate(const std::vector<std::string>& encode) {
  constexpr uint64_t kDefault = 6000000;
  for (size_t i = 0; i + 1 < encode.size(); ++i) {
    if (encode[i] != "-b:v") continue;
    std::string s = encode[i + 1];
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    uint64_t mul = 1;
    if (!s.empty()) {
      char last = static_cast<char>(std::tolower(static_cast<unsigned char>(s.back())));
      if (last == 'k') mul = 1000;
      else if (last == 'm') mul = 1000000;
      else if (last == 'g') mul = 1000000000;
      if (mul != 1) s.pop_back();
    }
    if (s.empty()) return kDefault;
    // The check after each digit keeps this within 64 bits, so neither the next step nor the
    // suffix multiplication can overflow 128 bits.
    unsigned __int128 v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return kDefault;
      v = v * 10 + static_cast<unsigned>(c - '0');
      if (v > UINT64_MAX) return kDefault;
    }
    v *= mul;
    return v > UINT64_MAX ? kDefault : static_cast<uint64_t>(v);
  }
  return kDefault;
}

// Clamping comes before clearing the low bit; both limits are even, so the result stays within 16
// to 4096. A width of 1081 becomes 1080, and a missing side takes its fallback.
std::pair<uint32_t, uint32_t> portrait_size(std::optional<uint32_t> width, std::optional<uint32_t> height) {
  auto side = [](std::optional<uint32_t> v, uint32_t fallback) { return std::clamp<uint32_t>(v.value_or(fallback), 16, 4096) & ~1u; };
  return {side(width, 1080), side(height, 1920)};
}

namespace {

const char* encoderTitle(const std::string& codec) {
  if (codec == "h264_mf") return "Media Foundation";
  if (codec == "h264_nvenc") return "NVIDIA NVENC";
  if (codec == "h264_amf") return "AMD AMF";
  if (codec == "h264_qsv") return "Intel Quick Sync";
  if (codec == "h264_vaapi") return "VA-API";
  if (codec == "libx264") return "software encoder";
  return "GPU encoder";
}

}  // namespace

sys::Result<std::shared_ptr<encode_hub::PacketQueue>> join_direct(const StartParams& p, const Context& ctx,
                                                                  const SourceRoute& route) {
  using R = sys::Result<std::shared_ptr<encode_hub::PacketQueue>>;
  const EventSender& ev = ctx.events;
  // The route must carry a kind: one made for a plain source id has none, and reading it here
  // would be undefined.
  const auto kind = static_cast<encode_hub::SourceKind>(*route.kind);
  const bool fromFeed = kind != encode_hub::SourceKind::FrameRing;
  if (fromFeed && !(ctx.compositor && ctx.feed && compositor::wait_for_compositor(*ctx.compositor, 5.0)))
    return R::fail("the engine compositor is not Direct3D 11");

  const uint64_t bitrate = encode_bitrate(p.encode);
  const EncodeSettings settings = encode_settings(p.encode);
  const bool portrait = kind == encode_hub::SourceKind::Portrait;
  const auto [w, h] = portrait ? portrait_size(p.width, p.height) : std::pair<uint32_t, uint32_t>{ctx.params.width, ctx.params.height};
  auto queue = std::make_shared<encode_hub::PacketQueue>();
  encode_hub::Subscriber sub{queue, p.id};
  encode_hub::Match m{w, h, p.fps_num, p.fps_den, kind, settings.share_key()};
  const encode_hub::Joined joined = encode_hub::join(route.hub_key, m, sub);
  // Another output encodes this picture with other settings: this one encodes on its own rather than
  // end that one's encode.
  if (joined.busy) return R::fail("the running shared encode of this picture uses other encoder settings");
  // A different bitrate does not prevent sharing: the running encode keeps its own, and the log
  // line gives both figures.
  if (const auto& hub = joined.hub) {
    std::string suffix;
    if (hub->bitrate != bitrate)
      suffix = " at its " + std::to_string(hub->bitrate / 1000) + " kb/s (asked for " + std::to_string(bitrate / 1000) +
               " kb/s)";
    ev.send(ev_log(p.id, "engine: sharing the running encode" + suffix));
    return R::ok(queue);
  }

  // Opened at Program's level and by the encoder's name: a software encoder starts its pool of threads here.
  std::optional<sys::Result<std::unique_ptr<H264Encoder>>> opened;
  // The result is read right after this call, so the callback must have filled it by then.
  sys::runAt(
      sys::Priority::Program,
      [&] {
        if (settings.software())
          opened.emplace(H264Encoder::make_x264(w, h, w, h, p.fps_num, p.fps_den, bitrate, x264_options(settings, 0)));
        else
          opened.emplace(open_encoder(w, h, p.fps_num, p.fps_den, bitrate));
      },
      "encode");
  auto& enc = *opened;
  if (!enc) {
    if (encode_hub::any_registered())
      return R::fail("the GPU encoder could not open a second session alongside the running one (" + enc.error + ")");
    return R::fail(enc.error);
  }
  const std::string codec = (*enc)->name();
  ev.send(ev_log(p.id, std::string("engine: encoding with ") + encoderTitle(codec) + " (" + codec + ")"));
  // The hub and the picture source keep the requested size even when the encoder's differs.
  if ((*enc)->encode_width() != w || (*enc)->encode_height() != h)
    ev.send(ev_log(p.id, "engine: this GPU cannot encode " + std::to_string(w) + "x" + std::to_string(h) +
                             "; drawing at full size and encoding " + std::to_string((*enc)->encode_width()) + "x" +
                             std::to_string((*enc)->encode_height())));

  // The hub is filled in, first subscriber included, before the thread starts, since the thread
  // shares it from then on.
  auto hub = std::make_shared<encode_hub::Hub>();
  hub->subscribers.push_back(sub);
  hub->asked_width = w;
  hub->asked_height = h;
  hub->bitrate = bitrate;
  hub->width = w;
  hub->height = h;
  hub->fps_num = p.fps_num;
  hub->fps_den = p.fps_den;
  hub->kind = kind;
  hub->settings = m.settings;
  RouteInputs in{ctx.main, ctx.params, ctx.feed, ctx.compositor, ctx.sources};
  std::unique_ptr<PictureRoute> pictures =
      kind == encode_hub::SourceKind::FrameRing ? from_section(in, false)
      : portrait                                ? from_portrait(in, w, h)
                                                : from_feed(in, kind == encode_hub::SourceKind::Clean);
  hub->start = sys::realClock().now();
  // The encoder and picture source move into the thread's job and must not be used here
  // afterwards. The thread itself is handed to the registry, because destroying it here while
  // joinable would end the process.
  std::thread t(encode_thread, EncodeThreadJob{ev, p.id, hub, std::move(*enc), std::move(pictures), settings, ctx.feed});
  encode_hub::add(route.hub_key, hub, std::move(t));
  return R::ok(queue);
}

}  // namespace engine::output
