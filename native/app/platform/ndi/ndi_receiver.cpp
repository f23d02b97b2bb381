/*
 * Finds NDI sources on the network and receives them, one thread per input. A thread captures
 * frames, packs pictures and converts sound to 48 kHz stereo, and writes both into capture pipes;
 * the paths of those pipes reach the frame loop as "format" events through a shared queue that
 * takeEvents empties. A table maps input ids to the running receivers, and start, stop and ptz
 * work through it. The native instance belongs to its thread, which withdraws it under the
 * receiver's lock before destroying it, so a camera command never meets a destroyed one. Listing
 * sources and taking a snapshot need no receiver.
 */
#include "app/platform/ndi/ndi_receiver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "sys/capture_pipes.h"
#include "sys/clock.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

// These three know ASCII only and ignore the locale; bytes of UTF-8 letters pass unchanged and
// count as no letter.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// One of this program's own outputs: "<this computer> (Tavonel...)".
bool ownOutput(const std::string& name, const std::string& machine) {
  // For "STUDIO (Tavonel 2)" the part before " (" is compared with the machine name without regard
  // to case, and the seven characters after it with the program's name. Listing such a source
  // would offer the program its own picture.
  const size_t open = name.find(" (");
  if (open == std::string::npos) return false;
  return sameNoCase(name.substr(0, open), machine) && name.compare(open + 2, 7, "Tavonel") == 0;
}

// The lock guards sharedSources: hold it for as long as the returned reference is in use.
std::mutex& sourcesLock() {
  static std::mutex m;
  return m;
}
std::vector<NdiSource>& sharedSources() {
  static std::vector<NdiSource> s;
  return s;
}

}  // namespace

// The words must stand alone: "Studio Audio 2" is sound only, "Audiotech" is not, because a letter
// follows the word.
bool ndiSoundOnly(const std::string& name) {
  std::string n = name;
  for (char& c : n) c = lower(c);
  for (const char* word : {"audio", "master", "headphones", "monitor mix"}) {
    const size_t at = n.find(word);
    if (at == std::string::npos) continue;
    const size_t end = at + std::strlen(word);
    if ((at == 0 || !alnum(n[at - 1])) && (end >= n.size() || !alnum(n[end]))) return true;
  }
  return false;
}

std::vector<NdiSource> listNdiSources(const NdiSourceDesc* sources, uint32_t count, const std::string& machine) {
  std::vector<NdiSource> out;
  if (!sources) return out;
  // The limit counts the entries looked at, so skipped ones use it up too.
  for (uint32_t i = 0; i < count && i < kMaxNdiSources; ++i) {
    const char* name = sources[i].name;
    if (!name || !name[0]) continue;
    const std::string n = name;
    if (ownOutput(n, machine)) continue;
    out.push_back({n, sources[i].url ? sources[i].url : "", ndiSoundOnly(n)});
  }
  return out;
}

std::string ndiMachineName() {
  char host[256] = {};
  // The last byte is left out of the size and stays zero, so the name ends properly even if it was
  // cut.
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string s = host;
  for (char& c : s) c = upper(c);
  return s;
}

// Never waits for the network: the first call starts the search thread and returns what is known
// so far, usually nothing; later calls get a copy of the newest list.
std::vector<NdiSource> ndiSources() {
  const NdiRuntime& rt = ndiReceiveRuntime();
  if (!rt.loaded) return {};
  static std::once_flag started;
  std::call_once(started, [&rt] {
    std::thread([&rt] {
      NdiFindSettings settings{true, nullptr, nullptr};
      void* finder = rt.findCreate(&settings);
      // The search is started only once, so without a finder the list stays empty for the rest of
      // the run.
      if (!finder) return;
      const std::string machine = ndiMachineName();
      for (;;) {
        rt.findWait(finder, 1000);
        uint32_t count = 0;
        const NdiSourceDesc* list = rt.findSources(finder, &count);
        // Built before the lock is taken, so callers wait only for the swap. The old list ends up
        // in next, which is freed after the lock is released.
        std::vector<NdiSource> next = listNdiSources(list, count, machine);
        std::lock_guard lk(sourcesLock());
        sharedSources().swap(next);
      }
    }).detach();
  });
  std::lock_guard lk(sourcesLock());
  return sharedSources();
}

// Two frames with the same key can share a pipe, for example "1920x1080@30000/1001u". BGRA and
// BGRX both end in "b": they have the same layout of 4 bytes a pixel and are announced alike.
std::string ndiFormatKey(const NdiVideoFrame& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) + "@" + std::to_string(f.rateN) + "/" +
         std::to_string(f.rateD) + (f.fourcc == kNdiFourccUyvy ? "u" : "b");
}

bool packNdiPicture(const NdiVideoFrame& f, std::string& out) {
  if (!f.data || f.width <= 0 || f.height <= 0) return false;
  if (f.fourcc != kNdiFourccUyvy && f.fourcc != kNdiFourccBgra && f.fourcc != kNdiFourccBgrx) return false;
  // UYVY takes 2 bytes a pixel, the others 4: a row of 1920 is 3840 or 7680 bytes.
  const size_t row = static_cast<size_t>(f.width) * (f.fourcc == kNdiFourccUyvy ? 2 : 4);
  // A stride shorter than a row would read the next row's pixels, and past the frame on the last one.
  if (f.lineStride < 0 || (f.lineStride > 0 && static_cast<size_t>(f.lineStride) < row)) return false;
  // A stride of 0 means rows without padding.
  const size_t stride = f.lineStride > 0 ? static_cast<size_t>(f.lineStride) : row;
  out.resize(row * static_cast<size_t>(f.height));
  // Copies row by row to leave the padding behind, so the pipe gets exactly row x height bytes.
  for (int32_t y = 0; y < f.height; ++y) std::memcpy(out.data() + row * y, f.data + stride * y, row);
  return true;
}

// Turns separate float channels into interleaved 16-bit stereo by picking the nearest earlier
// input sample, without filtering. The counts carry over from block to block, so one converter
// must see the blocks of one stream in order.
std::string NdiAudioConverter::convert(const NdiAudioFrame& a) {
  if (!a.data || a.samples <= 0 || a.channels <= 0 || a.sampleRate <= 0) return {};
  if (a.sampleRate != rate_) {
    // Counts made at another rate would put the next block at a wrong position.
    rate_ = a.sampleRate;
    inTotal_ = outTotal_ = 0;
  }
  const int64_t rate = a.sampleRate;
  // The output so far stays at (input so far) x 48000 / rate, so the remainders of the blocks add up
  // instead of being lost one block at a time.
  const int64_t endOut = (inTotal_ + a.samples) * 48000 / rate;
  // At 44100, blocks of 1000 samples give 1088, 1088 and 1089 output samples: the totals are 1088,
  // 2176 and 3265.
  const int64_t n = endOut - outTotal_;
  // The channel stride is in bytes, and a float has 4.
  const size_t plane = a.channelStride > 0 ? static_cast<size_t>(a.channelStride) / 4 : static_cast<size_t>(a.samples);
  const float* left = a.data;
  // Mono sound, or a stride too short for a whole block, puts the left channel on both sides.
  // Channels past the second are not used.
  const float* right = a.channels > 1 && plane >= static_cast<size_t>(a.samples) ? a.data + plane : a.data;
  std::string out(static_cast<size_t>(std::max<int64_t>(n, 0)) * 4, '\0');
  auto s16 = [](float v) {
    // Clamping does not remove a NaN, and converting one to an integer is undefined.
    if (!(v == v)) v = 0;  // NaN
    return static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
  };
  for (int64_t i = 0; i < n; ++i) {
    // Maps the output position back to the input. Rounding can land just before the block: output
    // 1088 at 44100 is input 999, which is -1 in a block that begins at 1000, so it is held to 0.
    const int64_t src = std::clamp<int64_t>((outTotal_ + i) * rate / 48000 - inTotal_, 0, a.samples - 1);
    const int16_t l = s16(left[src]), r = s16(right[src]);
    std::memcpy(&out[static_cast<size_t>(i) * 4], &l, 2);
    std::memcpy(&out[static_cast<size_t>(i) * 4 + 2], &r, 2);
  }
  inTotal_ += a.samples;
  outTotal_ = endOut;
  // Restart the count now and then, keeping the fraction, so it never grows without bound.
  if (inTotal_ >= rate * 3600) {
    inTotal_ -= rate * 3600;
    outTotal_ -= 48000LL * 3600;
  }
  return out;
}

void NdiReceiver::Events::push(const std::string& id, json e) {
  std::lock_guard lk(lock);
  queue.emplace_back(id, std::move(e));
}

// The queue is shared with the threads, so one that is still finishing can push an event whoever
// else has let go of it.
NdiReceiver::NdiReceiver(const NdiRuntime& runtime) : runtime_(runtime), events_(std::make_shared<Events>()) {}

NdiReceiver::~NdiReceiver() { stopAll(); }

// Tells whether the input was started and not stopped. A thread that ended on a fatal error stays
// in the table until stop.
bool NdiReceiver::has(const std::string& inputId) const {
  std::lock_guard lk(tableLock_);
  return table_.count(inputId) != 0;
}

namespace {

// The strings are copies, because the thread outlives the call that started it. The runtime is
// only pointed to and has to outlive the thread.
struct ThreadArgs {
  std::shared_ptr<NdiReceiver::Recv> recv;
  std::shared_ptr<NdiReceiver::Events> events;
  const NdiRuntime* rt;
  std::string id, name, url, bandwidth;
  bool sound;
};

void receiverThread(ThreadArgs a) {
  const NdiRuntime& rt = *a.rt;
  const bool audioOnly = a.bandwidth == "audio";
  // With the "audio" bandwidth sound is captured even if the caller did not ask for it; there
  // would be nothing else to receive.
  const bool capture = a.sound || audioOnly;
  // The settings point into the strings of a, which lives until the thread ends.
  NdiRecvSettings settings{{a.name.c_str(), a.url.empty() ? nullptr : a.url.c_str()},
                           kNdiColourUyvyBgra,
                           audioOnly ? kNdiBandwidthAudioOnly
                                     : a.bandwidth == "low" ? kNdiBandwidthLowest : kNdiBandwidthHighest,
                           false,
                           "Tavonel"};
  void* inst = rt.recvCreate(&settings);
  if (!inst) {
    a.events->push(a.id, {{"event", "error"}, {"error", "NDI could not open a receiver for " + a.name + "."}, {"fatal", true}});
    return;
  }
  {
    std::lock_guard lk(a.recv->lock);
    // From here on ptz can reach the instance.
    a.recv->instance = inst;
  }
  std::string key;
  // Part of each pipe's path, so a new format gets new pipes and a reader of the old ones cannot
  // mix the two.
  int64_t generation = 0;
  std::unique_ptr<sys::CapturePipe> video, audio;
  bool logged = false;
  NdiAudioConverter converter;
  std::string picture;
  auto closePipes = [&] {
    if (video) video->close();
    if (audio) audio->close();
    video.reset();
    audio.reset();
  };
  while (!a.recv->stop.load()) {
    NdiVideoFrame v{};
    NdiAudioFrame s{};
    // The limit of 200 ms is also how long a stop request can go unnoticed while nothing arrives.
    // A null frame means that kind is not wanted.
    const int32_t kind = rt.recvCapture(inst, audioOnly ? nullptr : &v, capture ? &s : nullptr, nullptr, 200);
    if (kind == kNdiFrameVideo) {
      if (packNdiPicture(v, picture)) {
        const std::string k = ndiFormatKey(v);
        // The key starts out empty, so the first picture always opens the pipes; afterwards only a
        // change of size, rate or pixel layout does.
        if (k != key) {
          closePipes();
          key = k;
          ++generation;
          video = std::make_unique<sys::CapturePipe>();
          const std::string vp =
              sys::capturePipePath(sys::PipeProducer::Network, a.id, generation, sys::PipeStream::Video);
          const bool videoOpen = !vp.empty() && video->open(vp, 3);
          json e = {{"event", "format"}, {"width", v.width}, {"height", v.height}, {"fpsN", v.rateN},
                    {"fpsD", v.rateD == 0 ? 1 : v.rateD},
                    {"pixelFormat", v.fourcc == kNdiFourccUyvy ? "uyvy422" : "bgra"}, {"mode", "NDI"}};
          if (videoOpen) e["videoPipe"] = vp;
          if (capture) {
            audio = std::make_unique<sys::CapturePipe>();
            const std::string ap =
                sys::capturePipePath(sys::PipeProducer::Network, a.id, generation, sys::PipeStream::Audio);
            if (!ap.empty() && audio->open(ap, 50)) e["audioPipe"] = ap;
            else audio.reset();
            // The new audio pipe starts with fresh counts.
            converter = NdiAudioConverter();
          }
          // Sent after the pipes are opened, so the paths in the event already exist for whoever
          // reads it.
          if (videoOpen) a.events->push(a.id, std::move(e));
        }
        video->push(picture);
        if (!logged) {
          logged = true;
          logInfo("[ndi] receiving \"" + a.name + "\": " + key);
        }
      }
      // Each captured frame goes back to the runtime, also one that could not be packed; otherwise
      // its memory would stay taken.
      rt.freeVideo(inst, &v);
    } else if (kind == kNdiFrameAudio) {
      // No picture announces the format in this mode, so the first block that holds samples does.
      if (audioOnly && !audio && s.data && s.samples > 0) {
        ++generation;
        audio = std::make_unique<sys::CapturePipe>();
        const std::string ap =
            sys::capturePipePath(sys::PipeProducer::Network, a.id, generation, sys::PipeStream::Audio);
        if (!ap.empty() && audio->open(ap, 50)) {
          a.events->push(a.id, {{"event", "format"}, {"audioOnly", true}, {"audioPipe", ap}, {"mode", "NDI audio"}});
          logInfo("[ndi] receiving the sound of \"" + a.name + "\" (audio only)");
        }
      }
      // When pictures are received too, sound that comes before the first one is dropped, as its
      // pipe opens with the video pipe.
      if (audio && s.data && s.samples > 0 && s.channels > 0 && s.sampleRate > 0) {
        std::string block = converter.convert(s);
        if (!block.empty()) audio->push(std::move(block));
      }
      rt.freeAudio(inst, &s);
    } else if (kind == kNdiFrameError) {
      // Not marked fatal: the loop goes on capturing, so the source can come back.
      a.events->push(a.id, {{"event", "error"}, {"error", "The NDI connection to " + a.name + " was lost."}});
    }
  }
  closePipes();
  {
    // Waits for a ptz command in progress and makes later ones find null; only then may the
    // instance be destroyed.
    std::lock_guard lk(a.recv->lock);
    a.recv->instance = nullptr;
  }
  rt.recvDestroy(inst);
}

}  // namespace

void NdiReceiver::start(const std::string& inputId, const std::string& ndiName, const std::string& url,
                        const std::string& bandwidth, bool sound) {
  // Keeps it to one entry per input. The old thread may still be finishing while the new one
  // starts.
  stop(inputId);
  if (!runtime_.loaded) {
    events_->push(inputId, {{"event", "error"}, {"error", runtime_.reason}, {"fatal", true}});
    return;
  }
  auto recv = std::make_shared<Recv>();
  ThreadArgs args{recv, events_, &runtime_, inputId, ndiName, url, bandwidth, sound};
  recv->thread = std::thread(receiverThread, std::move(args));
  std::lock_guard lk(tableLock_);
  table_[inputId] = std::move(recv);
}

void NdiReceiver::stop(const std::string& inputId) {
  std::shared_ptr<Recv> recv;
  {
    // The entry goes first, so has is false at once and the id can be started again.
    std::lock_guard lk(tableLock_);
    auto it = table_.find(inputId);
    if (it == table_.end()) return;
    recv = std::move(it->second);
    table_.erase(it);
  }
  recv->stop = true;
  // The thread leaves within one capture's time limit; nobody waits for it here.
  std::thread([recv]() mutable {
    // The captured pointer keeps the receiver until its thread has ended: destroying a std::thread
    // that was not joined ends the program.
    if (recv->thread.joinable()) recv->thread.join();
    recv.reset();
  }).detach();
}

void NdiReceiver::stopAll() {
  std::vector<std::shared_ptr<Recv>> all;
  {
    // The lock covers only emptying the table, not the joins, which can take a while.
    std::lock_guard lk(tableLock_);
    for (auto& [id, r] : table_) all.push_back(std::move(r));
    table_.clear();
  }
  // At the end of the run the threads are joined here, so no receiver outlives the table.
  for (auto& r : all) r->stop = true;
  // All are told to stop before the first join, so their last captures run out side by side and
  // not one after another.
  for (auto& r : all)
    if (r->thread.joinable()) r->thread.join();
}

std::vector<std::pair<std::string, json>> NdiReceiver::takeEvents() {
  std::lock_guard lk(events_->lock);
  std::vector<std::pair<std::string, json>> out;
  // Takes the whole queue in one swap, so a thread that wants to push hardly waits.
  out.swap(events_->queue);
  return out;
}

// Returns an empty string on success, otherwise a sentence to show.
std::string NdiReceiver::ptz(const std::string& inputId, const std::string& action, const json& params,
                             const NdiPtzSpeeds& speeds) {
  std::shared_ptr<Recv> recv;
  {
    std::lock_guard lk(tableLock_);
    auto it = table_.find(inputId);
    if (it != table_.end()) recv = it->second;
  }
  if (!recv) return "The NDI receiver is not running for this input.";
  // Held until the command is done, so the receiver thread cannot destroy the instance in the
  // middle of it.
  std::lock_guard lk(recv->lock);
  void* inst = recv->instance;
  if (!inst) return "The NDI receiver is not running for this input.";
  if (!runtime_.ptzSupported || !runtime_.ptzSupported(inst)) return "This NDI source does not report PTZ support.";
  bool ok = false;
  if (action == "move" || action == "stop") {
    if (!runtime_.ptzPanTilt) return "Unsupported NDI PTZ action.";
    // "stop" sends the given speeds just as "move" does; the caller has to pass zeros to halt the
    // camera.
    ok = runtime_.ptzPanTilt(inst, speeds.pan, speeds.tilt);
  } else if (action == "zoom" || action == "stopZoom") {
    if (!runtime_.ptzZoom) return "Unsupported NDI PTZ action.";
    ok = runtime_.ptzZoom(inst, speeds.zoom);
  } else if (action == "storePreset" || action == "recallPreset") {
    const double p = jsonNum(params, "preset", -1);
    // Written as a negation so that NaN is refused too; a missing preset reads as -1 and is
    // refused as well.
    if (!(p >= 0 && p <= 99)) return "Preset must be from 0 to 99.";
    const int32_t preset = static_cast<int32_t>(p);
    if (action == "storePreset") {
      // A runtime without this function counts as a command not accepted.
      ok = runtime_.ptzStore && runtime_.ptzStore(inst, preset);
    } else {
      double speed = jsonNum(params, "speed", 0.5);
      if (!(speed == speed)) speed = 0.5;
      ok = runtime_.ptzRecall && runtime_.ptzRecall(inst, preset, static_cast<float>(std::clamp(speed, 0.0, 1.0)));
    }
  } else {
    return "Unsupported NDI PTZ action.";
  }
  return ok ? "" : "The NDI camera did not accept the command.";
}

RgbaImage ndiSnapshot(const std::string& ndiName, const std::string& url, int32_t maxWidth, int32_t maxHeight,
                      int32_t timeLimitMs, const NdiRuntime& rt) {
  RgbaImage picture;
  if (!rt.loaded || ndiName.empty()) return picture;
  NdiRecvSettings settings{{ndiName.c_str(), url.empty() ? nullptr : url.c_str()}, kNdiColourBgrxBgra,
                           kNdiBandwidthLowest, false, "Tavonel (Add Input)"};
  void* inst = rt.recvCreate(&settings);
  if (!inst) return picture;
  // The time is checked between captures, so the call can run over by about one capture, 200 ms.
  const auto until = sys::realClock().now() + std::chrono::milliseconds(timeLimitMs);
  while (picture.rgba.empty() && sys::realClock().now() < until) {
    NdiVideoFrame v{};
    const int32_t kind = rt.recvCapture(inst, &v, nullptr, nullptr, 200);
    if (kind == kNdiFrameError) break;
    // No picture yet: only video was asked for, so there is nothing to give back.
    if (kind != kNdiFrameVideo) continue;
    const int32_t row = v.width * 4;
    if ((v.fourcc == kNdiFourccBgra || v.fourcc == kNdiFourccBgrx) && v.data && v.width > 0 && v.height > 0 &&
        (v.lineStride == 0 || v.lineStride >= row))
      picture = scaleToThumbnail(v.data, v.width, v.height, v.lineStride > 0 ? v.lineStride : row, maxWidth, maxHeight);
    // Comes after the scaling, which reads the frame's own memory. A frame in an unusable format
    // leaves the picture empty, and the loop tries the next one.
    rt.freeVideo(inst, &v);
  }
  rt.recvDestroy(inst);
  return picture;
}

}  // namespace tavonel::platform
