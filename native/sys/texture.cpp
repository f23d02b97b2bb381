/*
 * Shares pictures between processes as named shared memory objects, each a 64-byte header followed
 * by the picture's bytes. The name is computed from a 64-bit id holding the creator's pid and a
 * serial, so the id is all that another process of the same user needs to open it. Counters in the
 * header, changed atomically through every mapping, tell the creator whether a lent id or an
 * opener's mapping is outstanding. A separate table in each process keeps textures open on behalf
 * of bare ids. Names end with their creator, and the sweep removes those whose process died first.
 */
#include "sys/texture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sys/os_error.h"
#include "sys/section.h"

namespace sys {

namespace {

// The object starts with a small header so an opener learns the picture's shape from the object itself.
constexpr uint32_t kMagic = 0x58545654;  // "TVTX"
// An opener refuses any other number, so a change to the layout of Header needs a new one here.
constexpr uint32_t kVersion = 1;
constexpr uint64_t kHeaderBytes = 64;

// Both sides read this layout straight from shared memory. It fills the 64 bytes exactly, with
// stamp at offset 56, so another field means raising kHeaderBytes as well.
struct Header {
  uint32_t magic;
  uint32_t version;
  uint32_t width;
  uint32_t height;
  uint32_t format;
  uint32_t arraySize;
  uint32_t rowPitch;
  uint32_t shownFormat;  // of the picture drawn last (notePicture); 0 when made
  uint64_t bytes;
  uint32_t lent;  // handles lent by the creator, not yet taken over or given back
  uint32_t maps;  // mappings held by openers
  // What the creator says of the picture it drew last (notePicture).
  uint32_t shownWidth;
  uint32_t shownHeight;
  uint64_t stamp;
};
constexpr uint64_t kLentOffset = offsetof(Header, lent);
constexpr uint64_t kMapsOffset = offsetof(Header, maps);
constexpr uint64_t kShownWidthOffset = offsetof(Header, shownWidth);
constexpr uint64_t kShownHeightOffset = offsetof(Header, shownHeight);
constexpr uint64_t kStampOffset = offsetof(Header, stamp);
constexpr uint64_t kShownFormatOffset = offsetof(Header, shownFormat);
// headWord64 makes an atomic_ref of the stamp, which needs its natural alignment.
static_assert(kStampOffset % 8 == 0);
static_assert(sizeof(Header) <= kHeaderBytes);

// Counts per process; the pid in the upper half of the id keeps equal serials of two processes
// apart.
std::atomic<uint32_t> g_serial{0};

// The words are shared with other processes, so they are reached as atomics in place instead of
// through a Header copy. The offset must be a multiple of 4.
std::atomic_ref<uint32_t> headWord(uint8_t* head, uint64_t offset) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(head + offset));
}
std::atomic_ref<uint64_t> headWord64(uint8_t* head, uint64_t offset) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(head + offset));
}

// Takes one off a counter that never goes below zero; false when it was zero already.
bool takeOne(std::atomic_ref<uint32_t> w) {
  // A plain fetch_sub could wrap 0 round to 4294967295. A failed exchange reloads v, so the loop
  // retests for zero before each try.
  uint32_t v = w.load(std::memory_order_acquire);
  while (v > 0)
    if (w.compare_exchange_weak(v, v - 1, std::memory_order_acq_rel)) return true;
  return false;
}

// Holds one entry per holdSharedHandle call, so an id held twice has two textures in its vector
// and needs two closes.
struct HandleTable {
  std::mutex mu;
  std::map<uint64_t, std::vector<std::shared_ptr<SharedTexture>>> held;
};
HandleTable& handles() {
  static HandleTable t;
  return t;
}

}  // namespace

// Pid 1234 and serial 5 give a name ending in "-tex-1234-5". The effective user id is part of it,
// so a process of another user computes a different name for the same id.
std::string sharedTextureName(uint64_t id) {
  return "tavonel-" + std::to_string(geteuid()) + "-tex-" + std::to_string(id >> 32) + "-" +
         std::to_string(id & 0xffffffffu);
}

// The body runs before section_ is released, so the header just below data_ is still mapped when
// the count is lowered.
SharedTexture::~SharedTexture() {
  // The Section unmaps, and unlinks for the creator; an opener first lets the creator know it is done.
  if (!creator_ && data_) takeOne(headWord(data_ - kHeaderBytes, kMapsOffset));
}

// Makes the object, writes its header and returns the creator's texture, whose mapping is not
// counted in maps. Fails with EINVAL for a zero width, height or byte count, otherwise with the
// error of createSection.
Result<std::shared_ptr<SharedTexture>> createSharedTexture(const SharedTextureInfo& info) {
  using R = Result<std::shared_ptr<SharedTexture>>;
  if (info.width == 0 || info.height == 0 || info.bytes == 0) return R::fail(osErrorText(EINVAL));
  // A name can be left behind by a crashed process whose pid we now have; such names are skipped.
  Result<std::shared_ptr<Section>> s = Result<std::shared_ptr<Section>>::fail(kSectionNameInUse);
  uint64_t id = 0;
  // The result starts out as "name in use" so that the first pass runs. Only that error leads to
  // another serial, for at most 64 names; any other ends the loop at once.
  for (int attempt = 0; attempt < 64 && !s && s.error == kSectionNameInUse; ++attempt) {
    uint32_t serial = ++g_serial;
    if (serial == 0) serial = ++g_serial;  // 0 never names a texture
    id = (static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) | serial;
    s = createSection(sharedTextureName(id), kHeaderBytes + info.bytes);
  }
  if (!s) return R::fail(s.error);
  // The members not listed here, the two counters and the picture note, start at zero.
  Header h{kMagic, kVersion, info.width, info.height, info.format, info.arraySize, info.rowPitch, 0, info.bytes};
  std::memcpy((*s)->data(), &h, sizeof h);
  std::shared_ptr<SharedTexture> t(new SharedTexture());
  t->section_ = *s;
  t->info_ = info;
  t->id_ = id;
  t->data_ = (*s)->data() + kHeaderBytes;
  t->creator_ = true;
  return R::ok(std::move(t));
}

// Maps the object named by the id and takes its shape from the header. Each success counts one
// mapping and uses up one lent handle if there is any, whoever it was lent to.
Result<std::shared_ptr<SharedTexture>> openSharedTexture(uint64_t id) {
  using R = Result<std::shared_ptr<SharedTexture>>;
  if (id == 0 || (id & 0xffffffffu) == 0) return R::fail(osErrorText(EINVAL));
  // Asking for at least kHeaderBytes makes the header readable and keeps the subtraction in the
  // size check below from going under zero.
  auto s = openSection(sharedTextureName(id), kHeaderBytes, true);
  if (!s) return R::fail(s.error);
  Header h{};
  std::memcpy(&h, (*s)->data(), sizeof h);
  // The picture's bytes must fit behind the header: an object of 576 bytes can hold at most 512.
  // Comparing with the difference avoids a sum that a huge h.bytes could overflow.
  if (h.magic != kMagic || h.version != kVersion || h.bytes > (*s)->size() - kHeaderBytes)
    return R::fail(osErrorText(EINVAL));
  std::shared_ptr<SharedTexture> t(new SharedTexture());
  t->section_ = *s;
  t->info_ = SharedTextureInfo{h.width, h.height, h.format, h.arraySize, h.rowPitch, h.bytes};
  t->id_ = id;
  t->data_ = (*s)->data() + kHeaderBytes;
  // The mapping is counted before the lent handle is taken, so at no moment are both zero while
  // the texture passes from one to the other.
  headWord((*s)->data(), kMapsOffset).fetch_add(1, std::memory_order_acq_rel);
  takeOne(headWord((*s)->data(), kLentOffset));
  return R::ok(std::move(t));
}

// Counts the handle before the id is given out, so the texture already reads as in use when the
// receiver learns of it. Each call needs its own open or returnSharedHandle to balance it.
uint64_t lendSharedTexture(const SharedTexture& texture) {
  if (!texture.data()) return 0;
  headWord(texture.data() - kHeaderBytes, kLentOffset).fetch_add(1, std::memory_order_acq_rel);
  return texture.id();
}

uint32_t sharedTextureLentHandles(const SharedTexture& texture) {
  if (!texture.data()) return 0;
  return headWord(texture.data() - kHeaderBytes, kLentOffset).load(std::memory_order_acquire);
}

bool sharedTextureInUse(const SharedTexture& texture) {
  if (!texture.data()) return false;
  uint8_t* head = texture.data() - kHeaderBytes;
  // Lent is read before maps, the reverse of the order in which an open changes them: a reader
  // that finds the lent handle gone also sees the mapping that replaced it.
  return headWord(head, kLentOffset).load(std::memory_order_acquire) > 0 ||
         headWord(head, kMapsOffset).load(std::memory_order_acquire) > 0;
}

void notePicture(const SharedTexture& texture, const PictureNote& note) {
  if (!texture.data()) return;
  uint8_t* head = texture.data() - kHeaderBytes;
  headWord(head, kShownWidthOffset).store(note.width, std::memory_order_relaxed);
  headWord(head, kShownHeightOffset).store(note.height, std::memory_order_relaxed);
  headWord(head, kShownFormatOffset).store(note.format, std::memory_order_relaxed);
  // Stored last and with release, so whoever reads this stamp also sees the size and format
  // written before it.
  headWord64(head, kStampOffset).store(note.stamp, std::memory_order_release);
}

PictureNote pictureNote(const SharedTexture& texture) {
  PictureNote n;
  if (!texture.data()) return n;
  uint8_t* head = texture.data() - kHeaderBytes;
  // Read first, to pair with the release store in notePicture: the size and format that follow are
  // at least as new as this stamp.
  n.stamp = headWord64(head, kStampOffset).load(std::memory_order_acquire);
  n.width = headWord(head, kShownWidthOffset).load(std::memory_order_relaxed);
  n.height = headWord(head, kShownHeightOffset).load(std::memory_order_relaxed);
  n.format = headWord(head, kShownFormatOffset).load(std::memory_order_relaxed);
  // A part larger than the texture is no part of it: the whole picture is read then.
  if (n.width > texture.info().width || n.height > texture.info().height || n.width == 0 || n.height == 0)
    n.width = n.height = 0;
  return n;
}

// Gives the texture's shape narrowed to the picture drawn last. Row pitch and byte count stay the
// texture's own, so a 10x6 picture in a 16x8 texture with 64-byte rows is still stepped through by
// 64.
SharedTextureInfo pictureInfo(const SharedTexture& texture) {
  SharedTextureInfo info = texture.info();
  const PictureNote note = pictureNote(texture);
  if (note.width != 0) info.width = note.width, info.height = note.height;
  if (note.format != 0) info.format = note.format;
  return info;
}

bool returnSharedHandle(uint64_t id) {
  if (id == 0 || (id & 0xffffffffu) == 0) return false;
  // Opens the bare section, because openSharedTexture would count a mapping and take the lent
  // handle itself.
  auto s = openSection(sharedTextureName(id), kHeaderBytes, true);
  if (!s) return false;
  uint32_t magic = (*s)->load32(0);
  if (magic != kMagic) return false;
  return takeOne(headWord((*s)->data(), kLentOffset));
}

// Opens a new mapping for each call, before taking the lock. The table's reference keeps the
// texture in use until closeSharedHandle, even when the caller drops the returned one.
Result<std::shared_ptr<SharedTexture>> holdSharedHandle(uint64_t id) {
  auto t = openSharedTexture(id);
  if (!t) return t;
  auto& tab = handles();
  std::lock_guard lk(tab.mu);
  tab.held[id].push_back(*t);
  return t;
}

bool closeSharedHandle(uint64_t id) {
  if (id == 0) return false;
  // Declared before the lock guard and so destroyed after it: unmapping, and whatever else the
  // destructor does, happens with the mutex free.
  std::shared_ptr<SharedTexture> last;  // released outside the lock
  auto& tab = handles();
  std::lock_guard lk(tab.mu);
  auto it = tab.held.find(id);
  if (it == tab.held.end() || it->second.empty()) return false;
  last = std::move(it->second.back());
  it->second.pop_back();
  if (it->second.empty()) tab.held.erase(it);
  return true;
}

int sharedHandleCount(uint64_t id) {
  auto& tab = handles();
  std::lock_guard lk(tab.mu);
  auto it = tab.held.find(id);
  return it == tab.held.end() ? 0 : static_cast<int>(it->second.size());
}

// Cutting two characters drops the dash as well, so "-tex-1234-0" becomes "-tex-1234". The family
// is that base and its dashed names, which leaves those of pid 12345 alone.
int unlinkOwnSharedTextures() {
  // Every texture this process made is named "<the name of id pid:0> less its 0" followed by a serial.
  const std::string zero = sharedTextureName(static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32);
  return unlinkSectionFamily(zero.substr(0, zero.size() - 2));
}

// Looks only at names with this user's prefix, reads the pid after it and unlinks those whose
// process no longer runs. Returns how many it removed, or 0 when the folder cannot be read.
int sweepStaleSharedTextures() {
  const std::string prefix = "tavonel-" + std::to_string(geteuid()) + "-tex-";
  DIR* d = opendir("/dev/shm");
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size()) continue;
    std::string pidText = name.substr(prefix.size(), dash - prefix.size());
    // Digits only, and no more than ten of them, so std::stoll can neither throw nor overflow.
    if (pidText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 10) continue;
    long long pid = std::stoll(pidText);
    if (pid <= 0 || pid == getpid()) continue;
    // Signal 0 only asks whether the process exists. Any error but ESRCH, such as EPERM for
    // another user's process, counts as alive. A number beyond 0x7fffffff fits no pid_t and goes
    // straight to removal.
    if (pid <= 0x7fffffff && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    if (shm_unlink(("/" + name).c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace sys
