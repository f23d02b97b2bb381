// Our DEFLATE decoder beside zlib's inflate, both on the same stream in one run: 20 MiB of sheet XML
// (the shape of what a workbook's parts hold) packed by zlib at its default level. Each decoder runs
// three times; the best CPU time of each is printed, with the ratio (the goal: within 3x of zlib).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "app/workbook/zip.h"
#include "bench_cpu.h"

namespace {

std::string sheetText(size_t size) {
  std::mt19937 rng(42);
  static const char* kTitles[] = {"Morning show", "News", "Kids time", "Gospel hour", "Film", "Sport live"};
  std::string s = "<worksheet><sheetData>";
  for (int row = 1; s.size() < size; ++row) {
    s += "<row r=\"" + std::to_string(row) + "\" ht=\"20\" customHeight=\"1\">";
    for (char col = 'A'; col <= 'H'; ++col) {
      s += "<c r=\"";
      s += col;
      s += std::to_string(row) + "\" s=\"" + std::to_string(rng() % 12) + "\" t=\"inlineStr\"><is><t>";
      s += kTitles[rng() % 6];
      s += " " + std::to_string(rng() % 1000) + "</t></is></c>";
    }
    s += "</row>";
  }
  s.resize(size);
  return s;
}

std::string zlibPack(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool zlibUnpack(const std::string& packed, std::string& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

}  // namespace

int main() {
  const size_t size = 20u << 20;
  const std::string data = sheetText(size);
  const std::string packed = zlibPack(data);
  double ours = 1e9, theirs = 1e9;
  // The output strings outlive the rounds, so from the second round on both decoders write into
  // memory already mapped and the best round compares decoding alone.
  std::string out;
  std::string zout(size, '\0');
  for (int round = 0; round < 3; ++round) {
    double t0 = bench::cpuSeconds();
    const bool ok = tavonel::workbook::inflateRaw(packed, out, size);
    ours = std::min(ours, bench::cpuSeconds() - t0);
    if (!ok || out != data) {
      std::fprintf(stderr, "our decoder gave a different result\n");
      return 1;
    }
    t0 = bench::cpuSeconds();
    const bool zok = zlibUnpack(packed, zout);
    theirs = std::min(theirs, bench::cpuSeconds() - t0);
    if (!zok || zout != data) {
      std::fprintf(stderr, "zlib gave a different result\n");
      return 1;
    }
  }
  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("inflate: %.1f MiB of sheet text packed into %.2f MiB\n", mib, static_cast<double>(packed.size()) / (1 << 20));
  std::printf("  ours  %7.1f ms  %7.1f MiB/s\n", ours * 1e3, mib / ours);
  std::printf("  zlib  %7.1f ms  %7.1f MiB/s\n", theirs * 1e3, mib / theirs);
  std::printf("  ours / zlib  %.2fx the time\n", ours / theirs);
  return 0;
}
