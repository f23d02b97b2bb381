/*
 * Turns bytes into a QR symbol and keeps finished symbols by text. encodeQr picks the smallest
 * version that fits, packs the bits, splits them into blocks with Reed-Solomon remainders,
 * interleaves those and lays them out on a Grid. The function patterns must be drawn before the
 * data, because their reserved flags steer both data placement and masking. The mask comes last,
 * and the format bits are redrawn after it because they name the mask.
 */
#include "app/services/qr/qr.h"

#include <array>
#include <cstdlib>

namespace tavonel {

namespace {

// Level M: error-correction codewords per block and the number of blocks, versions 1 to 40.
constexpr std::array<int, 41> kEccPerBlock = {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22,
                                              24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28,
                                              28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
constexpr std::array<int, 41> kBlocks = {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,
                                         9,  10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25,
                                         26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49};

// Counts the modules left for codewords once the function patterns are taken out; callers divide
// by 8 and drop the remainder. Version 2 gives 384 - 25 = 359, so 44 codewords and 7 spare
// modules. From version 7 on, the two version blocks take 36 more.
int rawModules(int v) {
  int r = (16 * v + 128) * v + 64;
  if (v >= 2) {
    int a = v / 7 + 2;
    r -= (25 * a - 10) * a - 55;
    if (v >= 7) r -= 36;
  }
  return r;
}

int dataCodewords(int v) { return rawModules(v) / 8 - kEccPerBlock[v] * kBlocks[v]; }

// Multiplies in GF(256) from y's top bit down, reducing by 0x11D whenever bit 7 is shifted out, so
// z stays below 256. For example, 0x80 times 0x02 gives 0x1D.
uint8_t gfMultiply(uint8_t x, uint8_t y) {
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<uint8_t>(z);
}

// Builds the product of (x - 2^i) for i below degree, highest power first, with the leading 1 left
// out. Degree 2 goes from {0, 1} to {1, 1} to {3, 2}, meaning x^2 + 3x + 2. The degree must be at
// least 1, since back() needs an element.
std::vector<uint8_t> rsDivisor(int degree) {
  std::vector<uint8_t> result(static_cast<size_t>(degree), 0);
  result.back() = 1;
  uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    for (size_t j = 0; j < result.size(); ++j) {
      result[j] = gfMultiply(result[j], root);
      if (j + 1 < result.size()) result[j] ^= result[j + 1];
    }
    root = gfMultiply(root, 0x02);
  }
  return result;
}

// Polynomial long division done as a shift register: each data byte moves the remainder up one
// place and cancels the term that falls out.
std::vector<uint8_t> rsRemainder(const std::vector<uint8_t>& data, const std::vector<uint8_t>& divisor) {
  std::vector<uint8_t> result(divisor.size(), 0);
  for (uint8_t b : data) {
    uint8_t factor = b ^ result[0];
    result.erase(result.begin());
    result.push_back(0);
    for (size_t i = 0; i < result.size(); ++i) result[i] ^= gfMultiply(divisor[i], factor);
  }
  return result;
}

// Modules are stored row by row. set also reserves the module; data placement and masking write
// dark directly and leave reserved alone.
struct Grid {
  int size;
  std::vector<bool> dark, reserved;
  explicit Grid(int s) : size(s), dark(static_cast<size_t>(s) * s), reserved(static_cast<size_t>(s) * s) {}
  void set(int x, int y, bool d) {
    dark[static_cast<size_t>(y) * size + x] = d;
    reserved[static_cast<size_t>(y) * size + x] = true;
  }
  bool at(int x, int y) const { return dark[static_cast<size_t>(y) * size + x]; }
};

void drawFormat(Grid& g, int mask) {
  int data = (0 << 3) | mask;  // level M is 00
  int rem = data;
  // Ten division steps leave the 10-bit remainder that protects the 5 data bits. The XOR below
  // keeps mask 0, whose data and remainder are both 0, from becoming fifteen light modules.
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  int bits = ((data << 10) | rem) ^ 0x5412;
  auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
  for (int i = 0; i <= 5; ++i) g.set(8, i, bit(i));
  g.set(8, 7, bit(6));
  g.set(8, 8, bit(7));
  g.set(7, 8, bit(8));
  for (int i = 9; i < 15; ++i) g.set(14 - i, 8, bit(i));
  for (int i = 0; i < 8; ++i) g.set(g.size - 1 - i, 8, bit(i));
  for (int i = 8; i < 15; ++i) g.set(8, g.size - 15 + i, bit(i));
  g.set(8, g.size - 8, true);
}

std::vector<int> alignmentPositions(int v) {
  if (v == 1) return {};
  int count = v / 7 + 2;
  int size = v * 4 + 17;
  // Positions run back from size - 7 in even steps while the first stays at 6, so any unevenness
  // falls in the first gap. Version 7 gives step 16 and 6, 22, 38. For version 32 the formula
  // would give 28 where the standard has 26, hence its own case.
  int step = v == 32 ? 26 : (v * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> out(static_cast<size_t>(count));
  out[0] = 6;
  for (int i = count - 1, pos = size - 7; i >= 1; --i, pos -= step) out[static_cast<size_t>(i)] = pos;
  return out;
}

void drawFunctionPatterns(Grid& g, int v) {
  const int s = g.size;
  for (int i = 0; i < s; ++i) {
    g.set(6, i, i % 2 == 0);
    g.set(i, 6, i % 2 == 0);
  }
  const int centres[3][2] = {{3, 3}, {s - 4, 3}, {3, s - 4}};
  for (const auto& c : centres)
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        int x = c[0] + dx, y = c[1] + dy;
        if (x < 0 || y < 0 || x >= s || y >= s) continue;
        // Rings by distance from the centre: 0, 1 and 3 are dark, 2 is light, and 4 is the light
        // separator, partly clipped at the grid's edge.
        int dist = std::max(std::abs(dx), std::abs(dy));
        g.set(x, y, dist != 2 && dist != 4);
      }
  std::vector<int> pos = alignmentPositions(v);
  const int n = static_cast<int>(pos.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // These three centres would fall on the finders.
      if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) g.set(pos[i] + dx, pos[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
  // The mask is not known yet; this call is here to reserve the format modules so that data goes
  // round them.
  drawFormat(g, 0);
  if (v >= 7) {
    int rem = v;
    for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    long bits = (static_cast<long>(v) << 12) | rem;
    for (int i = 0; i < 18; ++i) {
      bool b = ((bits >> i) & 1) != 0;
      int a = s - 11 + i % 3, c = i / 3;
      g.set(a, c, b);
      g.set(c, a, b);
    }
  }
}

bool maskBit(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

void applyMask(Grid& g, int mask) {
  for (int y = 0; y < g.size; ++y)
    for (int x = 0; x < g.size; ++x) {
      size_t i = static_cast<size_t>(y) * g.size + x;
      if (!g.reserved[i] && maskBit(mask, x, y)) g.dark[i] = !g.dark[i];
    }
}

long penalty(const Grid& g) {
  const int s = g.size;
  long score = 0;
  // Runs and finder-like patterns, rows (pass 0) and columns (pass 1).
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < s; ++a) {
      auto cell = [&](int b) -> bool {
        if (b < 0 || b >= s) return false;  // outside the symbol counts as light
        return pass == 0 ? g.at(b, a) : g.at(a, b);
      };
      int run = 1;
      // b goes one past the end so that a run touching the edge is scored too. A run of 7 adds 5.
      for (int b = 1; b <= s; ++b) {
        if (b < s && cell(b) == cell(b - 1)) {
          ++run;
        } else {
          if (run >= 5) score += 3 + (run - 5);
          run = 1;
        }
      }
      static const bool pattern[7] = {true, false, true, true, true, false, true};
      for (int b = 0; b + 7 <= s; ++b) {
        bool match = true;
        for (int k = 0; k < 7 && match; ++k) match = cell(b + k) == pattern[k];
        if (!match) continue;
        bool before = !cell(b - 1) && !cell(b - 2) && !cell(b - 3) && !cell(b - 4);
        bool after = !cell(b + 7) && !cell(b + 8) && !cell(b + 9) && !cell(b + 10);
        if (before || after) score += 40;
      }
    }
  }
  for (int y = 0; y + 1 < s; ++y)
    for (int x = 0; x + 1 < s; ++x) {
      bool c = g.at(x, y);
      if (c == g.at(x + 1, y) && c == g.at(x, y + 1) && c == g.at(x + 1, y + 1)) score += 3;
    }
  long dark = 0;
  for (bool d : g.dark) dark += d ? 1 : 0;
  long total = static_cast<long>(s) * s;
  // Counts the started 5 percent steps away from half dark, less one: 250 dark of 441 gives 1, so
  // 10 points. The side is odd, so dark is never exactly half and k does not drop to -1.
  long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
  score += 10 * k;
  return score;
}

}  // namespace

QrMatrix encodeQr(std::string_view text, int32_t forcedMask) {
  QrMatrix result;
  const long length = static_cast<long>(text.size());
  int version = 0;
  for (int v = 1; v <= 40; ++v) {
    // The length field widens at version 10. 180 bytes need 1452 of version 9's 1456 bits; one
    // byte more moves on to version 10.
    int countBits = v <= 9 ? 8 : 16;
    if (4 + countBits + 8 * length <= 8L * dataCodewords(v)) {
      version = v;
      break;
    }
  }
  if (version == 0) return result;
  const int v = version;
  const int capacityBits = dataCodewords(v) * 8;

  std::vector<bool> bits;
  auto append = [&](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
  };
  append(0x4, 4);
  append(static_cast<uint32_t>(length), v <= 9 ? 8 : 16);
  for (char c : text) append(static_cast<uint8_t>(c), 8);
  append(0, std::min(4, capacityBits - static_cast<int>(bits.size())));
  append(0, (8 - static_cast<int>(bits.size() % 8)) % 8);
  for (uint8_t pad = 0xEC; static_cast<int>(bits.size()) < capacityBits; pad ^= 0xEC ^ 0x11) append(pad, 8);
  std::vector<uint8_t> data(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) data[i >> 3] |= static_cast<uint8_t>(1 << (7 - (i & 7)));

  const int blocks = kBlocks[v];
  const int ecc = kEccPerBlock[v];
  const int raw = rawModules(v) / 8;
  // When raw does not divide evenly, the last blocks carry one more data byte. Version 10 has 346
  // codewords in 5 blocks: four with 43 data bytes and one with 44, each with 26 for correction.
  const int shortBlocks = blocks - raw % blocks;
  const int shortLength = raw / blocks;
  const std::vector<uint8_t> divisor = rsDivisor(ecc);
  std::vector<std::vector<uint8_t>> dataBlocks, eccBlocks;
  for (int i = 0, k = 0; i < blocks; ++i) {
    int n = shortLength - ecc + (i < shortBlocks ? 0 : 1);
    std::vector<uint8_t> block(data.begin() + k, data.begin() + k + n);
    k += n;
    eccBlocks.push_back(rsRemainder(block, divisor));
    dataBlocks.push_back(std::move(block));
  }
  std::vector<uint8_t> codewords;
  for (int col = 0; col <= shortLength - ecc; ++col)
    for (const auto& b : dataBlocks)
      if (col < static_cast<int>(b.size())) codewords.push_back(b[static_cast<size_t>(col)]);
  for (int col = 0; col < ecc; ++col)
    for (const auto& b : eccBlocks) codewords.push_back(b[static_cast<size_t>(col)]);

  Grid g(v * 4 + 17);
  drawFunctionPatterns(g, v);
  size_t bit = 0;
  const size_t totalBits = codewords.size() * 8;
  for (int right = g.size - 1; right >= 1; right -= 2) {
    // Column 6 is the vertical timing line, so the column pairs shift by one here and go on as
    // 5-4, 3-2 and 1-0.
    if (right == 6) right = 5;
    for (int vert = 0; vert < g.size; ++vert)
      for (int j = 0; j < 2; ++j) {
        int x = right - j;
        bool upward = ((right + 1) & 2) == 0;
        int y = upward ? g.size - 1 - vert : vert;
        size_t idx = static_cast<size_t>(y) * g.size + x;
        // Modules left over after the last codeword, 7 in version 2, stay light here but are still
        // masked.
        if (!g.reserved[idx] && bit < totalBits) {
          g.dark[idx] = ((codewords[bit >> 3] >> (7 - (bit & 7))) & 1) != 0;
          ++bit;
        }
      }
  }

  int mask = forcedMask;
  if (mask < 0 || mask > 7) {
    long best = -1;
    for (int m = 0; m < 8; ++m) {
      Grid trial = g;
      applyMask(trial, m);
      drawFormat(trial, m);
      long score = penalty(trial);
      // The comparison is strict, so a tie keeps the lower mask.
      if (best < 0 || score < best) {
        best = score;
        mask = m;
      }
    }
  }
  applyMask(g, mask);
  drawFormat(g, mask);
  result.size = g.size;
  result.version = v;
  result.mask = mask;
  result.modules = std::move(g.dark);
  return result;
}

const QrMatrix& QrCodes::of(const std::string& text) {
  const auto found = codes_.find(text);
  if (found != codes_.end()) return found->second;
  // Checked only on a miss and before inserting, so up to most_ + 1 codes are held. Map nodes do
  // not move, so references handed out earlier last until clear().
  if (codes_.size() > most_) codes_.clear();
  return codes_.emplace(text, encodeQr(text)).first->second;
}

}  // namespace tavonel
