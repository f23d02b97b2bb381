#include "app/window/draw_signature.h"

#include <algorithm>
#include <cstring>

namespace tavonel {

uint64_t pictureSignature(const ImDrawData* data, const std::vector<ImTextureID>& still, bool& onlyStill) {
  // Everything the renderer would read is hashed on every frame, and the vertices of a busy window are
  // a megabyte: long runs go through four independent multiply-rotate lanes 32 bytes a step (one chain
  // would wait on each multiply), short ones and the tails through an FNV-1a chain of their own.
  constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
  auto rotl = [](uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  uint64_t lane[4] = {k1 + k2, k2, 0, 0 - k1};
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      uint64_t w[4];
      std::memcpy(w, b + i, 32);
      for (int k = 0; k < 4; ++k) lane[k] = rotl(lane[k] + w[k] * k2, 31) * k1;
    }
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, b + i, 8);
      h = (h ^ word) * 1099511628211ull;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    // Where the long run ended counts too, so bytes moved from one run to the next change the hash.
    h = (h ^ n) * 1099511628211ull;
  };
  auto result = [&] { return h ^ rotl(lane[0], 1) ^ rotl(lane[1], 7) ^ rotl(lane[2], 12) ^ rotl(lane[3], 18); };
  onlyStill = true;
  if (!data || !data->Valid) return result();
  mix(&data->DisplayPos, sizeof data->DisplayPos);
  mix(&data->DisplaySize, sizeof data->DisplaySize);
  mix(&data->FramebufferScale, sizeof data->FramebufferScale);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    mix(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    mix(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.TextureId, sizeof cmd.TextureId);
      mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      mix(&cmd.ElemCount, sizeof cmd.ElemCount);
      const bool callback = cmd.UserCallback != nullptr;
      mix(&callback, sizeof callback);
      if (callback || std::find(still.begin(), still.end(), cmd.TextureId) == still.end()) onlyStill = false;
    }
  }
  return result();
}

}  // namespace tavonel
