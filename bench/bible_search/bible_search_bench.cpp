// The verse search over the whole King James text (Debian's bible-kjv-text, as the build
// writes it beside the programs) beside grep -c -i of the same words on the same verse texts, one verse a line, in the
// same run. Each query runs five times; the best wall time of each side is printed, with the counts
// (which must agree). The goal: every search under 50 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/bible/translations.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// grep's count of the lines holding every word (a pipe of one grep per word), and its best time.
int grepCount(const fs::path& lines, const std::vector<std::string>& words, double& best) {
  std::string cmd = "grep -i -F -e '" + words[0] + "' '" + lines.string() + "'";
  for (size_t i = 1; i < words.size(); ++i) cmd += " | grep -i -F -e '" + words[i] + "'";
  cmd += " | grep -c ''";
  int count = -1;
  best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    if (std::fscanf(p, "%d", &count) != 1) count = -1;
    pclose(p);
    best = std::min(best, ms(Clock::now() - t0));
  }
  return count;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("tavonel-bench-bible-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The translation the build made from Debian's King James text, beside the programs.
  const fs::path kjv = TAVONEL_BUILT_KJV;
  if (!fs::exists(kjv)) {
    std::fprintf(stderr, "the King James text was not built (bible-kjv and bible-kjv-text)\n");
    fs::remove_all(dir);
    return 2;
  }
  tavonel::bible::Bible bible;
  std::string error;
  const auto t0 = Clock::now();
  if (!tavonel::bible::loadBibleTranslation({"kjv", "KJV", "KJV", kjv}, bible, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("loaded %zu books in %.0f ms\n", bible.books.size(), ms(Clock::now() - t0));
  // The same verse texts for grep, one a line.
  const fs::path lines = dir / "verses.txt";
  {
    std::ofstream out(lines);
    for (const auto& b : bible.books)
      for (const auto& [c, verses] : b.chapters)
        for (const auto& v : verses) out << v.text << "\n";
  }
  const std::vector<std::vector<std::string>> queries = {
      {"love"}, {"everlasting", "life"}, {"the"}, {"faith", "hope", "charity"}, {"jerusalem"}, {"zz"}};
  bool ok = true;
  for (const auto& words : queries) {
    std::string query;
    for (const auto& w : words) query += (query.empty() ? "" : " ") + w;
    int32_t count = 0;
    double best = 1e9;
    std::vector<tavonel::bible::SearchHit> hits;
    for (int run = 0; run < 5; ++run) {
      const auto s0 = Clock::now();
      count = tavonel::bible::searchBible(bible.books, query, 80, &hits);
      best = std::min(best, ms(Clock::now() - s0));
    }
    double grepBest = 0;
    const int grepped = grepCount(lines, words, grepBest);
    std::printf("%-24s search %6d verses %7.2f ms   grep -c -i %6d lines %7.2f ms%s\n", ("\"" + query + "\"").c_str(),
                count, best, grepped, grepBest, best < 50 ? "" : "   OVER 50 ms");
    ok = ok && best < 50;
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
