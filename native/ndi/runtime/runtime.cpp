// The project's own network video runtime: the entry points the program looks up (ndi/ndi_abi.h),
// carrying sources, pictures and sound between processes of this computer over TCP on 127.0.0.1.
//
// A sender listens on an ephemeral port and announces itself with a small file in the announcement
// folder (TAVONEL_NDI_STANDIN_DIR, else in the user's runtime folder, else a private folder: wire.h
// says which, mode 0700); a finder lists the files whose process still runs. A receiver connects to the announced address (looked up again by name when
// the connection drops), says which layout and bandwidth it wants, and is sent every picture and sound
// block from then on. A receiver that asks for the lowest bandwidth is sent the proxy: the picture
// halved (2 x 2 averages) while it is wider than 960 pixels and its width still halves to whole pairs. PTZ commands travel back over the same connection; a sender made by the test
// sender takes them with `tvndi_send_take_ptz`.
//
// Who may watch: the announcement carries a random token of the sender's, and a receiver must open
// with it, so only a process that can read the announcement folder is sent anything. The folder is
// used only when it is a directory of this user that nobody else may enter (a folder another user
// made, or one open to others, would let them read the tokens or put a source of their own in place
// of ours): such a folder is passed over for the next place, and said so (`tvndi_runtime_note`); with
// none left the runtime does not initialise, finds nothing and sends nothing.
//
// Wire: the receiver opens with {'TVNH', colour format, bandwidth} and the sender's 32-character token;
// the sender answers {'TVNW', PTZ flag}, or closes the connection on a wrong token; then messages
// {type, payload bytes} + payload, little-endian 32-bit words throughout.
//   1 picture  {width, height, fourcc, rateN, rateD} + packed rows
//   3 picture in the sender's shared ring {width, height, fourcc, rateN, rateD, slot, sequence, slot
//              bytes} + the ring's name: the rows stay in shared memory (a 0600 object of this user),
//              so a picture is copied once on each side instead of through the socket
//   2 sound    {rate, channels, samples} + planar floats
//   10 PTZ     {operation, a, b, preset} (receiver to sender)
// Built also without the v3 receive create (TVNDI_WITHOUT_RECV_V3) and without PTZ (TVNDI_WITHOUT_PTZ),
// for the loader's tests.
//
// The files: wire.cpp (what all share: announcements, tokens, whole messages), send.cpp (senders and
// their shared rings), receive.cpp (receivers), and this one, which starts the runtime and finds sources.
#include <signal.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ndi/runtime/wire.h"

using namespace tvndi;

namespace {

struct Finder {
  std::mutex lock;
  std::vector<Announced> current;
  std::vector<NdiSourceDesc> descs;
  std::vector<std::string> lastSeen;
};

std::vector<std::string> namesOf(const std::vector<Announced>& list) {
  std::vector<std::string> n;
  for (const Announced& a : list) n.push_back(a.name + "\n" + a.url);
  return n;
}

}  // namespace

TVNDI_EXPORT bool NDIlib_initialize(void) {
  signal(SIGPIPE, SIG_IGN);
  return !announceFolder().empty();
}

// The stand-in's own word on where it announces: the folders it passed over and why (another user
// made one first), and where it announces instead or that it cannot; empty when nothing was passed
// over. The program says it in its log, and gives it as the reason when the runtime does not start.
TVNDI_EXPORT const char* tvndi_runtime_note(void) {
  thread_local std::string note;
  note.clear();
  for (const std::string& n : processAnnounceFolder().notes) note += (note.empty() ? "" : "; ") + n;
  return note.c_str();
}

TVNDI_EXPORT void* NDIlib_find_create_v2(const NdiFindSettings*) { return new Finder; }

TVNDI_EXPORT bool NDIlib_find_wait_for_sources(void* p, uint32_t timeoutMs) {
  auto* f = static_cast<Finder*>(p);
  if (!f) return false;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> seen;
  {
    std::lock_guard lk(f->lock);
    seen = f->lastSeen;
  }
  do {
    if (namesOf(readAnnouncements()) != seen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < until);
  return false;
}

TVNDI_EXPORT const NdiSourceDesc* NDIlib_find_get_current_sources(void* p, uint32_t* count) {
  auto* f = static_cast<Finder*>(p);
  if (!f) {
    if (count) *count = 0;
    return nullptr;
  }
  std::lock_guard lk(f->lock);
  f->current = readAnnouncements();
  f->lastSeen = namesOf(f->current);
  f->descs.clear();
  for (const Announced& a : f->current) f->descs.push_back({a.name.c_str(), a.url.c_str()});
  if (count) *count = static_cast<uint32_t>(f->descs.size());
  return f->descs.empty() ? nullptr : f->descs.data();
}

TVNDI_EXPORT void NDIlib_find_destroy(void* p) { delete static_cast<Finder*>(p); }
