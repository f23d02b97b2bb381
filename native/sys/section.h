#pragma once
// Named shared-memory sections between our processes.
//
// On the wire a section keeps its full name "Local\<name>"; underneath it is the POSIX object "/<name>".
// Creating is exclusive (a name in use is refused, never attached to), the object is private to the user
// (mode 0600) and zero-filled. Openers check that the object belongs to the same user before they touch it.
// The creator unlinks the name when its last holder lets go, because POSIX objects outlive their creator.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sys/result.h"

namespace sys {

class Section {
 public:
  ~Section();
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  const std::string& name() const { return name_; }  // without "Local\"
  std::string osName() const { return "Local\\" + name_; }

  // Word access for counters and sequence numbers shared with other processes.
  uint32_t load32(uint64_t offset) const;         // acquire
  void store32(uint64_t offset, uint32_t value);  // release
  void put32(uint64_t offset, uint32_t value);    // plain little-endian write (for heads at creation)
  // A holder that waits for another process to store a word sleeps in wait32 until the word is no longer
  // `seen`, a holder calls wake32 on it, or `bound` has passed (a wake may also come for no reason, so
  // the caller looks at the word again). The storer calls wake32 after its store32.
  void wait32(uint64_t offset, uint32_t seen, std::chrono::microseconds bound) const;
  // The same with no bound: only a change or a wake ends it.
  void wait32(uint64_t offset, uint32_t seen) const;
  void wake32(uint64_t offset) const;

  // True while the name still opens this very object. A POSIX name goes when its creator lets go even
  // though others still map the object; a peer that outlives the creator uses this to find the new one.
  bool stillNamed() const;
  // Whether this holder removes the name when it lets go (the creator does). A peer that should outlive
  // the creator's hold on the name takes it over.
  void ownName(bool own) { owner_ = own; }

 private:
  friend Result<std::shared_ptr<Section>> createSection(std::string_view, uint64_t);
  friend Result<std::shared_ptr<Section>> openSection(std::string_view, uint64_t, bool);
  Section() = default;
  std::string name_;
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  int fd_ = -1;
  bool owner_ = false;
};

// The text a name already in use is refused with.
inline constexpr const char* kSectionNameInUse = "shared memory name already in use";

// Creates the section `name` ("Local\" prefix optional) of `bytes` bytes, zero-filled.
Result<std::shared_ptr<Section>> createSection(std::string_view name, uint64_t bytes);
// Opens an existing section made by the same user; fails when it is smaller than minBytes.
Result<std::shared_ptr<Section>> openSection(std::string_view name, uint64_t minBytes, bool writable);
// Removes a section name left behind by a process that died (no-op when absent).
void unlinkSection(std::string_view name);
// Removes `base` and every name of ours that continues it with "-" (the sections a dead engine made
// from its base name); returns how many were removed.
int unlinkSectionFamily(std::string_view base);
// Removes the sections of engines that ended without removing them: "<prefix><pid>" and its "-" family
// where no process <pid> is alive; returns how many names were removed.
int sweepDeadEngineSections(std::string_view prefix = "tavn-");
// The POSIX object name for a wire name, or empty when the name cannot be one.
std::string posixSectionName(std::string_view name);

}  // namespace sys
