#pragma once
// FNV-1a 64: a small, stable hash of bytes for keys that must come out the same in every run and on
// every machine (instance names, cache keys of pictures, card signatures). Not for anything an
// attacker may steer into collisions.
//
//   fnv1a64 (bytes)          the hash of a whole text
//   fnv1a64Add (hash, byte)  one more byte into a running hash started at kFnv1a64Basis
#include <cstdint>
#include <string_view>

namespace sys {

inline constexpr uint64_t kFnv1a64Basis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnv1a64Prime = 0x100000001b3ull;

constexpr uint64_t fnv1a64Add(uint64_t hash, uint8_t byte) { return (hash ^ byte) * kFnv1a64Prime; }

constexpr uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = kFnv1a64Basis;
  for (char c : bytes) h = fnv1a64Add(h, static_cast<uint8_t>(c));
  return h;
}

}  // namespace sys
