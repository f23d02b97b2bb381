#pragma once
// The clone attribute and the clamps every software kernel uses.

// Hot loops are built twice, for AVX2 and for any x86-64, and the loader picks the one the CPU runs.
#define TV_HOT __attribute__((target_clones("avx2", "default")))

namespace raster {

// Whether the processor has the wider registers the sixteen-lane kernels are built for (AVX-512 F, BW, VL
// and DQ, with AVX2 and FMA). Asked on first use, so a file's flag made from it does not depend on another
// file's flag having been made first.
inline bool wide_registers() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  return yes;
}

}  // namespace raster

// The target of a sixteen-lane kernel that repeats an eight-lane one's operations in its order, so the
// same levels: the wider registers, and no multiply and add fused into one rounding.
#define TV_WIDE_EXACT __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2"), optimize("fp-contract=off")))

// Around the sixteen-lane kernels: GCC 12 warns that the wide intrinsics' own placeholders may be read
// uninitialised when they are inlined, a known false positive of that compiler's headers.
#define TV_WIDE_KERNELS_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define TV_WIDE_KERNELS_END _Pragma("GCC diagnostic pop")

namespace raster {

// Clamps written as the vector min and max instructions compute them (the second operand wins when a
// compare is false), so the loops that use them stay branch-free.
inline float clamp01(float v) {
  v = v > 0.f ? v : 0.f;
  return v < 1.f ? v : 1.f;
}
inline float clamp255(float v) {
  v = v > 0.f ? v : 0.f;
  return v < 255.f ? v : 255.f;
}

}  // namespace raster
