#include "app/workbook/zip.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavonel::workbook {

namespace {

constexpr const char* kNotZip = "Not a zip / xlsx file";
constexpr const char* kDamaged = "The zip is damaged";
constexpr const char* kUnpack = "A file in the zip could not be unpacked";

// ---- DEFLATE ----

// Bits come least significant first. Whole bytes are loaded into a 64-bit buffer; past the end of
// the input the bits above `count` are zero, and the caller checks a code's length against `count`.
struct BitReader {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;
  uint64_t buf = 0;
  int count = 0;

  void refill() {
    if (n - pos >= 8) {
      // Eight bytes at once; the bits above `count` then hold the next byte's first bits, which the
      // next refill puts in the same place again.
      uint64_t w;
      std::memcpy(&w, p + pos, 8);
      buf |= w << count;
      pos += static_cast<size_t>((63 - count) >> 3);
      count |= 56;
      return;
    }
    while (count <= 56 && pos < n) {
      buf |= static_cast<uint64_t>(p[pos++]) << count;
      count += 8;
    }
  }
  bool take(int k, uint32_t& v) {
    if (count < k) refill();
    if (count < k) return false;
    v = static_cast<uint32_t>(buf & ((uint64_t{1} << k) - 1));
    buf >>= k;
    count -= k;
    return true;
  }
  void drop(int k) {
    buf >>= k;
    count -= k;
  }
};

constexpr int kFastBits = 10;

// A canonical code: how many codes each length has and the symbols in code order, plus a table
// indexed by the next kFastBits input bits for every code that short. Longer codes, and bit
// patterns no code has, go the slow way through the counts.
struct Code {
  std::array<uint16_t, 16> count{};
  std::array<uint16_t, 320> symbol{};
  std::array<uint16_t, 1u << kFastBits> fast{};  // symbol << 4 | length; 0 when not there
};

// Complete: every code in use (the code-length code, the fixed literal code). SingleAllowed: complete,
// or one symbol only. Fixed: the fixed distance code, which leaves two five-bit codes unused.
enum class Shape { Complete, SingleAllowed, Fixed };

bool buildCode(Code& c, const uint8_t* lengths, int n, Shape shape) {
  c.count.fill(0);
  c.fast.fill(0);
  int used = 0;
  for (int i = 0; i < n; ++i) {
    ++c.count[lengths[i]];
    if (lengths[i]) ++used;
  }
  c.count[0] = 0;
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= c.count[len];
    if (left < 0) return false;  // over-subscribed
  }
  // An incomplete code is only the single code of a block that needs one symbol.
  if (left > 0 && shape != Shape::Fixed && !(shape == Shape::SingleAllowed && used == 1)) return false;

  std::array<uint16_t, 16> offset{};
  for (int len = 1; len < 15; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + c.count[len]);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) c.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);

  // The fast table: walk the codes in canonical order and spread each short one over every index
  // whose low bits are its code, reversed (codes are sent most significant bit first).
  uint32_t code = 0;
  int index = 0;
  for (int len = 1; len <= 15; ++len) {
    for (int k = 0; k < c.count[len]; ++k, ++index, ++code) {
      if (len > kFastBits) continue;
      uint32_t rev = 0;
      for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      for (uint32_t i = rev; i < (1u << kFastBits); i += 1u << len)
        c.fast[i] = static_cast<uint16_t>(c.symbol[index] << 4 | len);
    }
    code <<= 1;
  }
  return true;
}

bool decodeSymbol(BitReader& in, const Code& c, int& sym) {
  if (in.count < 15) in.refill();
  const uint16_t e = c.fast[in.buf & ((1u << kFastBits) - 1)];
  if (e) {
    const int len = e & 15;
    if (len > in.count) return false;
    in.drop(len);
    sym = e >> 4;
    return true;
  }
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    if (len > in.count) return false;
    code |= static_cast<int>((in.buf >> (len - 1)) & 1u);
    const int cnt = c.count[len];
    if (code - cnt < first) {
      in.drop(len);
      sym = c.symbol[index + (code - first)];
      return true;
    }
    index += cnt;
    first = (first + cnt) << 1;
    code <<= 1;
  }
  return false;
}

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Output {
  std::string& s;
  size_t len = 0;
  size_t limit;
  // Room for the longest match after `len` and a step of copying beyond it, or all the room the
  // limit leaves. The string grows by
  // doubling but never past the limit.
  void makeRoom() {
    if (s.size() - len >= 266 || s.size() >= limit) return;
    s.resize(std::min(limit, std::max(len + 266, s.size() + (size_t{256} << 10))));
  }
};

bool inflateBlock(BitReader& in, Output& out, const Code& lit, const Code& dist) {
  for (;;) {
    out.makeRoom();
    in.refill();
    int sym;
    if (!decodeSymbol(in, lit, sym)) return false;
    if (sym < 256) {
      if (out.len >= out.limit) return false;
      out.s[out.len++] = static_cast<char>(sym);
      continue;
    }
    if (sym == 256) return true;
    sym -= 257;
    if (sym >= 29) return false;
    uint32_t extra = 0;
    if (!in.take(kLenExtra[sym], extra)) return false;
    const size_t length = kLenBase[sym] + extra;
    int dsym;
    if (!decodeSymbol(in, dist, dsym) || dsym >= 30) return false;
    if (!in.take(kDistExtra[dsym], extra)) return false;
    const size_t distance = kDistBase[dsym] + extra;
    if (distance > out.len || out.len + length > out.limit) return false;
    char* d = out.s.data() + out.len;
    const char* from = d - distance;
    const bool slack = out.s.size() - out.len >= length + 8;
    out.len += length;
    if (distance >= 8 && slack) {
      // Eight bytes a step, each step reading only bytes already written; the last step may write
      // up to seven bytes past the match, into room that later output overwrites.
      for (size_t i = 0; i < length; i += 8) std::memcpy(d + i, from + i, 8);
    } else {
      for (size_t i = 0; i < length; ++i) d[i] = from[i];  // a short distance repeats its pattern
    }
  }
}

const std::pair<Code, Code>& fixedCodes() {
  static const std::pair<Code, Code> codes = [] {
    std::pair<Code, Code> c;
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    buildCode(c.first, lengths, 288, Shape::Complete);
    std::fill(lengths, lengths + 30, 5);
    buildCode(c.second, lengths, 30, Shape::Fixed);
    return c;
  }();
  return codes;
}

bool readDynamicCodes(BitReader& in, Code& lit, Code& dist) {
  uint32_t hlit, hdist, hclen;
  if (!in.take(5, hlit) || !in.take(5, hdist) || !in.take(4, hclen)) return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  if (hlit > 286 || hdist > 30) return false;
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t clen[19] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t v;
    if (!in.take(3, v)) return false;
    clen[kOrder[i]] = static_cast<uint8_t>(v);
  }
  Code lencode;
  if (!buildCode(lencode, clen, 19, Shape::Complete)) return false;

  uint8_t lengths[286 + 30] = {};
  const uint32_t total = hlit + hdist;
  uint32_t i = 0;
  while (i < total) {
    int sym;
    if (!decodeSymbol(in, lencode, sym)) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      if (!in.take(2, repeat)) return false;
      repeat += 3;
    } else if (sym == 17) {
      if (!in.take(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!in.take(7, repeat)) return false;
      repeat += 11;
    }
    if (i + repeat > total) return false;
    while (repeat--) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;
  return buildCode(lit, lengths, static_cast<int>(hlit), Shape::SingleAllowed) &&
         buildCode(dist, lengths + hlit, static_cast<int>(hdist), Shape::SingleAllowed);
}

bool inflateStored(BitReader& in, Output& out) {
  in.drop(in.count & 7);  // the rest of the current byte
  uint32_t len, nlen;
  if (!in.take(16, len) || !in.take(16, nlen) || (len ^ 0xFFFFu) != nlen) return false;
  if (out.len + len > out.limit) return false;
  const size_t buffered = static_cast<size_t>(in.count / 8);
  if (buffered + (in.n - in.pos) < len) return false;
  if (out.s.size() < out.len + len) out.s.resize(std::min(out.limit, std::max(out.len + len, out.s.size() * 2)));
  size_t k = 0;
  for (; k < len && in.count >= 8; ++k) {
    out.s[out.len++] = static_cast<char>(in.buf & 0xFF);
    in.drop(8);
  }
  const size_t rest = len - k;
  if (rest > 0) {
    // The buffer is empty now, but its high bits still hold the start of the byte at `pos`, which
    // this copy consumes: they must not be read again.
    in.buf = 0;
    std::memcpy(out.s.data() + out.len, in.p + in.pos, rest);
    out.len += rest;
    in.pos += rest;
  }
  return true;
}

// ---- ZIP ----

uint32_t field(std::string_view a, size_t at, int bytes) {
  if (at > a.size() || a.size() - at < static_cast<size_t>(bytes)) return 0;
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(a[at + i]);
  return v;
}

bool hasSignature(std::string_view a, size_t at, uint8_t third, uint8_t fourth) {
  return at <= a.size() && a.size() - at >= 4 && a[at] == 'P' && a[at + 1] == 'K' &&
         static_cast<uint8_t>(a[at + 2]) == third && static_cast<uint8_t>(a[at + 3]) == fourth;
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

bool inflateRaw(std::string_view input, std::string& output, size_t limit) {
  output.clear();
  BitReader in{reinterpret_cast<const uint8_t*>(input.data()), input.size()};
  Output out{output, 0, limit};
  // The whole limit is reserved once (address space; pages are only touched as output reaches
  // them), so the output never moves while it grows.
  output.reserve(std::min(limit, kZipTotalCap));
  bool ok = false;
  for (;;) {
    uint32_t final, type;
    if (!in.take(1, final) || !in.take(2, type)) break;
    bool block = false;
    if (type == 0) {
      block = inflateStored(in, out);
    } else if (type == 1) {
      const auto& fixed = fixedCodes();
      block = inflateBlock(in, out, fixed.first, fixed.second);
    } else if (type == 2) {
      Code lit, dist;
      block = readDynamicCodes(in, lit, dist) && inflateBlock(in, out, lit, dist);
    }
    if (!block) break;
    if (final) {
      ok = true;
      break;
    }
  }
  output.resize(out.len);
  return ok;
}

uint32_t zipCrc32(std::string_view data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : data) c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool readZip(std::string_view a, ZipEntries& entries, std::string* error,
             const std::function<bool(std::string_view)>& wanted) {
  entries.clear();
  if (a.size() < 22) return fail(error, kNotZip);
  // The end record sits behind a comment of at most 65,535 bytes; the one nearest the end wins.
  const size_t lowest = a.size() > 65557 ? a.size() - 65557 : 0;
  size_t end = a.size() - 22;
  for (;; --end) {
    if (hasSignature(a, end, 5, 6)) break;
    if (end == lowest) return fail(error, kNotZip);
  }
  const uint32_t count = field(a, end + 10, 2);
  size_t at = field(a, end + 16, 4);
  size_t unpacked = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!hasSignature(a, at, 1, 2)) return true;  // a short directory keeps what it listed
    const uint32_t method = field(a, at + 10, 2);
    const uint32_t packedSize = field(a, at + 20, 4);
    const uint32_t declared = field(a, at + 24, 4);
    const uint32_t nameLen = field(a, at + 28, 2);
    const uint32_t extraLen = field(a, at + 30, 2);
    const uint32_t commentLen = field(a, at + 32, 2);
    const size_t local = field(a, at + 42, 4);
    if (a.size() < at + 46 + nameLen) return fail(error, kDamaged);
    std::string name(a.substr(at + 46, nameLen));
    if (!hasSignature(a, local, 3, 4)) return fail(error, kDamaged);
    const size_t data = local + 30 + field(a, local + 26, 2) + field(a, local + 28, 2);
    if (a.size() < data || a.size() - data < packedSize) return fail(error, kDamaged);
    const std::string_view packed = a.substr(data, packedSize);
    at += 46 + static_cast<size_t>(nameLen) + extraLen + commentLen;
    if (wanted && !wanted(name)) continue;
    if (method == 0) {
      entries[std::move(name)] = std::string(packed);
    } else if (method == 8) {
      // The declared size is the file's word only: the caps hold whatever it claims.
      size_t limit = std::max<size_t>(static_cast<size_t>(declared) + 1024, 1u << 20);
      limit = std::min({limit, kZipEntryCap, kZipTotalCap - unpacked});
      std::string content;
      if (!inflateRaw(packed, content, limit)) return fail(error, kUnpack);
      unpacked += content.size();
      if (content.capacity() > 2 * content.size()) content.shrink_to_fit();
      entries[std::move(name)] = std::move(content);
    }
  }
  return true;
}

std::string writeZip(const std::vector<ZipEntry>& entries, std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  const uint32_t dosTime = static_cast<uint32_t>(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
  const uint32_t dosDate = static_cast<uint32_t>((t.tm_year + 1900 - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
  std::string out, directory;
  for (const ZipEntry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = zipCrc32(e.data);
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    const uint32_t nameLen = static_cast<uint32_t>(e.name.size()) & 0xFFFF;
    out += "PK\x03\x04";
    put16(out, 20);
    put16(out, 0x0800);
    put16(out, 0);
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, nameLen);
    put16(out, 0);
    out += e.name;
    out += e.data;

    directory += "PK\x01\x02";
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0x0800);
    put16(directory, 0);
    put16(directory, dosTime);
    put16(directory, dosDate);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, nameLen);
    for (int k = 0; k < 4; ++k) put16(directory, 0);  // extra, comment, disk, internal attributes
    put32(directory, 0);
    put32(directory, offset);
    directory += e.name;
  }
  const uint32_t dirOffset = static_cast<uint32_t>(out.size());
  out += directory;
  out += "PK\x05\x06";
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, dirOffset);
  put16(out, 0);
  return out;
}

}  // namespace tavonel::workbook
