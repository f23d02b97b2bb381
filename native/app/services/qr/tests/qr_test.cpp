/*
 * Checks the encoder at its version boundaries, sends symbols through an external reader and back,
 * and pins down when the code cache keeps or drops its entries. text supplies repeatable input of
 * an exact length, and writePgm turns a matrix into a picture the reader can open. The round trip
 * is skipped where zbarimg is not found.
 */
#include "app/services/qr/qr.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sys/process.h"
#include "app/net/server/tests/web_test_kit.h"
#include "sys/tests/temp_folder.h"

using tavonel::encodeQr;
using tavonel::QrMatrix;

namespace {

// The symbol as a PGM picture: four light modules of quiet zone, each module 4 x 4 pixels.
void writePgm(const QrMatrix& m, const std::string& path) {
  const int scale = 4, quiet = 4, side = (m.size + 2 * quiet) * scale;
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << side << " " << side << "\n255\n";
  for (int py = 0; py < side; ++py)
    for (int px = 0; px < side; ++px) {
      // Pixels 0 to 15 map to modules -4 to -1, the quiet zone. The range test must come before
      // m.dark, which checks no bounds.
      int x = px / scale - quiet, y = py / scale - quiet;
      bool dark = x >= 0 && y >= 0 && x < m.size && y < m.size && m.dark(x, y);
      out.put(static_cast<char>(dark ? 0 : 255));
    }
}

std::string text(size_t n) {
  std::string s;
  const char* sample = "https://192.168.1.20:7791/p/abcdefghjk?";
  for (size_t i = 0; i < n; ++i) s.push_back(sample[i % 39]);
  return s;
}

}  // namespace

TEST(QrCode, VersionsAndCapacity) {
  // 14 and 15 bytes straddle the end of version 1, and 180 and 181 that of version 9, where the
  // length field also grows to 16 bits. 2331 is the most that version 40 holds.
  struct Case {
    size_t length;
    int version;
  } cases[] = {{0, 1}, {14, 1}, {15, 2}, {180, 9}, {181, 10}, {2331, 40}};
  for (const auto& c : cases) {
    QrMatrix m = encodeQr(text(c.length));
    EXPECT_EQ(m.version, c.version) << c.length;
    EXPECT_EQ(m.size, 4 * c.version + 17);
    EXPECT_EQ(m.modules.size(), static_cast<size_t>(m.size * m.size));
    EXPECT_GE(m.mask, 0);
    EXPECT_LE(m.mask, 7);
  }
  QrMatrix none = encodeQr(text(2332));
  EXPECT_EQ(none.size, 0);
  EXPECT_EQ(none.version, 0);
  EXPECT_EQ(none.mask, -1);
  EXPECT_TRUE(none.modules.empty());
  EXPECT_EQ(encodeQr("hello", 5).mask, 5);
  EXPECT_EQ(encodeQr("hello", 8).mask, encodeQr("hello", -1).mask);
  EXPECT_EQ(encodeQr("hello", 8).modules, encodeQr("hello", -1).modules);
  // The finder pattern's corner and the always-dark module.
  QrMatrix m = encodeQr("abc");
  EXPECT_TRUE(m.dark(0, 0));
  EXPECT_TRUE(m.dark(m.size - 1, 0));
  EXPECT_TRUE(m.dark(8, m.size - 8));
  // Module (7, 7) is the corner of the light separator round the top-left finder.
  EXPECT_FALSE(m.dark(7, 7));
}

TEST(QrCode, AStandardReaderGetsTheBytesBack) {
  if (sys::findProgram("zbarimg").empty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  systest::TempFolder dir;
  for (size_t length : {0u, 14u, 15u, 180u, 181u, 2331u}) {
    for (int mask : {-1, 3}) {
      std::string t = text(length);
      QrMatrix m = encodeQr(t, mask);
      // The name leaves out the mask, so the second picture replaces the first, which has been
      // read by then.
      std::string path = (dir.path / ("qr" + std::to_string(length) + ".pgm")).string();
      writePgm(m, path);
      int status = -1;
      std::string out = webtest::run({"zbarimg", "--raw", "-q", "-Sbinary", path}, &status, false);
      EXPECT_EQ(status, 0) << length << " " << out.substr(0, 200);
      EXPECT_EQ(out, t) << length << " mask " << mask;
    }
  }
}

TEST(QrCodes, EachTextEncodedOnceAndAllForgottenPastTheMost) {
  tavonel::QrCodes codes(16);
  const QrMatrix* first = nullptr;
  for (int i = 0; i < 17; ++i) {
    const QrMatrix& code = codes.of("https://10.0.0.2:7791/p/c" + std::to_string(i));
    if (i == 0) first = &code;
  }
  EXPECT_EQ(codes.size(), 17u);
  // Asked again, the code kept is handed out, not a new one.
  const QrMatrix& again = codes.of("https://10.0.0.2:7791/p/c0");
  // Compares addresses: the sixteen later insertions must not have moved the first code.
  EXPECT_EQ(&again, first);
  EXPECT_EQ(again.modules, encodeQr("https://10.0.0.2:7791/p/c0").modules);
  EXPECT_EQ(codes.size(), 17u);
  // This new text finds 17 codes held, more than 16, and clears the cache. From here on first and
  // again dangle and must not be used.
  const QrMatrix& fresh = codes.of("https://10.0.0.2:7791/p/new");
  EXPECT_EQ(codes.size(), 1u);
  EXPECT_EQ(fresh.modules, encodeQr("https://10.0.0.2:7791/p/new").modules);
}
