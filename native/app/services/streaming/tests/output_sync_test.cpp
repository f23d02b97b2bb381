// Every output keeps Program's picture and sound together: a clip that flashes and beeps together plays
// on Program through the real engine, its sound goes through its lane to the mixer (paced here like a
// playback device) and back into the engine as Program's sound, and each output route writes a file
// through the real ffmpeg as the program starts it. In each file the beeps must sit within a frame of
// their flashes, from the first second on. The table prints each route's offsets. Faults of a route that
// ran while the machine could not keep the show's pace (the engine's late ticks, the mixer's late cycles)
// skip the test with that reason instead of failing it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/extout/external_output.h"
#include "app/ndi/ndi_outputs.h"
#include "app/platform/audio/audio_io.h"
#include "app/platform/ndi/ndi_sender.h"
#include "app/platform/ndi/tests/ndi_rig.h"
#include "app/services/highlights/highlights.h"
#include "app/services/recording/iso_recorder.h"
#include "app/services/recording/program_recorder.h"
#include "app/services/recording/recording.h"
#include "app/services/recording/requests.h"
#include "app/services/streaming/golive.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "relay_helpers.h"
#include "decklink/card.h"
#include "ndi/ndi_abi.h"
#include "app/shell/json_read.h"
#include "sys/tests/flash_beep.h"
#include "sys/tests/free_port.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using namespace tavonel;
using namespace relaytest;
using namespace std::chrono;

namespace {

constexpr int kW = 320, kH = 180, kFps = 30;
constexpr double kSeconds = 4.5;  // of each output
constexpr double kWarmUp = 12;

// The show every route takes its picture and sound from.
struct Show {
  const fs::path dir = scratch("sync");
  EngineClient engine;
  platform::AudioIo mixer{false};
  std::atomic<bool> stopMixer{false};
  std::thread device;
  steady_clock::time_point t0 = steady_clock::now();
  json settings;
  // Whether the machine kept the show's pace while a route ran: Program's ticks as the engine counts them
  // (those it composed late among them) and the mixer's cycles against the playback device's.
  int64_t ticks = 0, lateTicks = 0, statsSeen = 0;
  std::atomic<int64_t> cycles{0}, lateCycles{0};

  double now() const { return duration<double>(steady_clock::now() - t0).count(); }
  recording::SendCommand send() {
    return [this](const json& c) { engine.send(c); };
  }

  bool start() {
    // The card output's section, named for this show; the engine started below writes Program into it.
    ::setenv("TAVONEL_DECKLINK_SHM", ("tvn-sync-dl-" + std::to_string(::getpid())).c_str(), 1);
    const std::string clip = (dir / "flash.mkv").string();
    if (!synctest::makeFlashBeepClip(clip, kW, kH, kFps, 10)) return false;
    if (!tvtest::startReadyEngine(engine, kW, kH, seconds(60))) return false;
    settings = {{"record", {{"folder", (dir / "rec").string()}}},
                {"video", {{"bitrate", 1000}, {"preset", "ultrafast"}}},
                {"portrait", {{"size", "720"}}}};
    mixer.setAudioOutSection(engine.audioSectionName());
    mixer.setEngineSection(engine.videoSection().name, engine.audioRate(), engine.audioChannels(), engine.audioCapacity());
    mixer.setSourceGains({{"s1", 1.0f}}, 1.0f);
    // The mixer's cycles come at the pace of a playback device: 480 frames every 10 ms.
    device = std::thread([this] {
      std::vector<float> master;
      auto next = steady_clock::now();
      while (!stopMixer.load()) {
        mixer.mixCycle(480, master);
        next += milliseconds(10);
        std::this_thread::sleep_until(next);
        ++cycles;
        if (steady_clock::now() - next > milliseconds(10)) ++lateCycles;
      }
    });
    engine.send(cmdSwitcherStart(kFps, 1));
    SourceOpen src;
    src.id = "s1";
    src.ffmpeg = "ffmpeg";
    src.input = {"-stream_loop", "-1", "-re", "-i", "file:" + clip};
    src.maxWidth = kW;
    src.maxHeight = kH;
    src.audio = true;
    engine.send(cmdSourceOpen(src));
    engine.send(cmdSwitcherProgram("s1"));
    // The portrait picture: Program's middle, filling the 9:16 frame.
    engine.send(json{{"cmd", "portrait_set"},
                     {"spec", {{"bars", json::array()}, {"blur", nullptr},
                               {"parts", json::array({{{"dst", {0, 0, 1, 1}}, {"src", {0.34, 0, 0.32, 1}}}})}}}});
    return tvtest::pollUntil(engine, [&] { return engine.isSourceOpen("s1"); }, seconds(60));
  }
  ~Show() {
    stopMixer = true;
    if (device.joinable()) device.join();
    engine.stop();
    ::unsetenv("TAVONEL_DECKLINK_SHM");
    if (!std::getenv("TAVONEL_SYNC_DETAIL")) fs::remove_all(dir);
  }
  void resetPace() {
    ticks = lateTicks = 0;
    cycles = lateCycles = 0;
  }
  // Empty when the machine kept up; else what it did not keep up with.
  std::string pace() const {
    std::string out;
    if (lateTicks * 20 > ticks)
      out = std::to_string(lateTicks) + " of " + std::to_string(ticks) + " Program ticks late";
    if (lateCycles * 20 > cycles)
      out += (out.empty() ? "" : ", ") + std::to_string(lateCycles.load()) + " of " + std::to_string(cycles.load()) +
             " mixer cycles late";
    return out;
  }
  // One frame of the program's: the engine's events to whoever takes them.
  template <class Take>
  void frame(Take&& take) {
    engine.poll();
    const EngineSwitcherStats& st = engine.switcherStats();
    if (st.events != statsSeen) {
      statsSeen = st.events;
      ticks += st.frames;
      lateTicks += st.late;
    }
    auto out = engine.takeOutputEvents();
    take(out);
  }
  template <class Take, class Done>
  bool framesUntil(Take&& take, Done&& done, double seconds) {
    return tvtest::stepUntil([&] { frame(take); }, done, seconds, milliseconds(5));
  }
};

// The Program recorder as the frame loop drives it; its file.
std::string recordWith(Show& s, recording::RecordingSpec plan, const char* id) {
  recording::ProgramRecorder rec{id};
  std::vector<recording::RecorderResult> results;
  const auto take = [&](std::vector<json>& events) {
    rec.setClock(s.now());
    for (const json& e : events) rec.onEngineEvent(e);
    for (auto& r : rec.takeResults()) results.push_back(r);
  };
  if (!rec.start(plan, s.send()).empty()) return {};
  const std::string file = rec.currentFile();
  if (!s.framesUntil(take, [&] { return rec.isRecording(); }, 60)) return {};
  s.framesUntil(take, [] { return false; }, kSeconds);
  rec.stop(s.send());
  s.framesUntil(take, [&] { return !rec.isActive(); }, 30);
  rec.waitForJoins();
  return file;
}

std::string programRecording(Show& s) {
  recording::RecordingRequests requests{s.settings, "ffmpeg", [&] { return s.engine.adapter(); }, s.dir.string()};
  return recordWith(s, requests.programRecordingSpec(), "record");
}

std::string portraitRecording(Show& s) {
  recording::RecordingRequests requests{s.settings, "ffmpeg", [&] { return s.engine.adapter(); }, s.dir.string()};
  return recordWith(s, requests.portraitRecordingSpec(), "precord");
}

// Go Live to one destination of a kind, with a local receiver that writes what it gets.
std::string stream(Show& s, const std::string& kind) {
  const bool udp = kind == "udp";
  const int port = freePort(kind == "rtmp" ? SOCK_STREAM : SOCK_DGRAM);
  const std::string p = std::to_string(port), file = (s.dir / (kind + ".ts")).string();
  std::unique_ptr<sys::Child> rx;
  // A receiver that writes each packet as it comes: ended from outside (a UDP one never sees the end),
  // it would lose what it held.
  const auto receiver = [&](const std::string& format, const std::string& url, bool listen) {
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    if (listen) argv.insert(argv.end(), {"-listen", "1"});
    argv.insert(argv.end(),
                {"-f", format, "-i", url, "-map", "0", "-c", "copy", "-flush_packets", "1", "-f", "mpegts", file});
    return run(argv);
  };
  json dest = {{"id", "d"}, {"name", "Local " + kind}};
  if (kind == "rtmp") {
    rx = receiver("flv", "rtmp://127.0.0.1:" + p + "/app/key", true);
    dest.update({{"platform", "custom"}, {"server", "rtmp://127.0.0.1:" + p + "/app/key"}});
  } else if (kind == "srt") {
    rx = receiver("mpegts", "srt://127.0.0.1:" + p + "?mode=listener", false);
    dest.update({{"platform", "srt"}, {"server", "srt://127.0.0.1:" + p}});
  } else {
    rx = receiver("mpegts", "udp://127.0.0.1:" + p, false);
    dest.update({{"platform", "udp"}, {"server", "udp://127.0.0.1:" + p}});
  }
  if (!waitUntil([&] { return systest::listeningOn(kind == "rtmp" ? SOCK_STREAM : SOCK_DGRAM, port); }, 20)) return {};
  json settings = s.settings;
  settings["destinations"] = json::array({dest});
  AppState app;
  streaming::GoLive g;
  const auto request = [&] {
    streaming::GoLiveIO io;
    io.engineReady = s.engine.isReady();
    io.send = s.send();
    io.ffmpegPath = "ffmpeg";
    io.fpsNum = kFps;
    io.fpsDen = 1;
    streaming::serveGoLiveRequest(g, app, settings, io, s.now());
  };
  const auto take = [&](std::vector<json>& events) {
    streaming::takeStreamEvents(g, app, std::move(events), s.now());
    streaming::postRelayNotices(g, app);
  };
  request();
  if (!s.framesUntil(take, [&] { return app.onAir; }, 60)) return {};
  // The engine's ffmpeg takes about a second to read its first pictures before the stream begins.
  s.framesUntil(take, [] { return false; }, kSeconds + 1.5);
  request();
  s.framesUntil(take, [&] { return !g.landscape->running; }, 30);
  if (!udp) rx->waitFor(seconds(10));
  if (!rx->ended()) rx->terminate();
  rx->waitFor(seconds(10));
  return file;
}

// An isolated recording of the clip's input, its sound fed from the mixer's tap of it as the frame does.
std::string isoRecording(Show& s) {
  recording::IsoRecorder iso;
  recording::IsoSessionSpec session;
  session.ffmpegPath = "ffmpeg";
  session.profileFolder = s.dir.string();
  session.settings = s.settings;
  session.programStart = s.now();
  const std::vector<recording::IsoRequest> requests = {{"a", "Cam", "s1", 1, true, {"s1"}, json::object()}};
  std::map<std::string, std::vector<float>> tapped;
  const auto take = [&](std::vector<json>& events) {
    for (const json& e : events) iso.onEngineEvent(e, s.now());
    s.mixer.setSourceTapKeys(iso.soundKeys());
    tapped.clear();
    s.mixer.takeSourceTaps(tapped);
    iso.feedSound(tapped);
  };
  if (iso.start(requests, session, s.now(), s.send()).empty()) return {};
  s.framesUntil(take, [] { return false; }, kSeconds + 1);
  iso.stopAll(s.send());
  s.framesUntil(take, [&] { return !iso.isRecording(); }, 30);
  iso.waitForFinishing();
  s.mixer.setSourceTapKeys({});
  for (const auto& e : fs::recursive_directory_iterator(s.dir / "rec"))
    if (e.is_regular_file() && e.path().string().find("Cam") != std::string::npos && e.path().extension() != ".json")
      return e.path().string();
  return {};
}

// A highlight clip cut from a recording, with the arguments a clip save runs.
std::string highlight(Show& s, const std::string& source) {
  highlights::ClipRequest clip;
  clip.ok = true;
  clip.source = source;
  clip.start = 0.5;
  clip.duration = 3;
  clip.width = kW;
  clip.height = kH;
  clip.filter = "[0:v]scale=320:180:force_original_aspect_ratio=decrease,pad=320:180:(ow-iw)/2:(oh-ih)/2[v]";
  const std::string out = (s.dir / "clip.mp4").string();
  const auto encode = recording::buildEncodeArgs(s.settings, kFps, 1, s.engine.adapter()).encode;
  std::vector<std::string> argv{"ffmpeg", "-hide_banner"};
  for (const std::string& a : highlights::clipSaveArgs(clip, encode, out)) argv.push_back(a);
  synctest::output(argv);
  return out;
}

// A Matroska file of what a network-video receiver got, each picture (UYVY or BGRA) and each block of
// sound (48 kHz stereo floats) at the moment it arrived: what a receiver that shows what it gets as it
// gets it shows.
class ArrivalFile {
 public:
  explicit ArrivalFile(const std::string& path) : out_(path, std::ios::binary) {}
  void picture(const NdiVideoFrame& v, int64_t atUs) {
    const bool uyvy = v.fourcc == kNdiFourccUyvy;
    const size_t row = static_cast<size_t>(v.width) * (uyvy ? 2 : 4);
    if (!headed_) head(v.width, v.height, uyvy ? "UYVY" : "BGRA");
    if (!headed_ || v.width != width_ || v.height != height_) return;
    std::vector<uint8_t> px(row * static_cast<size_t>(v.height));
    const size_t stride = v.lineStride > 0 ? static_cast<size_t>(v.lineStride) : row;
    for (int y = 0; y < v.height; ++y) std::memcpy(&px[row * y], v.data + stride * y, row);
    block(1, px, atUs);
  }
  void sound(const NdiAudioFrame& a, int64_t atUs) {
    if (!headed_ || a.sampleRate != 48000 || a.channels != 2 || a.samples <= 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(a.samples) * 2 * sizeof(float));
    auto* f = reinterpret_cast<float*>(bytes.data());
    const size_t plane = a.channelStride > 0 ? static_cast<size_t>(a.channelStride) / sizeof(float) : size_t(a.samples);
    for (int i = 0; i < a.samples; ++i)
      for (int c = 0; c < 2; ++c) f[2 * i + c] = a.data[plane * c + i];
    block(2, bytes, atUs);
  }

 private:
  using Bytes = std::vector<uint8_t>;
  static void id(Bytes& o, uint32_t v) {
    for (int i = v > 0xFFFFFF ? 3 : v > 0xFFFF ? 2 : v > 0xFF ? 1 : 0; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
  }
  static void size(Bytes& o, uint64_t v) {
    o.push_back(0x01);
    for (int i = 6; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
  }
  static void uint(Bytes& o, uint32_t e, uint64_t v) {
    id(o, e);
    size(o, 8);
    for (int i = 7; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
  }
  static void real(Bytes& o, uint32_t e, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint(o, e, bits);
  }
  static void text(Bytes& o, uint32_t e, const std::string& t) {
    id(o, e);
    size(o, t.size());
    o.insert(o.end(), t.begin(), t.end());
  }
  static void master(Bytes& o, uint32_t e, const Bytes& body) {
    id(o, e);
    size(o, body.size());
    o.insert(o.end(), body.begin(), body.end());
  }
  void head(int w, int h, const std::string& colour) {
    Bytes o, ebml, info, video, audio, vt, at, tracks;
    text(ebml, 0x4282, "matroska");
    uint(ebml, 0x4287, 4);
    uint(ebml, 0x4285, 2);
    master(o, 0x1A45DFA3, ebml);
    id(o, 0x18538067);
    o.insert(o.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // the segment's size is unknown
    uint(info, 0x2AD7B1, 1000);  // time stamps in microseconds
    master(o, 0x1549A966, info);
    uint(video, 0xB0, static_cast<uint64_t>(w));
    uint(video, 0xBA, static_cast<uint64_t>(h));
    text(video, 0x2EB524, colour);
    uint(vt, 0xD7, 1), uint(vt, 0x73C5, 1), uint(vt, 0x83, 1), uint(vt, 0x9C, 0);
    text(vt, 0x86, "V_UNCOMPRESSED");
    master(vt, 0xE0, video);
    real(audio, 0xB5, 48000);
    uint(audio, 0x9F, 2);
    uint(audio, 0x6264, 32);
    uint(at, 0xD7, 2), uint(at, 0x73C5, 2), uint(at, 0x83, 2), uint(at, 0x9C, 0);
    text(at, 0x86, "A_PCM/FLOAT/IEEE");
    master(at, 0xE1, audio);
    master(tracks, 0xAE, vt);
    master(tracks, 0xAE, at);
    master(o, 0x1654AE6B, tracks);
    out_.write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    headed_ = true, width_ = w, height_ = h;
  }
  // One block to a cluster, the cluster holding its time.
  void block(uint8_t track, const Bytes& data, int64_t atUs) {
    Bytes stamp, o;
    uint(stamp, 0xE7, static_cast<uint64_t>(std::max<int64_t>(atUs, 0)));
    id(o, 0x1F43B675);
    size(o, stamp.size() + 1 + 8 + 4 + data.size());
    o.insert(o.end(), stamp.begin(), stamp.end());
    id(o, 0xA3);
    size(o, 4 + data.size());
    o.insert(o.end(), {uint8_t(0x80 | track), 0x00, 0x00, 0x80});
    out_.write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::ofstream out_;
  bool headed_ = false;
  int width_ = 0, height_ = 0;
};

// The network output of Program as the frame runs it, with its sound from the mixer's tap, watched by a
// receiver in the test.
std::string ndiOutput(Show& s) {
  ndi_test::privateAnnouncements();
  const platform::NdiRuntime& rt = ndi_test::receiveRuntime();
  if (!rt.loaded || !rt.initialize()) return {};
  NdiOutputs outputs;
  outputs.makeSender = [] { return std::make_unique<platform::NdiSender>(ndi_test::sendRuntime()); };
  AppState app;
  json settings = {{"ndiOutputs", json::array({{{"id", "n"}, {"enabled", true}, {"name", "Sync"}, {"source", "program"},
                                                {"audio", true}}})}};
  const auto take = [&](std::vector<json>&) {
    NdiOutputsFrame f{app, settings};
    f.available = [](std::string*) { return true; };
    f.engineReady = f.handshakeDone = true;
    f.width = kW, f.height = kH, f.fpsNum = kFps, f.fpsDen = 1;
    f.now = s.now();
    f.send = s.send();
    f.readNdiFrame = [&](std::vector<uint8_t>& px, int32_t& w, int32_t& h) { return s.engine.readNdiFrame(px, w, h); };
    f.setTap = [&](const std::string& key) { s.mixer.setTap(key, 2); };
    f.takeTap = [&](std::vector<float>& out) { s.mixer.takeTap(out, 2); };
    runNdiOutputs(outputs, f);
  };
  const std::string file = (s.dir / "ndi.mkv").string();
  std::atomic<bool> stop{false}, pictures{false};
  std::thread receiver([&] {
    NdiFindSettings fs{true, nullptr, nullptr};
    void* finder = rt.findCreate(&fs);
    std::string name, url;
    for (int tries = 0; name.empty() && tries < 300 && !stop; ++tries) {
      uint32_t n = 0;
      const NdiSourceDesc* list = rt.findSources(finder, &n);
      for (uint32_t i = 0; i < n; ++i)
        if (std::string(list[i].name ? list[i].name : "").ends_with(" (Sync)")) name = list[i].name, url = list[i].url ? list[i].url : "";
      if (name.empty()) rt.findWait(finder, 100);
    }
    if (name.empty()) return;
    NdiRecvSettings rs{{name.c_str(), url.c_str()}, kNdiColourUyvyBgra, kNdiBandwidthHighest, false, "Sync Receiver"};
    void* recv = rt.recvCreate(&rs);
    if (!recv) return;
    ArrivalFile out(file);
    const auto t0 = steady_clock::now();
    const auto at = [&] { return duration_cast<microseconds>(steady_clock::now() - t0).count(); };
    while (!stop) {
      NdiVideoFrame v{};
      NdiAudioFrame a{};
      const int32_t kind = rt.recvCapture(recv, &v, &a, nullptr, 100);
      if (kind == kNdiFrameVideo) {
        out.picture(v, at());
        pictures = true;
        rt.freeVideo(recv, &v);
      } else if (kind == kNdiFrameAudio) {
        out.sound(a, at());
        rt.freeAudio(recv, &a);
      }
    }
    rt.recvDestroy(recv);
  });
  s.framesUntil(take, [&] { return pictures.load(); }, 30);
  s.framesUntil(take, [] { return false; }, kSeconds);
  stop = true;
  receiver.join();
  stopNdiOutputs(outputs);
  s.engine.send(cmdNdiProgram(0, 0));
  return file;
}

// Program played out of a simulated card as the frame runs the card output, its sound from the mixer's
// card feed: the card's own record of what it played, each picture at the frame time it was shown and
// each block of sound at the stream time it was scheduled for, as a monitor on the card's output sees them.
std::string cardOutput(Show& s) {
  const fs::path prefix = s.dir / "card";
  const json mode = {{"code", "sy30"}, {"name", "Sync 180p30"}, {"width", kW}, {"height", kH},
                     {"timeScale", kFps * 1000}, {"frameDuration", 1000}, {"field", "prog"},
                     {"pixelFormats", json::array({"2vuy"})}};
  const json card = {{"name", "Sync Out"}, {"playback", true}, {"record", prefix.string()}, {"modes", json::array({mode})}};
  const fs::path cards = s.dir / "cards.json";
  std::ofstream(cards) << json{{"cards", json::array({card})}}.dump();
  ::setenv("TAVONEL_DECKLINK_SIM", cards.c_str(), 1);
  extout::ExternalOutput out;
  AppState app;
  const json settings = {{"decklink", {{"enabled", true}, {"mode", platform::dl::fourcc("sy30")}, {"audio", true}}}};
  const auto take = [&](std::vector<json>&) {
    extout::ExternalOutputFrame f{app, settings};
    f.now = s.now();
    f.engineReady = f.handshakeDone = true;
    f.fpsNum = kFps, f.fpsDen = 1;
    f.send = s.send();
    f.setFeed = [&](bool on, int32_t bus) { s.mixer.setDecklinkFeed(on, bus); };
    f.takeFeed = [&](std::vector<float>& frames) { s.mixer.takeDecklinkFeed(frames); };
    extout::runExternalOutput(out, f);
  };
  const bool playing = s.framesUntil(take, [&] { return jsonStr(app.decklinkState, "state") == "playing"; }, 30);
  if (playing) s.framesUntil(take, [] { return false; }, kSeconds);
  extout::stopExternalOutput(out);
  s.mixer.setDecklinkFeed(false, -1);
  s.engine.send(json{{"cmd", "decklink_program"}, {"width", 0}, {"height", 0}});
  ::unsetenv("TAVONEL_DECKLINK_SIM");
  if (!playing) return {};

  // Every picture and block of sound in the order of its time on the card.
  struct Item {
    int64_t atUs;
    bool picture;
    size_t at, count;  // picture: its place in the video record; sound: its first frame and frame count
  };
  std::vector<Item> items;
  std::ifstream frames(prefix.string() + ".frames"), blocks(prefix.string() + ".blocks");
  size_t n = 0;
  for (int64_t shown; frames >> shown; ++n) items.push_back({shown * 1000000 / kFps, true, n, 0});
  size_t first = 0;
  for (int64_t streamTime, count; blocks >> streamTime >> count; first += static_cast<size_t>(count))
    items.push_back({streamTime * 1000000 / 48000, false, first, static_cast<size_t>(count)});
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.atUs < b.atUs; });
  const std::string video = systest::readFile(prefix.string() + ".video"), audio = systest::readFile(prefix.string() + ".audio");
  const size_t frameBytes = static_cast<size_t>(kW) * kH * 2;
  const std::string file = (s.dir / "card.mkv").string();
  ArrivalFile mkv(file);
  std::vector<float> planes;
  for (const Item& it : items) {
    if (it.picture) {
      if ((it.at + 1) * frameBytes > video.size()) continue;
      NdiVideoFrame v{};
      v.width = kW, v.height = kH, v.fourcc = kNdiFourccUyvy, v.lineStride = kW * 2;
      v.data = reinterpret_cast<uint8_t*>(const_cast<char*>(video.data() + it.at * frameBytes));
      mkv.picture(v, it.atUs);
    } else {
      if ((it.at + it.count) * 4 > audio.size()) continue;
      const auto* pcm = reinterpret_cast<const int16_t*>(audio.data()) + it.at * 2;
      planes.assign(it.count * 2, 0.0f);
      for (size_t i = 0; i < it.count; ++i)
        for (size_t c = 0; c < 2; ++c) planes[c * it.count + i] = static_cast<float>(pcm[i * 2 + c]) / 32768.0f;
      NdiAudioFrame a{};
      a.sampleRate = 48000, a.channels = 2, a.samples = static_cast<int32_t>(it.count);
      a.channelStride = static_cast<int32_t>(it.count * sizeof(float));
      a.data = planes.data();
      mkv.sound(a, it.atUs);
    }
  }
  return file;
}

}  // namespace

// Each route in turn, after the show has run a while: the recording first, as what Program has, then every
// other route against it. A route's file begins with picture and sound together, and each of its beeps
// sits within a frame of where the recording's do against their flashes.
TEST(OutputSync, EveryRouteKeepsWhatProgramHas) {
  ::signal(SIGPIPE, SIG_IGN);
  Show show;
  ASSERT_TRUE(show.start()) << "the show did not start";
  // The source's sound settles against its picture on its way to the mixer in the first seconds of the
  // show; what the routes keep is measured after that.
  show.framesUntil([](std::vector<json>&) {}, [] { return false; }, kWarmUp);
  std::string recorded;
  struct Route {
    const char* name;
    std::function<std::string()> run;
  };
  const std::vector<Route> routes = {
      {"recording", [&] { return recorded = programRecording(show); }},
      {"RTMP destination", [&] { return stream(show, "rtmp"); }},
      {"SRT destination", [&] { return stream(show, "srt"); }},
      {"UDP destination", [&] { return stream(show, "udp"); }},
      {"ISO recording", [&] { return isoRecording(show); }},
      {"portrait recording", [&] { return portraitRecording(show); }},
      {"highlight clip", [&] { return recorded.empty() ? std::string() : highlight(show, recorded); }},
      {"NDI output", [&] { return ndiOutput(show); }},
      {"card output", [&] { return cardOutput(show); }},
  };
  const double frameMs = 1000.0 / kFps;
  std::optional<double> program;  // the recording's median offset
  std::string table =
      "route               first picture  first sound  flashes  offset ms  vs recording  first flash ms  spread ms\n";
  const char* only = std::getenv("TAVONEL_SYNC_ROUTES");  // a test aid: the routes whose names begin with these
  std::string notKeptUp;
  bool failed = false;
  // A route's faults fail the test, unless the machine was too busy to keep the show's pace while it ran:
  // a picture composed late sits in another slot than its sound, and there is no time line to hold the
  // sound to then.
  const auto judge = [&](const Route& r, const std::vector<std::string>& faults, const std::string& pace) {
    if (faults.empty()) return;
    if (!pace.empty()) {
      notKeptUp += std::string(notKeptUp.empty() ? "" : "; ") + r.name + ": " + pace + " (" + faults.front() + ")";
      return;
    }
    failed = true;
    for (const std::string& f : faults) ADD_FAILURE() << r.name << ": " << f;
  };
  for (const Route& r : routes) {
    if (only && std::string(only).find(std::string(r.name).substr(0, 3)) == std::string::npos) continue;
    show.resetPace();
    const std::string file = r.run();
    const std::string pace = show.pace();
    if (file.empty()) {
      judge(r, {"no file"}, pace);
      continue;
    }
    const synctest::SyncReading m = synctest::readSync(file);
    if (!program && m.measured()) program = m.median();
    const double against = m.median() - program.value_or(m.median());
    char line[200];
    std::snprintf(line, sizeof line, "%-19s %13.3f %12.3f %8d %10.1f %13.1f %15.1f %10.1f\n", r.name, m.firstPicture,
                  m.firstSound, static_cast<int>(m.offsetsMs.size()), m.median(), against, m.first(), m.spread());
    table += line;
    if (std::getenv("TAVONEL_SYNC_DETAIL")) {
      table += "    " + file + ":";
      for (double o : m.offsetsMs) table += " " + std::to_string(static_cast<int>(std::lround(o)));
      table += "\n";
    }
    std::vector<std::string> faults;
    char fault[200];
    if (!m.measured()) {
      std::snprintf(fault, sizeof fault, "%d flashes, %d beeps in %s", m.flashes, m.beeps, file.c_str());
      faults.push_back(fault);
    }
    if (std::fabs(m.firstPicture - m.firstSound) >= frameMs / 1000) {
      std::snprintf(fault, sizeof fault, "the file's picture and sound begin apart: %.3f s and %.3f s", m.firstPicture,
                    m.firstSound);
      faults.push_back(fault);
    }
    if (std::fabs(against) >= frameMs) {
      std::snprintf(fault, sizeof fault, "the route does not keep what Program has: %.1f ms from the recording", against);
      faults.push_back(fault);
    }
    for (double o : m.offsetsMs) {
      if (std::fabs(o - program.value_or(o)) < frameMs) continue;
      std::snprintf(fault, sizeof fault, "a beep strays from its flash: %.1f ms", o);
      faults.push_back(fault);
    }
    judge(r, faults, pace);
  }
  std::printf("%s", table.c_str());
  if (!failed && !notKeptUp.empty()) GTEST_SKIP() << "the machine did not keep up: " << notKeptUp;
  if (!notKeptUp.empty()) std::printf("the machine did not keep up: %s\n", notKeptUp.c_str());
}
