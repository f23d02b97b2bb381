// tavonel-decklink: card playout and capture outside the main program, and three card-free test modes.
// One command a run; one JSON object a line on standard output; "quit" on standard input (or its end)
// stops a run or a capture.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "decklink/card_capture.h"
#include "decklink/card_playout.h"
#include "decklink/playout_frames.h"
#include "decklink/playout_section.h"
#include "decklink/session.h"
#include "sys/capture_pipes.h"
#include "sys/clock.h"

using nlohmann::json;
using namespace tavonel::platform;
using namespace tavonel::platform::dl;

namespace {

// Turns one command line into one run and its result into JSON lines and an exit code. main()
// pairs up the options and hands them to the card listings, to a playout or capture run, or to a
// test that exercises the pipes or the shared memory on its own. Events of a card run pass through
// the sink of Lines, which rewords some errors, prints the rest and remembers a failure for the
// exit code. stopRequested is the one flag shared by the run, the sink and the thread that reads
// standard input; once set it is not cleared, so a process is good for a single run.
std::atomic<bool> stopRequested{false};
// Held over the text, its newline and the flush together, so lines printed from different threads
// cannot mix.
std::mutex outputLock;

void printLine(const std::string& text) {
  std::lock_guard lock(outputLock);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output is block buffered when it is a pipe; without the flush a reader would get
  // events late, in bursts.
  std::fflush(stdout);
}

// Returns the text with its quotes. Bytes from 0x20 up, UTF-8 sequences included, pass through
// unchanged. The loop variable is unsigned for that reason: as a signed char, 0xC3 would be
// negative and fall into the control character branch.
std::string jsonEscape(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += char(c);
  }
  return out + "\"";
}

// The fixed order of keys on the helper's lines; keys not named here follow in their own order.
const std::vector<std::string>& keyOrder() {
  static const std::vector<std::string> order = {
      "event", "ok", "code", "error", "gen", "index", "id", "keying", "external", "internal", "device",
      "formatDetection", "name", "model", "devices", "inputs", "modes", "mode", "width", "height", "fpsN", "fpsD",
      "interlaced", "fieldOrder", "pixelFormat", "videoPipe", "audioPipe", "audio", "channels", "reference",
      "referenceMode", "temperature", "sent", "late", "dropped", "repeated", "skipped", "bufferedFrames",
      "bufferedAudioMs", "soundLagMs", "receiving", "frames", "noSignal", "videoDropped", "audioDropped",
      "videoConnected", "audioConnected", "signal", "present", "message"};
  return order;
}

// Replaces dump() for objects because nlohmann's json keeps its keys sorted by name.
// {"zeta":1,"ok":true,"event":"x"} comes out as {"event":"x","ok":true,"zeta":1}: first the keys
// found in keyOrder(), then the others. Arrays and objects recurse; numbers, booleans and null
// have no order to keep and use dump().
std::string write(const json& v) {
  if (v.is_string()) return jsonEscape(v.get<std::string>());
  if (v.is_array()) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + write(v[i]);
    return out + "]";
  }
  if (v.is_object()) {
    std::vector<std::string> keys;
    for (const std::string& k : keyOrder())
      if (v.contains(k)) keys.push_back(k);
    // Skips what the first loop has already collected, so a key is written once.
    for (auto it = v.begin(); it != v.end(); ++it)
      if (std::find(keyOrder().begin(), keyOrder().end(), it.key()) == keyOrder().end()) keys.push_back(it.key());
    std::string out = "{";
    for (size_t i = 0; i < keys.size(); ++i) out += (i ? "," : "") + jsonEscape(keys[i]) + ":" + write(v[keys[i]]);
    return out + "}";
  }
  return v.dump();
}

// The helper's lines carry no driver version and no per-card channel count.
json helperForm(json v) {
  // Works on its own copy, so the caller's event stays whole. The recursion reaches objects inside
  // arrays as well, such as the entries of a device list.
  if (v.is_object()) {
    v.erase("driver");
    v.erase("maxAudioChannels");
    for (auto& [k, item] : v.items()) item = helperForm(item);
  } else if (v.is_array()) {
    for (auto& item : v) item = helperForm(item);
  }
  return v;
}

void errorLine(const std::string& code, const std::string& sentence) {
  printLine("{\"event\":\"error\",\"ok\":false,\"code\":" + jsonEscape(code) + ",\"error\":" + jsonEscape(sentence) + "}");
}

// Blocks in fgets, so it needs its own thread. Only the first four characters count, which lets
// "quit\r\n" match too. When the parent process dies its end of the pipe closes, fgets returns
// null and the run stops as if told to.
void watchStdinForQuit() {
  char buf[256];
  while (std::fgets(buf, sizeof buf, stdin))
    if (std::strncmp(buf, "quit", 4) == 0) break;
  stopRequested.exchange(true);
}

struct Options {
  std::vector<std::pair<std::string, std::string>> pairs;
  Options(int argc, char** argv) {
    // Starts after the program name and the command. A last name with no value after it is
    // dropped: "run --device 1 --mode" yields only the device pair.
    for (int i = 2; i + 1 < argc; i += 2) pairs.push_back({argv[i], argv[i + 1]});
  }
  // The last of repeated names wins. The pointer leads into `pairs`, so it holds only as long as
  // this object does; null means the option was not given.
  const std::string* find(const char* name) const {
    const std::string* found = nullptr;
    for (const auto& [k, v] : pairs)
      if (k == name) found = &v;
    return found;
  }
  // The fallback stands in for a missing option only. A value that is not a number becomes 0
  // through atoi, so callers check the range themselves.
  int integer(const char* name, int fallback) const {
    const std::string* v = find(name);
    return v ? std::atoi(v->c_str()) : fallback;
  }
  std::string text(const char* name, const std::string& fallback) const {
    const std::string* v = find(name);
    return v ? *v : fallback;
  }
};

// A run or capture: events become lines; "started" begins the quit watcher; an error line gives 2.
// The error line is the last: a capture that lost its pipes or could not follow its signal would go on
// with nobody fed (the main program ends such a capture too), so the command stops there.
struct Lines {
  std::atomic<bool> failed{false};
  // The returned function keeps `this`, so the Lines object must outlive the run that calls it;
  // main() holds it on the stack until the run has returned.
  EventSink sink() {
    return [this](const json& e) {
      // Events that still arrive while the run winds down, "stopped" among them, are swallowed
      // here.
      if (failed.load()) return;
      const std::string name = e.value("event", "");
      if (name == "error") {
        failed = true;
        stopRequested.exchange(true);
        std::string code = e.value("code", ""), sentence = e.value("error", "");
        if (code == "E_VERSION")
          sentence = "Tavonel and its External output helper are from different versions. Reinstall Tavonel (or rebuild "
                     "decklink and the engine together).";
        if (code == "E_DRIVER_OLD" || code == "E_NO_DRIVER") code = "E_NO_DRIVER", sentence = "Blackmagic Desktop Video is not installed.";
        // The helper's pipes go to whichever Tavonel reads them, not to the engine of this process.
        static const std::string engine = "Could not create the pipes to the engine";
        // Tests for a prefix and swaps only that part, so whatever detail follows it in the
        // sentence is kept.
        if (code == "E_PIPE" && sentence.rfind(engine, 0) == 0)
          sentence = "Could not create the pipes to Tavonel" + sentence.substr(engine.size());
        errorLine(code, sentence);
        return;
      }
      printLine(write(helperForm(e)));
      // The watcher starts after the line is out. A "quit" sent earlier waits in the pipe and is
      // read now, and if standard input is already closed the run stops right after starting.
      if (name == "started") std::thread(watchStdinForQuit).detach();
    };
  }
};

bool badSize(int w, int h) { return w <= 0 || h <= 0 || w > 4096 || h > 2160; }

// Feeds a pair of capture pipes with a moving grey ramp and a tone, paced like a live source.
// Returns 2 when the size or the pipes fail, otherwise 0. `fps` must be at least 1, since it is a
// divisor below; main() sees to that.
int runCaptureTest(int width, int height, int fps, int seconds, const std::string& base) {
  if (badSize(width, height)) {
    errorLine("E_ARGS", "Bad size.");
    return 2;
  }
  sys::CapturePipe video, audio;
  const std::string vName = base + "-v1", aName = base + "-a1";
  bool ok = video.open(vName, 3, size_t(width) * height * 4);
  const int videoErrno = errno;
  // Audio is not tried when video failed, so errno still belongs to the video pipe in that case.
  ok = ok && audio.open(aName, 200, 1048576);
  if (!ok) {
    errorLine("E_PIPE", "Could not create the pipes (error " + std::to_string(errno ? errno : videoErrno) + ").");
    video.close(), audio.close();
    return 2;
  }
  // Printed before the first picture, because this line tells the reader the pipe names and the
  // picture layout.
  printLine("{\"event\":\"format\",\"gen\":1,\"mode\":\"test\",\"width\":" + std::to_string(width) +
            ",\"height\":" + std::to_string(height) + ",\"fpsN\":" + std::to_string(fps) +
            ",\"fpsD\":1,\"interlaced\":false,\"fieldOrder\":\"progressive\",\"pixelFormat\":\"uyvy422\",\"videoPipe\":" +
            jsonEscape(vName) + ",\"audioPipe\":" + jsonEscape(aName) + "}");
  std::string picture(size_t(width) * height * 2, '\0');
  const int chunkFrames = 48000 / fps;
  // Four bytes a frame: two channels of 16 bits. At 25 pictures a second a chunk is 1920 frames,
  // 7680 bytes.
  std::string chunk(size_t(chunkFrames) * 4, '\0');
  double phase = 0;
  bool hadReader = false;
  const auto start = sys::realClock().now();
  for (int64_t i = 0; i < int64_t(fps) * seconds; ++i) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = reinterpret_cast<uint8_t*>(picture.data()) + size_t(y) * width * 2;
      for (int c = 0; c + 1 < width; c += 2) {
        // A ramp from 16 up to at most 234 that moves 8 pixels left with each picture. At width
        // 1280, column 0 is 16 in picture 0 and 640 * 219 / 1280 + 16 = 125 in picture 80. Both
        // pixels of a pair share the value, and chroma 128 keeps it grey.
        const uint8_t yv = uint8_t(((c + 8 * i) % width) * 219 / width + 16);
        row[c * 2] = 128, row[c * 2 + 1] = yv, row[c * 2 + 2] = 128, row[c * 2 + 3] = yv;
      }
    }
    video.push(picture);
    // Latches: sound begins once the video pipe has been seen connected and goes on even if that
    // reader leaves.
    hadReader = hadReader || video.connected();
    if (hadReader) {
      int16_t* s = reinterpret_cast<int16_t*>(chunk.data());
      for (int f = 0; f < chunkFrames; ++f) {
        const int16_t v = int16_t(std::trunc(std::sin(phase) * 8000));
        s[f * 2] = s[f * 2 + 1] = v;
        // A full turn takes 48 frames, which is 1000 Hz at 48000. The phase runs on from chunk to
        // chunk, so the tone has no jump at their borders.
        phase += 0.1308996938995746;
      }
      audio.push(chunk);
    }
    // Each deadline is counted from the start, so neither the drawing time nor the rounding adds
    // up: at 30 a second they fall at 33, 66 and 100 ms.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (i + 1) / fps));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t vd = video.discarded(), ad = audio.discarded();
  video.close();
  audio.close();
  printLine("{\"event\":\"stopped\",\"videoDropped\":" + std::to_string(vd) + ",\"audioDropped\":" + std::to_string(ad) + "}");
  return 0;
}

// Plays the shared section at a steady tick without a card and reports which picture number was
// shown at each tick, so the order, repeats and skips of PlayoutPicture can be checked.
int runShmOrder(int width, int height, int interval, int ticks, const std::string& name) {
  if (badSize(width, height)) {
    errorLine("E_ARGS", "Bad size.");
    return 2;
  }
  auto opened = PlayoutReader::open(name);
  if (!opened) {
    errorLine("E_SHM", "Could not open the shared memory.");
    return 2;
  }
  PlayoutReader& section = **opened;
  section.store(kHeadWidth, uint32_t(width));
  section.store(kHeadHeight, uint32_t(height));
  PlayoutPicture player(width, height, true, height > 576, false);
  std::vector<uint8_t> frame(size_t(width) * height * 4);
  std::string played;
  const auto start = sys::realClock().now();
  for (int i = 0; i < ticks; ++i) {
    section.beat(tickNow());
    const auto due = start + std::chrono::microseconds(int64_t(i + 1) * interval * 1000);
    // Sleeps in 1 ms steps while more than 2 ms remain, then yields, because a sleep may overrun
    // and would shift the moment the picture is chosen.
    while (true) {
      const auto left = due - sys::realClock().now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      if (left > std::chrono::milliseconds(2)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      else std::this_thread::yield();
    }
    player.fill(section, tickNow(), frame.data(), width * 4);
    // 0 marks a tick without a picture. A held picture shows its number again: 5,6,6,7 has one
    // repeat, and 7 followed by 9 counts one skipped.
    played += (i ? "," : "") + std::to_string(player.haveFrame() ? player.lastTaken() : 0);
  }
  opened->reset();  // the heartbeat goes to 0 as the reader leaves
  printLine("{\"event\":\"shm-order\",\"repeated\":" + std::to_string(player.repeated.load()) +
            ",\"skipped\":" + std::to_string(player.skipped.load()) + ",\"played\":[" + played + "]}");
  return 0;
}

std::string pixelSample(const std::vector<uint8_t>& p, int rowBytes, bool bgra, int x, int y) {
  // In UYVY four bytes hold two pixels, so x is rounded down to even: x = 5 reads from byte 8 of
  // the row, the pair of pixels 4 and 5. In BGRA the same x starts at byte 20. The four bytes are
  // reported in buffer order.
  const size_t at = size_t(y) * rowBytes + (bgra ? size_t(x) * 4 : size_t(x & ~1) * 2);
  return "[" + std::to_string(p[at]) + "," + std::to_string(p[at + 1]) + "," + std::to_string(p[at + 2]) + "," +
         std::to_string(p[at + 3]) + "]";
}

// Asks the section for pictures of one size and format, waits up to `waitMs` for the first, and
// prints samples of it with the header and the newest sound. Returns 0 with a picture, 1 when none
// came in time, 2 when it could not begin.
int runShmTest(int width, int height, bool bgra, int waitMs, const std::string& name) {
  // The width must be at least 2 because a UYVY pixel pair is the smallest unit written and
  // sampled.
  if (width < 2 || width > 4096 || height < 1 || height > 2160) {
    errorLine("E_ARGS", "Bad size.");
    return 2;
  }
  auto opened = PlayoutReader::open(name);
  if (!opened) {
    errorLine("E_SHM", "Could not open Tavonel's shared memory (" + opened.error + ").");
    return 2;
  }
  PlayoutReader& section = **opened;
  section.store(kHeadWidth, uint32_t(width));
  section.store(kHeadHeight, uint32_t(height));
  section.store(kHeadSoundWanted, 1);
  // 0 asks for four-byte pixels, which fill() converts; the other two ask for UYVY, which it
  // copies as it is. The choice between 1 and 2 uses the same 576 line limit as the player's `hd`
  // argument: 720 lines give 1, 576 give 2.
  section.store(kHeadWantedFormat, bgra ? 0 : height > 576 ? 1 : 2);
  PlayoutPicture player(width, height, bgra, height > 576, false);
  const int rowBytes = width * (bgra ? 4 : 2);
  std::vector<uint8_t> picture(size_t(rowBytes) * height);
  const uint32_t begin = tickNow();
  // The first try comes before any waiting, so a wait of 0 still gets one chance. Without a
  // picture fill() paints black, so the samples below are defined after a timeout too.
  player.fill(section, tickNow(), picture.data(), rowBytes);
  while (!player.haveFrame()) {
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (int64_t(uint32_t(tickNow() - begin)) >= waitMs) break;
    section.beat(tickNow());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    player.fill(section, tickNow(), picture.data(), rowBytes);
  }
  const bool ok = player.haveFrame();
  // The count is one past the newest frame. With a count of 0 the subtraction wraps, and the
  // remainder still keeps the index inside the ring.
  const uint32_t f = (section.load(kHeadSoundCount) - 1) % kSoundRingFrames;
  const int16_t* st = section.stereoRing() + size_t(f) * 2;
  const int16_t* ex = section.extraRing() + size_t(f) * 8;
  std::string aux;
  for (int c = 0; c < 8; ++c) aux += (c ? "," : "") + std::to_string(ex[c]);
  const uint8_t* magic = section.section().data();
  // strnlen stops at four bytes, as the section's first bytes need not end in a zero.
  std::string line = "{\"event\":\"shm-test\",\"ok\":" + std::string(ok ? "true" : "false") + ",\"magic\":" +
                     jsonEscape(std::string(reinterpret_cast<const char*>(magic), strnlen(reinterpret_cast<const char*>(magic), 4))) +
                     ",\"version\":" + std::to_string(section.load(kHeadVersion)) +
                     ",\"seq\":" + std::to_string(ok ? player.lastTaken() : 0) + ",\"live\":" +
                     std::to_string(section.load(kHeadLive)) + ",\"width\":" + std::to_string(width) +
                     ",\"height\":" + std::to_string(height) + ",\"pixelFormat\":\"" + (bgra ? "BGRA" : "UYVY") +
                     "\",\"topLeft\":" + pixelSample(picture, rowBytes, bgra, 0, 0) +
                     ",\"center\":" + pixelSample(picture, rowBytes, bgra, width / 2, height / 2) +
                     ",\"bottomRight\":" + pixelSample(picture, rowBytes, bgra, width - 1, height - 1) +
                     ",\"audioWrite\":" + std::to_string(section.load(kHeadSoundCount)) +
                     ",\"audioRate\":" + std::to_string(section.load(kHeadSoundRate)) + ",\"lastSample\":[" +
                     std::to_string(st[0]) + "," + std::to_string(st[1]) + "],\"aux\":" +
                     std::to_string(section.load(kHeadExtraChannels)) + ",\"lastAux\":[" + aux + "]}";
  // Must follow the building of `line`: st, ex and magic point into the section that the reader
  // holds.
  opened->reset();
  printLine(line);
  return ok ? 0 : 1;
}

// Goes to standard error, so standard output carries nothing but JSON lines.
void usage() {
  std::fputs("usage: tavonel-decklink list | inputs | run --device N [--id ID] --mode MODE [--audio 0|1] [--shm NAME]\n"
             "       tavonel-decklink capture --device N [--id ID] [--mode MODE] [--audio 0|1] [--pipe NAME]\n"
             "       tavonel-decklink shm-test [--width W] [--height H] [--format uyvy|bgra] [--wait MS] [--shm NAME]\n",
             stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const Options o(argc, argv);
  if (command == "list" || command == "inputs") {
    std::shared_ptr<Driver> driver = loadDriver();
    json answer = command == "list" ? listDevices(driver.get()) : listInputs(driver.get());
    const std::string code = answer.value("code", "");
    if (!answer.value("ok", false) && (code == "E_DRIVER_OLD" || code == "E_NO_DRIVER")) {
      answer["code"] = "E_NO_DRIVER";
      answer["error"] = "Blackmagic Desktop Video is not installed.";
    }
    printLine(write(helperForm(answer)));
    // A listing exits with 0 even when it failed; the caller has to look at "ok" in the answer.
    return 0;
  }
  if (command == "run") {
    // parsePlayoutOptions() passes over the first element, so the program name fills that place
    // and the command word is left out.
    std::vector<std::string> args{"tavonel-decklink"};
    for (const auto& [k, v] : o.pairs) args.push_back(k), args.push_back(v);
    const PlayoutOptions options = parsePlayoutOptions(args);
    // 0 is the default in PlayoutOptions, so a missing mode ends here, before the driver is
    // loaded.
    if (options.mode == 0) {
      errorLine("E_ARGS", "No video format given.");
      return 1;
    }
    // The run gets a bare pointer; this shared_ptr keeps the driver open until it has returned.
    std::shared_ptr<Driver> driver = loadDriver();
    Lines lines;
    runPlayout(driver.get(), options, lines.sink(), stopRequested);
    return lines.failed ? 2 : 0;
  }
  if (command == "capture") {
    const std::string* id = o.find("--id");
    const std::string* mode = o.find("--mode");
    const std::string* audio = o.find("--audio");
    std::shared_ptr<Driver> driver = loadDriver();
    Lines lines;
    // Without --mode 0 is passed. Sound is on unless --audio is exactly "0".
    runCapture(driver.get(), o.integer("--device", 0), id ? std::atoll(id->c_str()) : 0,
               mode ? uint32_t(std::strtoul(mode->c_str(), nullptr, 10)) : 0, !audio || *audio != "0",
               o.text("--pipe", sys::capturePipeBase(sys::PipeProducer::Card, "decklink-in")), lines.sink(),
               stopRequested);
    return lines.failed ? 2 : 0;
  }
  if (command == "capture-test") {
    int fps = o.integer("--fps", 25);
    if (fps < 1) fps = 25;
    return runCaptureTest(o.integer("--width", 1280), o.integer("--height", 720), fps, o.integer("--seconds", 3),
                          o.text("--pipe", sys::capturePipeBase(sys::PipeProducer::Card, "decklink-test")));
  }
  if (command == "shm-order") {
    int interval = o.integer("--interval", 40);
    // A shorter interval is replaced by the default, not raised to the limit: 4 becomes 40.
    if (interval < 5) interval = 40;
    return runShmOrder(o.integer("--width", 64), o.integer("--height", 36), interval, o.integer("--ticks", 50),
                       o.text("--shm", protocol::kDeckLinkSectionName));
  }
  if (command == "shm-test") {
    // Any format other than "bgra" is taken as UYVY.
    return runShmTest(o.integer("--width", 1920), o.integer("--height", 1080), o.text("--format", "uyvy") == "bgra",
                      o.integer("--wait", 3000), o.text("--shm", protocol::kDeckLinkSectionName));
  }
  usage();
  return 1;
}
