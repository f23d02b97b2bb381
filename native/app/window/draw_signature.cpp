#include "app/window/draw_signature.h"

#include <algorithm>
#include <cstring>

namespace tavonel {

uint64_t pictureSignature(const ImDrawData* data, const std::vector<ImTextureID>& still, bool& onlyStill) {
  // FNV-1a over everything the renderer would read, eight bytes a step: the vertices of a busy window
  // are a megabyte, hashed on every frame.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, b + i, 8);
      h = (h ^ word) * 1099511628211ull;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  onlyStill = true;
  if (!data || !data->Valid) return h;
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
  return h;
}

}  // namespace tavonel
