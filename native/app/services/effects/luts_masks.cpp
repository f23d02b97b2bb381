/*
 * Converts .cube text and mask data URLs into the base64 payloads the engine takes. parseCubeLut
 * collects the header and entries in one pass, checks them, then resamples the table to bytes.
 * MaskCache::resolve looks a URL up by maskKey and, on a miss, runs decodeDataUrl and decodeImage
 * and stores the outcome, failures included. The cache takes no lock, so calls on one MaskCache
 * must not overlap.
 */
#include "app/services/effects/effects.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>

#include "app/shell/log.h"
#include "app/shell/text.h"
#include "app/window/image.h"
#include "app/shell/helpers.h"
#include "sys/base64.h"

namespace tavonel::effects {

namespace {


// Reads three numbers from the tokens after `skip` tokens.
bool readThree(const std::string& line, int skip, double out[3]) {
  std::istringstream in(line);
  std::string token;
  for (int i = 0; i < skip; ++i) in >> token;
  for (int i = 0; i < 3; ++i) {
    if (!(in >> token)) return false;
    char* end = nullptr;
    out[i] = std::strtod(token.c_str(), &end);
    // The whole token must be a finite number: "1.0x", "nan" and the overflowing "1e999" are all
    // refused. Tokens after the third are not looked at.
    if (end == token.c_str() || *end || !std::isfinite(out[i])) return false;
  }
  return true;
}

}  // namespace

bool parseCubeLut(const std::string& fileName, const std::string& text, nlohmann::json& lut, std::string& error) {
  long n = 0;
  double dmin[3] = {0, 0, 0}, dmax[3] = {1, 1, 1};
  std::vector<double> entries;
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw, '\n')) {
    const std::string line = trimSpace(raw);
    if (line.empty() || line[0] == '#') continue;
    std::string upper = line;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (startsWith(upper, "LUT_3D_SIZE")) {
      std::istringstream in(line);
      std::string keyword;
      long v = 0;
      in >> keyword;
      // An unreadable size becomes 0, which the range check after the loop refuses.
      n = (in >> v) ? v : 0;
    } else if (startsWith(upper, "LUT_1D_SIZE")) {
      error = kLut1dRefused;
      return false;
    } else if (startsWith(upper, "DOMAIN_MIN") || startsWith(upper, "DOMAIN_MAX")) {
      // A domain that is not three finite numbers would scale every entry to no number at all.
      double d[3];
      if (!readThree(line, 1, d)) {
        error = kLutInvalid;
        return false;
      }
      std::copy(d, d + 3, upper[8] == 'I' ? dmin : dmax);
    } else if (std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_') {
      // Other keyword lines, such as TITLE, carry nothing used here.
      continue;
    } else {
      double v[3];
      // A malformed data line is dropped without failing the file; the count check below refuses
      // the table if too few entries remain.
      if (readThree(line, 0, v)) entries.insert(entries.end(), v, v + 3);
    }
  }
  // The bound on n is tested first, which keeps the product at 16,777,216 or less. Entries beyond
  // the needed number are ignored.
  if (n < 2 || n > 256 || entries.size() / 3 < size_t(n) * n * n) {
    error = kLutInvalid;
    return false;
  }
  for (int c = 0; c < 3; ++c)
    if (!std::isfinite(dmax[c] - dmin[c])) {
      error = kLutInvalid;
      return false;
    }
  const long m = std::min(n, 33L);
  std::vector<uint8_t> bytes(size_t(m) * m * m * 3);
  auto entry = [&](long r, long g, long b, int c) {
    const double span = dmax[c] - dmin[c];
    // Red runs fastest, then green, then blue: with n = 4, point (1, 2, 3) is entry 1 + 4 * (2 + 4
    // * 3) = 57. Equal bounds divide by 1 instead of 0.
    return (entries[size_t(r + n * (g + n * b)) * 3 + c] - dmin[c]) / (span == 0 ? 1 : span);
  };
  for (long b = 0; b < m; ++b)
    for (long g = 0; g < m; ++g)
      for (long r = 0; r < m; ++r) {
        // Spreads the m output points over the n input points, ends on ends. A 65-point table is
        // read at every second point; one of 33 or fewer keeps its points.
        const double pos[3] = {double(r) / double(m - 1) * double(n - 1), double(g) / double(m - 1) * double(n - 1),
                               double(b) / double(m - 1) * double(n - 1)};
        long lo[3], hi[3];
        double f[3];
        for (int k = 0; k < 3; ++k) {
          lo[k] = long(std::floor(pos[k]));
          // The last point has no upper neighbour, so it uses itself.
          hi[k] = std::min(lo[k] + 1, n - 1);
          f[k] = pos[k] - double(lo[k]);
        }
        for (int c = 0; c < 3; ++c) {
          double v = 0;
          for (int corner = 0; corner < 8; ++corner) {
            // Each bit of corner picks the lower or upper neighbour on one axis, and the eight
            // weights add up to 1.
            const double w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
            // Besides saving work, this keeps an unused infinite entry out of the sum, as 0 times
            // infinity is NaN.
            if (w == 0) continue;
            v += w * entry(corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2], c);
          }
          // An entry far outside a wide domain can still overflow to no number: it counts as 0.
          v = v > 0 ? std::min(v, 1.0) : 0.0;
          bytes[(size_t((b * m + g) * m + r)) * 3 + c] = uint8_t(std::floor(v * 255 + 0.5));
        }
      }
  lut = {{"name", fileName}, {"size", m}, {"data", sys::base64Encode(bytes.data(), bytes.size())}};
  return true;
}

std::vector<uint8_t> decodeDataUrl(const std::string& text) {
  std::vector<uint8_t> out;
  // Only a picture of the three kinds the section stores: a project written elsewhere may hold any text
  // here, and it is never taken for an address or a path.
  size_t comma = std::string::npos;
  for (const char* head : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"})
    if (startsWith(text, head)) comma = std::strlen(head) - 1;
  // No accepted prefix: the empty result tells the caller there is no picture.
  if (comma == std::string::npos) return out;
  uint32_t acc = 0;
  int bits = 0;
  out.reserve((text.size() - comma) * 3 / 4);
  for (size_t i = comma + 1; i < text.size(); ++i) {
    const char c = text[i];
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // At most one byte is ready per character. "TQ==" supplies 12 bits: one byte, 0x4d, goes out
    // and the 4 left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t((acc >> bits) & 0xff));
    }
  }
  return out;
}

// Length plus the last 64 characters keeps the key short however large the picture is.
std::string maskKey(const std::string& dataUrl) {
  const std::string tail = dataUrl.size() <= 64 ? dataUrl : dataUrl.substr(dataUrl.size() - 64);
  return "mask:" + std::to_string(dataUrl.size()) + ":" + tail;
}

bool MaskCache::resolve(const std::string& dataUrl, Mask& out) {
  const std::string key = maskKey(dataUrl);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    Mask m;
    m.key = key;
    const std::vector<uint8_t> bytes = decodeDataUrl(dataUrl);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!bytes.empty() && decodeImage(bytes, pixels, w, h, kMaskLongestSide, kMaskLargestSource) && w > 0 && h > 0 &&
        w <= kMaskLongestSide && h <= kMaskLongestSide) {
      m.width = uint32_t(w), m.height = uint32_t(h);
      m.data = sys::base64Encode(pixels.data(), pixels.size());
    } else {
      // m keeps width 0 and is cached as unusable, so the decoding and this warning are not
      // repeated while the entry stays.
      logWarn("an Input Settings mask picture could not be read: it is left out");
    }
    // Runs before the insert, so the cache holds at most 17 entries. The one dropped is the first
    // in key order, not the oldest.
    if (cache_.size() > 16) cache_.erase(cache_.begin());
    it = cache_.emplace(key, std::move(m)).first;
  }
  // On refusal, out is left as the caller passed it.
  if (it->second.width == 0) return false;
  out = it->second;
  return true;
}

}  // namespace tavonel::effects
