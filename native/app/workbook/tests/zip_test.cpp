/*
 * Tests the DEFLATE decoder, then the zip reader and writer around it. The decoder is fed streams
 * packed by zlib and, for broken or unusual cases, streams assembled bit by bit with `BitWriter`.
 * The container tests send `writeZip` output back through `readZip`, read archives from the
 * fixtures folder, and damage good archives by patching header fields at offsets from `endRecord`
 * and `directory`. The last test bounds the time and memory spent on archives that unpack to far
 * more than they should.
 */
#include "app/workbook/zip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "app/workbook/tests/fixtures.h"

namespace tavonel::workbook {
namespace {

using test::fixture;

// Negative window bits make zlib write a bare DEFLATE stream, without its own header and checksum,
// which is the form a zip entry holds.
std::string zlibDeflate(const std::string& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // `deflateBound` leaves room for the whole result, so a single call with Z_FINISH must reach the
  // end of the stream.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Bits least significant first, as DEFLATE packs them; Huffman codes go most significant bit first.
struct BitWriter {
  std::string out;
  // The bits of the unfinished byte; `n` says how many there are and stays between 0 and 7 from
  // one call to the next.
  uint32_t acc = 0;
  int n = 0;
  // The first bit goes to the lowest free place. After put(1, 1) and put(2, 2), the start of a
  // final dynamic block, the bits are 1, 0, 1 and `acc` is 5.
  void put(uint32_t v, int k) {
    for (int i = 0; i < k; ++i) {
      acc |= ((v >> i) & 1u) << n;
      if (++n == 8) flushByte();
    }
  }
  // Sends the code from its top bit down, so code(2, 2) writes 1 and then 0, where put(2, 2) would
  // write 0 and then 1.
  void code(uint32_t c, int len) {
    for (int i = len - 1; i >= 0; --i) put((c >> i) & 1u, 1);
  }
  void flushByte() {
    out += static_cast<char>(acc);
    acc = 0;
    n = 0;
  }
  // Pads the last byte with zero bits. It adds nothing when the stream already ends on a byte
  // boundary.
  std::string done() {
    if (n) flushByte();
    return out;
  }
};

// The fixed seed makes the data the same in each run. The random text does not shrink and is
// longer than the 65,535 bytes a stored block can hold, so at level 0 it takes several blocks. The
// order matters: the truncation test picks the rows of XML by index 4.
std::vector<std::string> samples() {
  std::mt19937 rng(7);
  std::string random(70000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string sheet;
  for (int i = 0; i < 4000; ++i)
    sheet += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>" +
             std::to_string(i % 37) + "</v></c></row>";
  std::string mixed = sheet.substr(0, 30000) + random.substr(0, 30000) + std::string(40000, 'z');
  return {"", "a", std::string(300, 'x'), random, sheet, mixed};
}

TEST(Inflate, DecodesWhatZlibWritesAtEveryLevelAndStrategy) {
  for (const std::string& data : samples()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
        SCOPED_TRACE(testing::Message() << "size " << data.size() << " level " << level << " strategy " << strategy);
        const std::string packed = zlibDeflate(data, level, strategy);
        std::string out;
        // The limit is the exact size of the data, so a decoder that needs spare room fails here.
        // The bytes after the stream must not disturb it.
        ASSERT_TRUE(inflateRaw(packed + "trailing bytes are ignored", out, data.size()));
        EXPECT_EQ(out, data);
      }
    }
  }
}

// A dynamic block with the literal 'a', the end of block and length 3 as its literal/length code and
// the given distance code lengths, holding 'a' then a copy of 3 at distance 1: "aaaa".
std::string dynamicBlock(const std::vector<int>& distLengths) {
  // The block starts with the final-block bit 1 and block type 2, a dynamic block.
  BitWriter w;
  w.put(1, 1);
  w.put(2, 2);
  w.put(1, 5);                                   // HLIT 258
  w.put(static_cast<uint32_t>(distLengths.size() - 1), 5);
  w.put(14, 4);                                  // 18 code-length code lengths
  // Code-length code: 1, 2, 3 of length 2 (00, 01, 10); 17, 18 of length 3 (110, 111).
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  // Three codes of length 2 and two of length 3 fill the code space exactly: 3/4 + 2/8 = 1.
  for (int sym : order) w.put(sym == 17 || sym == 18 ? 3 : (sym >= 1 && sym <= 3 ? 2 : 0), 3);
  // The lengths 1, 2 and 3 have the codes 00, 01 and 10, so the code is the length minus one.
  // Other lengths cannot be written here, which also limits `distLengths` to 1 to 3.
  const auto length = [&](int len) { w.code(static_cast<uint32_t>(len - 1), 2); };
  // Symbol 18, a run of zero lengths: its 7 extra bits hold the count minus 11, so a run covers 11
  // to 138. That is why the gap after 'a' takes two runs.
  const auto zeros = [&](int count) {
    w.code(7, 3);
    w.put(static_cast<uint32_t>(count - 11), 7);
  };
  // The runs and single lengths must add up to the 258 announced above: 97 + 1 + 138 + 20 + 1 + 1.
  zeros(97);   // 0..96
  length(2);   // 'a'
  zeros(138);  // 98..235
  zeros(20);   // 236..255
  length(2);   // end of block
  length(1);   // length code 257
  for (int d : distLengths) length(d);
  // Literal/length code: 257 -> 0, 'a' -> 10, 256 -> 11. The distance code's first symbol is all zeros.
  w.code(2, 2);
  // Length code 257, a copy of 3 bytes, followed by distance symbol 0, which is distance 1. The
  // copy overlaps its own output, so one 'a' becomes four.
  w.code(0, 1);
  w.code(0, distLengths[0]);
  w.code(3, 2);
  return w.done();
}

TEST(Inflate, RefusesBrokenStreams) {
  struct Case {
    const char* name;
    std::string stream;
    size_t limit;
    bool ok;
    std::string expected;
  };
  // Four lengths are sent, the fewest allowed. Three codes of one bit need 3/2 of the code space.
  BitWriter overSubscribed;  // three code-length codes of one bit each
  overSubscribed.put(1, 1);
  overSubscribed.put(2, 2);
  overSubscribed.put(0, 5);
  overSubscribed.put(0, 5);
  overSubscribed.put(0, 4);
  for (int len : {1, 1, 1, 0}) overSubscribed.put(static_cast<uint32_t>(len), 3);
  BitWriter incompleteLengths;  // one code-length code only: the code-length code must be complete
  incompleteLengths.put(1, 1);
  incompleteLengths.put(2, 2);
  // The three count fields, 5 + 5 + 4 bits, written as one run of zeros.
  incompleteLengths.put(0, 14);
  for (int len : {1, 0, 0, 0}) incompleteLengths.put(static_cast<uint32_t>(len), 3);
  BitWriter badNlen;
  badNlen.put(1, 1);
  badNlen.put(0, 2);
  // After the header bits a stored block goes on at the next byte, which `done` provides. Its
  // length 3 must be followed by the complement FFFC, low byte first; here the high byte is FE.
  std::string stored = badNlen.done() + std::string("\x03\x00\xFC\xFE", 4) + "abc";
  BitWriter goodStored;
  goodStored.put(1, 1);
  goodStored.put(0, 2);
  std::string storedOk = goodStored.done() + std::string("\x03\x00\xFC\xFF", 4) + "abc";
  BitWriter type3;
  type3.put(1, 1);
  type3.put(3, 2);
  BitWriter farCopy;  // fixed block: a copy of 3 at distance 1 before any output
  farCopy.put(1, 1);
  farCopy.put(1, 2);
  // In the fixed code, 0000001 is length code 257, five zero bits are distance 1, and seven zero
  // bits end the block.
  farCopy.code(1, 7);
  farCopy.code(0, 5);
  farCopy.code(0, 7);

  // A distance code with one symbol is accepted although it leaves code space unused; with two
  // symbols the same gap is refused. The good stored block appears twice, and the limit of 2 is
  // what makes its 3 bytes fail.
  const std::vector<Case> cases = {
      {"over-subscribed code-length code", overSubscribed.done(), 100, false, ""},
      {"incomplete code-length code", incompleteLengths.done() + std::string(8, '\0'), 100, false, ""},
      {"a distance code of one symbol", dynamicBlock({1}), 100, true, "aaaa"},
      {"a distance code of one longer symbol", dynamicBlock({3}), 100, true, "aaaa"},
      {"an incomplete distance code of two symbols", dynamicBlock({2, 2}), 100, false, ""},
      {"stored block with a bad NLEN", stored, 100, false, ""},
      {"stored block", storedOk, 100, true, "abc"},
      {"stored block over the limit", storedOk, 2, false, ""},
      {"block type 3", type3.done(), 100, false, ""},
      {"a copy from before the start", farCopy.done(), 100, false, ""},
      {"nothing at all", "", 100, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(inflateRaw(c.stream, out, c.limit), c.ok);
    if (c.ok) { EXPECT_EQ(out, c.expected); }
    // A failed call may leave partial output behind, but it must not pass the limit.
    EXPECT_LE(out.size(), c.limit);
  }
}

TEST(Inflate, EveryTruncationFailsAndTheLimitIsExact) {
  const std::string data = samples()[4].substr(0, 5000);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const std::string packed = zlibDeflate(data, 6, strategy);
    std::string out;
    // Stops one byte short of the full stream, so even the loss of the last byte has to be
    // noticed.
    for (size_t cut = 0; cut < packed.size(); ++cut) {
      ASSERT_FALSE(inflateRaw(packed.substr(0, cut), out, data.size())) << cut;
    }
    EXPECT_TRUE(inflateRaw(packed, out, data.size()));
    EXPECT_FALSE(inflateRaw(packed, out, data.size() - 1));
    EXPECT_LE(out.size(), data.size() - 1);
  }
}

// ---- the container ----

void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Searches from the back, because the end record comes last. `directory` searches from the front
// and so gives the first entry of the central directory.
size_t endRecord(const std::string& zip) { return zip.rfind("PK\x05\x06"); }
size_t directory(const std::string& zip) { return zip.find("PK\x01\x02"); }

TEST(Zip, WriterLayoutAndRoundTrip) {
  const std::string one = writeZip({{"a.txt", "abc"}}, 0);
  // The parts for a five-letter name and three bytes of data: local header 30 + 5 + 3 = 38,
  // directory entry 46 + 5 = 51, end record 22. The end record therefore starts at 38 + 51 = 89,
  // the base of the offsets below.
  ASSERT_EQ(one.size(), 111u);
  EXPECT_EQ(one.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(static_cast<uint8_t>(one[18]), 3);  // compressed size
  EXPECT_EQ(static_cast<uint8_t>(one[22]), 3);  // uncompressed size
  EXPECT_EQ(static_cast<uint8_t>(one[89 + 12]), 51);  // directory size
  EXPECT_EQ(static_cast<uint8_t>(one[89 + 16]), 38);  // directory offset
  EXPECT_EQ(zipCrc32("abc"), crc32(0, reinterpret_cast<const Bytef*>("abc"), 3));
  EXPECT_EQ(writeZip({}, 0), std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  // A fixed local time gives the DOS date and time of that moment.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string dated = writeZip({{"x", ""}}, 1700000000);  // 2023-11-14 22:13:20 UTC
  // The time packs hours, minutes and half seconds as 5, 6 and 5 bits, so 20 seconds are stored as
  // 10. The date packs years since 1980, month and day, so 2023 is stored as 43.
  EXPECT_EQ(static_cast<uint8_t>(dated[10]) | static_cast<uint8_t>(dated[11]) << 8, 22 * 2048 + 13 * 32 + 10);
  EXPECT_EQ(static_cast<uint8_t>(dated[12]) | static_cast<uint8_t>(dated[13]) << 8, 43 * 512 + 11 * 32 + 14);

  const std::vector<ZipEntry> entries = {{"[Content_Types].xml", "<Types/>"}, {"xl/é.xml", std::string(5000, 'q')}};
  ZipEntries back;
  std::string error;
  ASSERT_TRUE(readZip(writeZip(entries), back, &error)) << error;
  EXPECT_EQ(back, (ZipEntries{{"[Content_Types].xml", "<Types/>"}, {"xl/é.xml", std::string(5000, 'q')}}));
}

TEST(Zip, ReadsArchivesOthersWrite) {
  ZipEntries e;
  std::string error;
  ASSERT_TRUE(readZip(fixture("comment.zip"), e, &error)) << error;  // behind a 65,000-byte comment
  EXPECT_EQ(e, (ZipEntries{{"a.txt", [] {
                              std::string s;
                              for (int i = 0; i < 100; ++i) s += "alpha ";
                              return s;
                            }()},
                           {"b.txt", "beta"}}));
  // `e` still holds two entries from the read above; a successful read has to replace them, not
  // add to them.
  ASSERT_TRUE(readZip(fixture("comment-record.zip"), e, &error));
  EXPECT_TRUE(e.empty());
  ASSERT_TRUE(readZip(fixture("dupe.zip"), e, &error));
  // Of two entries with the same name the later one wins.
  EXPECT_EQ(e, (ZipEntries{{"x", "second"}}));
  ASSERT_TRUE(readZip(fixture("comment.zip"), e, &error, [](std::string_view n) { return n == "b.txt"; }));
  EXPECT_EQ(e, (ZipEntries{{"b.txt", "beta"}}));
}

TEST(Zip, DamagedArchivesGiveTheirSentence) {
  const std::vector<ZipEntry> three = {{"a", "1"}, {"b", "22"}, {"c", "333"}};
  const std::string good = writeZip(three, 0);
  struct Case {
    const char* name;
    std::string archive;
    bool ok;
    std::string error;
    size_t entries;
  };
  std::string fiveOfThree = good;
  // Offset 10 of the end record is the total number of entries. The junk put in front of the
  // record is what the reader meets after the third entry, where it must stop and keep what it
  // has.
  put16(fiveOfThree, endRecord(good) + 10, 5);
  fiveOfThree.insert(endRecord(good), "junk that is no directory");
  // The insertion has moved the end record, so it is found from the end, where it takes 22 bytes.
  // Its field at 16 is the directory's offset, and the directory itself has not moved.
  put16(fiveOfThree, fiveOfThree.size() - 22 + 16, static_cast<uint32_t>(directory(good)));
  std::string bzip2 = good;
  // Offset 10 of a directory entry is the packing method. An entry with an unsupported one is
  // skipped, so two of the three remain.
  put16(bzip2, directory(good) + 10, 12);
  std::string noLocal = good;
  noLocal[0] = 'X';
  std::string nameRunsOut = good.substr(0, endRecord(good) + 22);
  put16(nameRunsOut, directory(good) + 28, 60000);
  std::string dataRunsOut = good;
  // The third byte of the packed size, which adds 0x7F0000, more than eight million bytes, to the
  // single byte of "a".
  dataRunsOut[directory(good) + 22] = '\x7F';
  std::string outOfRange = good;
  // The top byte of the directory's offset, which now points far behind the file. The read
  // succeeds with no entries.
  outOfRange[endRecord(good) + 19] = '\x70';
  std::string badDeflate = good;
  // As DEFLATE, the byte '1' (0x31) announces a final stored block, and then the stream ends
  // before its length.
  put16(badDeflate, directory(good) + 10, 8);  // "1" is no DEFLATE stream
  std::string farEnd = writeZip({{"a", "1"}}, 0);
  // A zip comment has at most 65,535 bytes, so a record this far from the end is out of reach of
  // the search.
  farEnd += std::string(70000, ' ');
  std::string onlyEnd = std::string("PK\x05\x06", 4) + std::string(18, '\0');

  const std::vector<Case> cases = {
      {"21 bytes", onlyEnd.substr(0, 21), false, "Not a zip / xlsx file", 0},
      {"an end record alone", onlyEnd, true, "", 0},
      {"no end record", std::string(4000, 'x'), false, "Not a zip / xlsx file", 0},
      {"an end record 70,000 bytes before the end", farEnd, false, "Not a zip / xlsx file", 0},
      {"a directory that claims 5 of 3", fiveOfThree, true, "", 3},
      {"an entry packed with method 12", bzip2, true, "", 2},
      {"a local header signature missing", noLocal, false, "The zip is damaged", 0},
      {"a name running past the end", nameRunsOut, false, "The zip is damaged", 0},
      {"data running past the end", dataRunsOut, false, "The zip is damaged", 0},
      {"a directory outside the file", outOfRange, true, "", 0},
      {"an entry that does not inflate", badDeflate, false, "A file in the zip could not be unpacked", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old entry shows whether a successful read clears the map: the cases that expect 0
    // entries would otherwise count 1.
    ZipEntries e{{"left", "over"}};
    std::string error;
    EXPECT_EQ(readZip(c.archive, e, &error), c.ok);
    EXPECT_EQ(error, c.error);
    if (c.ok) { EXPECT_EQ(e.size(), c.entries); }
  }
}

// The declared size is the archive's word: 4 GiB declared, 300 MiB of zeros packed in each entry.
TEST(Zip, BombsFailInBoundedMemoryAndTime) {
  for (const char* name : {"bomb.zip", "bombs.zip"}) {
    SCOPED_TRACE(name);
    const std::string archive = fixture(name);
    // A fixture that cannot be opened reads as an empty string, so this tells a missing file apart
    // from a wrong answer.
    ASSERT_FALSE(archive.empty());
    const auto t0 = std::chrono::steady_clock::now();
    ZipEntries e;
    std::string error;
    EXPECT_FALSE(readZip(archive, e, &error));
    EXPECT_EQ(error, "A file in the zip could not be unpacked");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 30.0);  // a bound against a hang, not a speed goal
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // The figure is the peak of the whole process so far, earlier tests included, and Linux gives
    // it in KiB, so the bound is 400 MiB.
    EXPECT_LT(u.ru_maxrss, 400L * 1024) << "peak RSS in KiB";
  }
}

}  // namespace
}  // namespace tavonel::workbook
