#include "main/engine_main.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/command.h"
#include "main/engine.h"
#include "core/events.h"
#include "gles/gles_compositor.h"
#include "main/handlers.h"
#include "main/wiring.h"
#include "sources/decode_selftest.h"
#include "sys/section.h"
#include "sys/clock.h"
#include "sys/texture.h"
#include "sys/lines.h"
#include "sys/priority.h"
#include "sys/process.h"

namespace engine {

namespace main {

uint32_t arg_u32(const std::vector<std::string>& args, std::string_view name, uint32_t fallback) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != name) continue;
    std::string_view v = args[i + 1];
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return fallback;
    uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return fallback;
      n = n * 10 + static_cast<uint64_t>(c - '0');
      if (n > 0xFFFFFFFFull) return fallback;
    }
    return static_cast<uint32_t>(n);
  }
  return fallback;
}

}  // namespace main

EngineParams parse_engine_params(const std::vector<std::string>& args, long pid) {
  EngineParams p;
  p.width = main::arg_u32(args, "--width", 1920);
  p.height = main::arg_u32(args, "--height", 1080);
  p.slots = std::clamp<uint32_t>(main::arg_u32(args, "--slots", 3), 2, 8);
  // A rate of 0 would leave the audio ring without frames and every ring index dividing by zero;
  // it is taken as a malformed value and gets the default.
  p.audio_rate = main::arg_u32(args, "--audio-rate", 48000);
  if (p.audio_rate == 0) p.audio_rate = 48000;
  p.audio_channels = std::clamp<uint32_t>(main::arg_u32(args, "--audio-channels", 2), 1, 8);
  uint64_t capacity = 2ull * p.audio_rate;
  p.audio_capacity = capacity > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(capacity);
  p.base_name = "tavn-" + std::to_string(pid);
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--shm") {
      p.base_name = args[i + 1];
      break;
    }
  }
  return p;
}

int clear_stale_sections(const EngineParams& params, long pid) {
  if (params.base_name != "tavn-" + std::to_string(pid)) return 0;
  return sys::unlinkSectionFamily(params.base_name);
}

bool is_blank_line(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) { cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); n = 2; }
    else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else return false;
    bool ws = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
              (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
              cp == 0x3000;
    if (!ws) return false;
    i += n;
  }
  return true;
}

namespace {

// The longest command line the engine takes. The largest command the main program writes is a
// "portrait_caption" of 4096 x 4096 RGBA pixels: 89,478,488 bytes of base64 and a few more of JSON.
// A longer line is no command: it is refused as it streams in instead of piling up in memory.
constexpr size_t kMaxCommandLine = size_t(128) << 20;

// When the main program ends without a word (a crash, a kill), the names this engine made in /dev/shm
// (well over 100 MB) go at once, before the engine ends.
void release_names_when_parent_goes(const std::string& base_name) {
  sys::releaseWhenParentGoes(
      [base_name] {
        sys::unlinkSectionFamily(base_name);
        for (const char* feed : {"tavonel-ndi-", "tavonel-call-"}) sys::unlinkSectionFamily(feed + std::to_string(getpid()));
        sys::unlinkOwnSharedTextures();
      },
      std::chrono::seconds(3));
}

void dispatch(Engine& e, Command& cmd) {
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (!std::is_same_v<C, Quit> && !kUnserved<C>) handle(e, c);
      },
      cmd);
}

// Every worker that holds an event sender is told to stop and waited for before the writer, so the
// writer can end once the loop lets go of its own sender; the events they queued are still written.
// All waits share one deadline: a stuck worker, or a main program that no longer reads our output,
// must not keep the engine from leaving.
void shutdown(Engine& e, EventWriter& writer) {
  auto deadline = sys::realClock().now() + std::chrono::milliseconds(900);
  for (auto& s : e.stop_steps)
    if (s.signal) s.signal();
  for (auto it = e.stop_steps.rbegin(); it != e.stop_steps.rend(); ++it)
    if (it->join && !it->join(deadline)) std::fprintf(stderr, "engine: %s did not stop in time\n", it->name.c_str());
  // The plug-in host holds an event sender of its own.
  e.plugins.reset();
  e.events.reset();
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - sys::realClock().now());
  writer.join(std::max(left, std::chrono::milliseconds(100)));
  e.sections = {};
}

}  // namespace

int engine_main(const std::vector<std::string>& args) {
  sys::ignoreSigpipe();

  auto has = [&](std::string_view a) {
    for (auto& x : args)
      if (x == a) return true;
    return false;
  };
  if (has("--version")) {
    std::fputs("tavonel-engine 0.1.0\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--selftest-decode")
      return sources::decode_selftest_run(std::vector<std::string>(args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end()));
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--selftest-gpu") return gles::probe_adapter(args[i + 1]);

  Engine e;
  e.params = parse_engine_params(args, static_cast<long>(getpid()));
  release_names_when_parent_goes(e.params.base_name);
  // The engine is Program's: it starts where the main program started it and stays there, and what of it
  // may wait gives way by skipping work (the previews) rather than by a level of its own.
  sys::startPriorities(sys::Priority::Program);
  e.previews_base = e.params.base_name + "-pv";
  // Left in place, such names would keep this engine from starting.
  clear_stale_sections(e.params, static_cast<long>(getpid()));

  auto [tx, rx] = sys::makeChannel<Event>();
  EventWriter writer(std::move(rx), 1);
  e.events = tx;
  tx.reset();

  auto sections = create_start_sections(e.params);
  if (!sections) {
    e.events.send(ev_error(sections.error));
    e.events.reset();
    writer.join(std::chrono::seconds(5));
    return 2;
  }
  e.sections = *sections;
  setup_outputs(e);
  ReadyInfo r;
  r.shm = e.params.base_name;
  r.os_name = e.sections.engine->osName();
  r.bytes = e.sections.engine->size();
  r.width = e.params.width;
  r.height = e.params.height;
  r.slots = e.params.slots;
  r.audio_rate = e.params.audio_rate;
  r.audio_channels = e.params.audio_channels;
  r.audio_capacity = e.params.audio_capacity;
  r.feeds_os_name = e.sections.feeds->osName();
  r.feeds_bytes = e.sections.feeds->size();
  r.audio_os_name = e.sections.audio_out->osName();
  r.audio_bytes = e.sections.audio_out->size();
  e.events.send(ev_ready(r));
  start_compositor(e);
  start_sources(e);
  start_sound(e);
  setup_previews(e);

  // The command loop.
  sys::LineReader in(0, kMaxCommandLine);
  std::string line;
  for (;;) {
    const sys::LineReader::Status status = in.next(line);
    // Bytes that cannot be a command are the writer's fault, not a reason to stop the show: they are
    // answered like any other line that does not read.
    if (status == sys::LineReader::Status::NotUtf8) {
      e.events.send(ev_error("bad command: the line is not valid UTF-8"));
      continue;
    }
    if (status == sys::LineReader::Status::TooLong) {
      e.events.send(ev_error("bad command: the line is longer than " + std::to_string(kMaxCommandLine) + " bytes"));
      continue;
    }
    if (status != sys::LineReader::Status::Line) break;  // end of input or a read failure
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_blank_line(line)) continue;
    ReadResult rr = read_command(line);
    if (!rr.command) {
      e.events.send(ev_error("bad command: " + rr.reason));
      continue;
    }
    if (std::holds_alternative<Quit>(*rr.command)) break;
    dispatch(e, *rr.command);
  }

  shutdown(e, writer);
  return 0;
}

}  // namespace engine
