/*
 * Turns bytes into base64 text and back through one 256-entry table built at compile time from the
 * alphabet. The lenient decoders share a bit accumulator that passes over unknown characters; the
 * strict one drops blanks first, then reads groups of four and gives up at the first unknown
 * character.
 */
#include "sys/base64.h"

#include <algorithm>
#include <array>

namespace sys {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> decodeTable() {
  std::array<int8_t, 256> t{};
  // Zero is the value of "A", so characters outside the alphabet, "=" among them, need -1.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = decodeTable();

template <class Out>
void decodeInto(std::string_view text, Out& out) {
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int v = kTable[c];
    if (v < 0) continue;
    // Old bits fall off the top harmlessly, as at most 12 are pending. "TW" gives 19 and 22: 12
    // bits, of which the top 8 are 77 ("M") and 4 wait for the next character.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<typename Out::value_type>((acc >> bits) & 0xff));
    }
  }
}

}  // namespace

std::string base64Encode(const uint8_t* data, size_t len) {
  std::string out;
  out.reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < len; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left: the single byte "M" becomes "TQ==".
  if (i < len) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < len) v |= uint32_t(data[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < len ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<uint8_t> base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  decodeInto(text, out);
  return out;
}

std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') kept += c;
  std::vector<uint8_t> out;
  out.reserve(kept.size() / 4 * 3);
  for (size_t at = 0; at < kept.size(); at += 4) {
    const size_t end = std::min(at + 4, kept.size());
    uint32_t acc = 0;
    int n = 0;
    for (size_t i = at; i < end && kept[i] != '='; ++i, ++n) {
      const int v = kTable[static_cast<unsigned char>(kept[i])];
      if (v < 0) return std::nullopt;
      acc |= static_cast<uint32_t>(v) << (18 - 6 * n);
    }
    // n characters carry n - 1 whole bytes, so a lone character in a group yields nothing.
    for (int k = 0; k + 1 < n; ++k) out.push_back(static_cast<uint8_t>(acc >> (16 - 8 * k)));
  }
  return out;
}

std::string base64DecodeToString(std::string_view text) {
  std::string out;
  decodeInto(text, out);
  return out;
}

}  // namespace sys
