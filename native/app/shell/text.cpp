/*
 * Converts text between UTF-8 and UTF-16 by decoding one code point at a time and handing it to an
 * append helper that encodes it in the other form. The decoders do all the checking, and the
 * helpers encode whatever they are given. Folding and cutting work on the UTF-8 bytes directly,
 * without decoding.
 */
#include "app/shell/text.h"

namespace tavonel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above 0xFFFF the value less 0x10000 is split into two 10-bit halves: U+1F600 leaves 0xF600,
// giving D83D and DE00.
void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // The reverse of the split in appendUtf16; the extra step of i consumes the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        // Only the unpaired unit is replaced; the one after it is decoded on its own next.
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Ill-formed input is replaced one maximal subpart at a time: a lead byte with the continuation
// bytes that could still belong to it gives one U+FFFD.
std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n && text[i] != 0) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t c = 0;
    // These bounds apply to the second byte only. Narrowing them after E0 and F0 rejects overlong
    // forms, and after F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t k = i + 1;
    bool ok = true;
    for (int m = 0; m < need; ++m, ++k) {
      // The zero keeps the read inside the text at its end.
      unsigned char cb = k < n ? byte(k) : 0;
      unsigned char first = m == 0 ? lo : 0x80, last = m == 0 ? hi : 0xBF;
      if (k >= n || cb < first || cb > last) {
        ok = false;
        break;
      }
      c = (c << 6) | (cb & 0x3F);
    }
    if (ok) {
      appendUtf16(out, c);
    } else {
      out += kReplacement;
    }
    // k rests on the byte that did not fit, so that byte starts the next character: E2 82 41 gives
    // U+FFFD, then "A".
    i = k;
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string cutOnCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[end] is the first byte left out, and it exists because the text is longer than maxBytes.
  // Cutting 61 E2 82 AC at 3 steps back from AC to E2 and keeps only 61.
  size_t end = maxBytes;
  // Step back over continuation bytes to the lead byte of the character the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace tavonel
