#pragma once
// What the runtime's files share (runtime.cpp says what the runtime does and what its wire carries):
// the wire's constants, the announcement folder and its files, and the reads and writes of whole
// messages. Not for use outside the runtime.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ndi/ndi_abi.h"

#define TVNDI_EXPORT extern "C" __attribute__((visibility("default")))

namespace tvndi {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kHello = 0x484e5654;    // "TVNH"
constexpr uint32_t kWelcome = 0x574e5654;  // "TVNW"
constexpr uint32_t kMsgVideo = 1, kMsgAudio = 2, kMsgSharedVideo = 3, kMsgPtz = 10;
constexpr uint32_t kRingSlots = 6;
constexpr size_t kSlotHead = 64;  // the slot's sequence word, then the pixels
constexpr uint32_t kMaxPayload = 64u << 20;  // a 7680 x 4320 BGRA picture is 132 MB: refused, never read
constexpr size_t kMaxQueuedVideo = 4, kMaxQueuedAudio = 400;

constexpr size_t kTokenChars = 32;
constexpr size_t kHelloBytes = 12 + kTokenChars;
// A sender serves at most this many receivers, a thread each. Connections that have not yet said who
// they are wait without a thread, at most kMaxUnproven of them for at most kHelloWaitMs: a receiver
// opens with its hello at once, so a flood of connections that say nothing or the wrong token costs
// the sender no thread and no socket beyond a moment.
constexpr size_t kMaxReceivers = 64, kMaxUnproven = 64;
constexpr int kHelloWaitMs = 3000;

// Where the announcements may go, for one user: TAVONEL_NDI_STANDIN_DIR when set (that one or none);
// else "tavonel-ndi" in the user's runtime folder (XDG_RUNTIME_DIR) when that is the user's own; else
// tavonel-ndi-<uid> in the temporary folder (TMPDIR, else /tmp); and when another user made that one
// first, or may open it, tavonel-ndi-<machine> in the home's .cache. A folder is used only when it is a
// directory of this user that nobody else may enter (another's would let them read the tokens or put a
// source of their own in place of ours); each one passed over is said, with why, in `notes`.
struct AnnouncePlaces {
  std::string standin, runtime, tmp, home, machine;
  uid_t uid = 0;
};
struct AnnounceChoice {
  std::string folder;  // empty: none to use
  std::vector<std::string> notes;
};
AnnounceChoice chooseAnnounceFolder(const AnnouncePlaces& places);
// The choice from this process's environment.
AnnounceChoice processAnnounceFolder();
// The folder of processAnnounceFolder, made 0700 when missing; its notes go to standard error, once each.
std::string announceFolder();
// A sender's token: 32 hexadecimal digits from the system's random source.
std::string makeToken();
// Whether the kTokenChars characters at `given` are the token, taking as long whichever differ.
bool sameToken(const char* given, const std::string& token);
std::string machineName();
uint64_t fnv(const std::string& s);

bool writeAll(int fd, const void* data, size_t n);
// Reads exactly n bytes, looking at `stop` every 100 ms; false at the end of the stream or a stop.
bool readAll(int fd, void* data, size_t n, const std::atomic<bool>& stop, int idleLimitMs = -1);
// Reads a message body of n bytes into the front of `buf`, which grows only as the bytes come.
bool readBody(int fd, size_t n, std::vector<char>& buf, const std::atomic<bool>& stop);
void putWords(std::string& out, std::initializer_list<uint32_t> words);
uint32_t bitsOf(float f);
float floatOf(uint32_t u);

// BT.709 limited range, as the program's engine writes UYVY.
void uyvyToBgra(const uint8_t* src, int w, int h, uint8_t* dst);

// A source in the announcement folder.
struct Announced {
  std::string name, url, token;
};
// The announced sources whose process still runs, by name (the files of ended ones are removed).
std::vector<Announced> readAnnouncements();
// A connection to an announced address on 127.0.0.1, or -1.
int connectTo(const std::string& url);

}  // namespace tvndi
