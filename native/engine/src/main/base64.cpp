/*
 * Decodes in two passes: blanks are dropped first, so that groups of four line up wherever the
 * text was broken, then each group is packed into 24 bits and written out as up to three bytes.
 */
#include "main/base64.h"

namespace engine {

namespace {
int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
}  // namespace

std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (!is_blank(c)) kept.push_back(c);
  std::vector<uint8_t> out;
  if (kept.empty()) return out;
  out.reserve(3 * kept.size() / 4);
  for (size_t g = 0; g < kept.size(); g += 4) {
    size_t end = std::min(g + 4, kept.size());
    uint32_t bits = 0;
    int n = 0;
    // A '=' ends only its own group; whatever follows it inside the group is never looked at.
    for (size_t i = g; i < end && kept[i] != '='; ++i) {
      int v = value_of(kept[i]);
      if (v < 0) return std::nullopt;
      bits |= static_cast<uint32_t>(v) << (18 - 6 * n);
      ++n;
    }
    // `n` characters give n - 1 bytes: `TWE=` stops at the '=' with n at 3 and yields the two
    // bytes `Ma`.
    for (int k = 0; k < n - 1; ++k) out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * k)));
  }
  return out;
}

}  // namespace engine
