/*
 * Turns a picked path into an ordered list of image files: a folder is simply listed, while a
 * presentation becomes a PDF through soffice and then one PNG per page through pdftoppm.
 * importSlides chooses between the two and blocks until it is done; SlidesImport runs it on a
 * detached thread. That thread and the page share one Job, whose result is read only after its
 * done flag is seen. Exported pictures stay in a folder named by deckKey, where a later import of
 * the same deck and size finds them.
 */
#include "app/addinput/slides_import.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>

#include "app/platform/capture/child_output.h"
#include "app/shell/text.h"
#include "sys/clock.h"
#include "sys/process.h"

namespace tavonel::addinput {

namespace fs = std::filesystem;

namespace {

// "slide2" before "slide10": runs of digits compare by value, the rest by letter ignoring case.
bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      // Leading zeros go, so "007" compares as "7". A run of zeros finds no other digit, npos is
      // cut to the run's length, and the whole run is erased, which sorts zero before every other
      // number.
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. Nothing is converted to an integer, so a very long run cannot overflow.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      // Equal values may differ in length, as "01" and "1" do, so each side skips its own run.
      i = ie, j = je;
      continue;
    }
    const char ca = lowerAscii(a[i]), cb = lowerAscii(b[j]);
    if (ca != cb) return ca < cb;
    ++i, ++j;
  }
  // One name has run out, and the one with less left comes first: "slide" before "slide2". When
  // both run out together the answer is false, as std::sort demands for equal items.
  return a.size() - i < b.size() - j;
}

SlidesResult fail(const std::string& error) {
  SlidesResult r;
  r.error = error;
  return r;
}

// The cache folder's name: a hash of the deck's path, size, last change and the export size, so the
// same deck at the same size is exported once and a changed deck or another size gets a folder of its own.
std::string deckKey(const std::string& path, int width, int height) {
  uint64_t size = 18446744073709551615ull;
  int64_t time = INT64_MIN;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    size = static_cast<uint64_t>(st.st_size);
    // 100-nanosecond ticks since 1601, as file times are counted elsewhere.
    time = (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL + st.st_mtim.tv_nsec / 100;
  } else {
    // When stat fails the time keeps its starting value, so the key then differs only by path and
    // export size.
    size = 0;
  }
  // The separators keep neighbouring numbers apart: size 12 with time 3 must not read like size 1
  // with time 23.
  const std::string text = path + "|" + std::to_string(size) + "|" + std::to_string(time) + "|" + std::to_string(width) +
                           "x" + std::to_string(height);
  // Xor and multiply for each byte, in the manner of FNV-1a, wrapping at 64 bits. Changing either
  // constant renames the folders, and decks exported earlier would be exported again.
  uint64_t h = 1469598103934665603ull;
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

SlidesResult exportDeck(const fs::path& given, int width, int height, const std::string& exportRoot,
                        std::chrono::milliseconds limit) {
  SlidesResult r;
  r.name = given.stem().string();
  r.source = given.string();
  const fs::path out = fs::path(exportRoot) / deckKey(given.string(), width, height);
  // Looked up before the converters are, so a deck exported earlier opens even on a machine
  // without them.
  r.files = slideImagesOf(out.string());
  if (!r.files.empty()) {  // exported before at this size
    r.ok = true;
    return r;
  }
  if (sys::findProgram("soffice").empty() || sys::findProgram("pdftoppm").empty()) {
    return fail("Exporting a presentation needs LibreOffice and pdftoppm, which are not installed. Export its slides as images and choose the folder.");
  }
  std::error_code ec;
  fs::create_directories(out, ec);
  if (!fs::is_directory(out, ec)) return fail("The slides folder could not be made: " + ec.message());
  // An absolute path never reads as one of the converters' options, whatever the file is called.
  const fs::path deck = fs::absolute(given, ec);
  const auto began = sys::realClock().now();
  // The PDF and the office profile live in a subfolder, which slideImagesOf does not enter, so
  // they never mix with the slides.
  const fs::path work = out / "export";
  fs::create_directories(work, ec);
  // A private profile, so an office program the operator has open does not take the job over.
  const platform::ChildOutput conv = platform::runChildCollect(
      {"soffice", "-env:UserInstallation=file://" + (work / "profile").string(), "--headless", "--convert-to", "pdf",
       "--outdir", work.string(), deck.string()},
      limit);
  // soffice names its output after the deck: "Talk.pptx" becomes export/Talk.pdf.
  const fs::path pdf = work / (deck.stem().string() + ".pdf");
  // Used with the comma operator in the returns below: the work folder is removed first, then the
  // error is returned.
  auto tidy = [&] { fs::remove_all(work, ec); };
  if (!conv.started) return tidy(), fail("LibreOffice could not start");
  if (conv.timedOut) return tidy(), fail("LibreOffice took too long (3 minutes)");
  if (!fs::exists(pdf)) return tidy(), fail("LibreOffice could not export \"" + deck.filename().string() + "\".");
  // pdftoppm gets what soffice left of the limit: 170 of 180 seconds used leaves 10. With less
  // than a second left, or none, it still gets one second.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (sys::realClock().now() - began));
  // With both scales given each page is fitted to exactly width by height, whatever its own
  // proportions.
  const platform::ChildOutput split = platform::runChildCollect(
      {"pdftoppm", "-png", "-scale-to-x", std::to_string(width), "-scale-to-y", std::to_string(height), pdf.string(),
       (out / "slide").string()},
      std::max(left, std::chrono::milliseconds(1000)));
  tidy();
  if (!split.started) return fail("pdftoppm could not start");
  if (split.timedOut) return fail("LibreOffice took too long (3 minutes)");
  r.files = slideImagesOf(out.string());
  if (r.files.empty()) return fail("The presentation has no slides to show.");
  r.ok = true;
  return r;
}

}  // namespace

// Looks only at the folder itself and goes by extension, not content. A folder that cannot be
// opened gives an empty list rather than an exception, which callers take as "no pictures".
std::vector<std::string> slideImagesOf(const std::string& folder) {
  static const char* const kinds[] = {".png", ".jpg", ".jpeg", ".webp", ".bmp", ".gif"};
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = lowerAscii(it->path().extension().string());
    if (std::none_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; })) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), naturalLess);
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back((fs::path(folder) / n).string());
  return out;
}

SlidesResult importSlides(const std::string& path, int width, int height, const std::string& exportRoot,
                         std::chrono::milliseconds limit) {
  std::error_code ec;
  const fs::path p(path);
  // Tested before the extension, so a folder named "talk.pptx" is still read as a folder. Width
  // and height play no part here; the pictures are used as they are.
  if (fs::is_directory(p, ec)) {
    SlidesResult r;
    r.files = slideImagesOf(path);
    if (r.files.empty()) return fail("That folder has no slide images (PNG, JPG, WebP, BMP or GIF).");
    r.ok = true;
    fs::path named = p;
    // A path with a trailing slash has no file name: "/pics/holiday/" steps up to "/pics/holiday",
    // which gives the name "holiday".
    if (!named.has_filename()) named = named.parent_path();
    r.name = named.filename().string();
    r.source = path;
    return r;
  }
  const std::string ext = lowerAscii(p.extension().string());
  if (ext == ".pdf") {
    return fail("PDF is not supported yet. Open the deck in LibreOffice, or export its slides as images and choose the folder.");
  }
  static const char* const decks[] = {".pptx", ".ppt", ".pptm", ".ppsx", ".pps", ".odp"};
  if (std::none_of(std::begin(decks), std::end(decks), [&](const char* k) { return ext == k; }) ||
      !fs::is_regular_file(p, ec)) {
    return fail("Choose a PowerPoint file (.pptx or .ppt) or a folder of slide images.");
  }
  return exportDeck(p, width, height, exportRoot, limit);
}

bool SlidesImport::start(const std::string& path, int width, int height) {
  // Only a running job blocks a new one. A finished job whose result was not polled is replaced
  // and its result dropped.
  if (job_ && !job_->done.load()) return false;
  job_ = std::make_shared<Job>();
  const char* data = std::getenv("TAVONEL_DATA_DIR");
  const std::string root = (fs::path(data && *data ? data : fs::temp_directory_path().string()) / "slides").string();
  // The thread holds its own reference to the job and copies of the arguments, so it can finish
  // even after this SlidesImport is gone.
  std::thread([job = job_, path, width, height, root] {
    job->result = importSlides(path, width, height, root);
    // Must come after the result is written: a poll that sees done set may read the whole result
    // without a lock.
    job->done.store(true);
  }).detach();
  return true;
}

bool SlidesImport::poll(SlidesResult& out) {
  if (!job_ || !job_->done.load()) return false;
  out = std::move(job_->result);
  // Dropping the job makes the next poll return false, so a result is handed out once.
  job_.reset();
  return true;
}

}  // namespace tavonel::addinput
