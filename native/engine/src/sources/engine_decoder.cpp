#include "sources/engine_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "raster/device.h"

namespace engine::sources {

ReaderEnv reader_env() {
  ReaderEnv env;
  if (const char* v = std::getenv("TAVONEL_ENGINE_GPU_DECODE")) env.gpu_decode = v;
  if (const char* v = std::getenv("TAVONEL_ENGINE_LIVE_DECODE")) env.live_decode = v;
  return env;
}

std::optional<GpuDecodeRequest> plan_gpu_decode(const SourceParams& p, const ReaderEnv& env) {
  if (env.gpu_decode && *env.gpu_decode == "0") return std::nullopt;
  if (p.alpha || p.audio_only) return std::nullopt;
  const auto& a = p.input;
  size_t iat = a.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "-i") {
      iat = i;
      break;
    }
  }
  if (iat + 1 >= a.size()) return std::nullopt;
  GpuDecodeRequest r;
  r.input = a[iat + 1];
  if (std::find(a.begin(), a.end(), "-re") != a.end()) {
    // Local files come as "file:" and the absolute path.
    std::string path = r.input.rfind("file:", 0) == 0 ? r.input.substr(5) : r.input;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto value_of = [&](std::string_view opt) -> std::optional<std::string> {
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == opt) return i + 1 < a.size() ? std::optional<std::string>(a[i + 1]) : std::nullopt;
      return std::nullopt;
    };
    if (auto v = value_of("-itsscale")) {
      auto d = read_number(*v);
      if (d && *d > 0) r.speed = std::clamp(1.0 / *d, 0.05, 1.0);
    }
    if (auto v = value_of("-ss")) r.start = read_number(*v).value_or(0);
    r.loop = value_of("-stream_loop").has_value();
    return r;
  }
  r.live = true;
  static const char* const kSkipped[] = {"-f",     "-i",       "-re",          "-ss",
                                         "-flags", "-hwaccel", "-itsscale",    "-stream_loop",
                                         "-thread_queue_size"};
  for (size_t i = 0; i < iat;) {
    const std::string& opt = a[i];
    if (!opt.empty() && opt[0] == '-' && i + 1 < iat) {
      bool skip = std::find(std::begin(kSkipped), std::end(kSkipped), opt) != std::end(kSkipped);
      if (!skip) r.options.emplace_back(opt.substr(1), a[i + 1]);
      i += 2;
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i + 1 < iat; ++i) {
    if (a[i] == "-f") {
      r.format = a[i + 1];
      break;
    }
  }
  if (env.live_decode && *env.live_decode == "0") return std::nullopt;
  return r;
}

sys::Result<Source> open_engine_decoder(const SourceParams&) {
  // The decoder needs the shared device first; past it, the decoder itself is what this engine lacks.
  const auto& dev = raster::shared();
  if (!dev.device) return sys::Result<Source>::fail(dev.error);
  return sys::Result<Source>::fail("GPU decoding is not available in this engine");
}

}  // namespace engine::sources
