// The Slides and Photos tabs: a folder read in natural order, the import's refusals, the photo
// document's timing and loop, and a picked folder going all the way to the add request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/addinput/slides_import.h"
#include "app/addinput/tests/form_fixture.h"
#include "app/window/pickers.h"

using namespace addintest;
namespace fs = std::filesystem;

namespace {

// The process id and a clock count make the parent folder unique, and the leaf keeps the exact
// `name` because the import takes the show's name from it. Callers clean up by removing the
// parent, not the returned folder.
fs::path freshFolder(const std::string& name) {
  const fs::path p = fs::temp_directory_path() /
                     ("tv-slides-" + std::to_string(::getpid()) + "-" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())) /
                     name;
  fs::create_directories(p);
  return p;
}

// One byte is enough because these tests never decode a picture: the import accepts such a file as
// a slide by its extension. The temporary stream closes at the end of the statement, so the file
// is complete on return.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

}  // namespace

TEST(SlidesImport, AFolderIsReadInNaturalOrderAndBadPicksAreRefused) {
  const fs::path dir = freshFolder("Talk Slides");
  // Created out of order and in mixed case. Comparing plain text would put slide10 before slide2;
  // natural order reads the numbers, giving 1, 2, 3, 10, with the case of the name and extension
  // ignored and notes.txt left out.
  for (const char* n : {"slide10.png", "slide2.JPG", "Slide1.png", "notes.txt", "slide3.webp"}) touch(dir / n);
  const SlidesResult r = importSlides(dir.string(), 1920, 1080, dir.parent_path().string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.name, "Talk Slides");
  EXPECT_EQ(r.source, dir.string());
  const std::vector<std::string> want = {(dir / "Slide1.png").string(), (dir / "slide2.JPG").string(),
                                         (dir / "slide3.webp").string(), (dir / "slide10.png").string()};
  EXPECT_EQ(r.files, want);

  const fs::path empty = freshFolder("Empty");
  touch(empty / "readme.txt");
  // The refused files lie beside the empty folder, not in it, so that folder holds nothing but a
  // text file.
  touch(empty.parent_path() / "deck.pdf");
  touch(empty.parent_path() / "song.mp3");
  const struct {
    std::string path, error;
  } refusals[] = {
      {empty.string(), "That folder has no slide images (PNG, JPG, WebP, BMP or GIF)."},
      {(empty.parent_path() / "deck.pdf").string(),
       "PDF is not supported yet. Open the deck in LibreOffice, or export its slides as images and choose the folder."},
      {(empty.parent_path() / "song.mp3").string(), "Choose a PowerPoint file (.pptx or .ppt) or a folder of slide images."},
      {(empty.parent_path() / "gone.pptx").string(), "Choose a PowerPoint file (.pptx or .ppt) or a folder of slide images."},
  };
  // gone.pptx was never created: a missing file gets the same message as a wrong type, despite its
  // accepted extension.
  for (const auto& c : refusals) {
    const SlidesResult bad = importSlides(c.path, 1920, 1080, empty.string());
    EXPECT_FALSE(bad.ok) << c.path;
    EXPECT_EQ(bad.error, c.error);
    EXPECT_TRUE(bad.files.empty());
  }
  fs::remove_all(dir.parent_path());
  fs::remove_all(empty.parent_path());
}

TEST(SlidesImport, ADeckIsExportedThroughTheOfficeConverterAtTheProgramSize) {
  const fs::path root = freshFolder("export");
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  const fs::path deck = root / "Quarterly.pptx";
  touch(deck);
  // Takes the folder after --outdir and the last argument as the deck, then writes the deck's base
  // name with .pdf there: Quarterly.pptx gives Quarterly.pdf. The import has to find the PDF under
  // that name.
  std::ofstream(bin / "soffice") << "#!/bin/sh\nout=; prev=; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$a; "
                                    "prev=$a; last=$a; done\nb=${last##*/}; echo pdf > \"$out/${b%.*}.pdf\"\n";
  // Records its arguments beside itself, then takes the last one as the prefix of the pictures.
  // Pages are written as 10, 1, 2 so that the order expected below can't come from the order of
  // creation.
  std::ofstream(bin / "pdftoppm") << "#!/bin/sh\necho \"$@\" > \"${0%/*}/args\"\nfor a in \"$@\"; do p=$a; done\n"
                                     "for n in 10 1 2; do echo x > \"$p-$n.png\"; done\n";
  // Without the execute permission the scripts could not be started from PATH.
  fs::permissions(bin / "soffice", fs::perms::owner_all);
  fs::permissions(bin / "pdftoppm", fs::perms::owner_all);
  // Copied into a string before PATH is changed, since setenv may invalidate the pointer getenv
  // returned.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";

  ::setenv("PATH", bin.c_str(), 1);
  // PATH holds just the fake folder during the call, so converters installed on the machine can't
  // be used instead.
  const SlidesResult r = importSlides(deck.string(), 1280, 720, (root / "slides").string());
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.name, "Quarterly");
  EXPECT_EQ(r.source, deck.string());
  ASSERT_EQ(r.files.size(), 3u);
  // The pictures go into a subfolder of the given slides folder, made for this export.
  const fs::path folder = fs::path(r.files[0]).parent_path();
  EXPECT_EQ(folder.parent_path(), root / "slides");
  EXPECT_EQ(r.files, std::vector<std::string>({(folder / "slide-1.png").string(), (folder / "slide-2.png").string(),
                                              (folder / "slide-10.png").string()}));
  EXPECT_FALSE(fs::exists(folder / "Quarterly.pdf"));  // the intermediate PDF is not kept
  std::ifstream argsFile(bin / "args");
  std::string args((std::istreambuf_iterator<char>(argsFile)), std::istreambuf_iterator<char>());
  // The program size reaches the converter as the exact width and height of the pictures.
  EXPECT_NE(args.find("-png -scale-to-x 1280 -scale-to-y 720"), std::string::npos) << args;

  // Without the converters the import says what is missing (at a size not exported before).
  ::setenv("PATH", (root / "nothing").c_str(), 1);
  const SlidesResult none = importSlides(deck.string(), 1920, 1080, (root / "slides").string());
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error,
            "Exporting a presentation needs LibreOffice and pdftoppm, which are not installed. Export its slides as "
            "images and choose the folder.");
  fs::remove_all(root.parent_path());
}

TEST(SlidesImport, PhotoDocumentsTimingLoopNamesAndNotices) {
  Form f;
  std::mt19937 gen(7);
  SlidesResult r;
  r.ok = true;
  r.source = "/p";
  r.files = {"/p/a.png", "/p/b.png", "/p/c.png"};
  // Zero and text that is no number fall back to 5 seconds; other values are held between 1 and
  // 600, so 0.5 becomes 1, 900 becomes 600 and 12 stays.
  const struct {
    const char* secs;
    double auto_;
  } timings[] = {{"0", 5}, {"0.5", 1}, {"900", 600}, {"abc", 5}, {"12", 12}};
  for (const auto& t : timings) {
    f.page.form = {{"photosSecs", t.secs}};
    EXPECT_DOUBLE_EQ(slidesDocument(r, true, f.page, gen, nullptr)["slideAuto"].get<double>(), t.auto_) << t.secs;
  }
  f.page.form = json::object();
  std::string notice;
  // With an empty form the defaults apply: 5 seconds, looping, files in their given order. The
  // result has no name yet, so both the document and the notice use "Photos".
  json doc = slidesDocument(r, true, f.page, gen, &notice);
  EXPECT_EQ(doc, json({{"kind", "slides"},
                       {"name", "Photos"},
                       {"source", "/p"},
                       {"index", 0},
                       {"slides", r.files},
                       {"slideAuto", 5.0},
                       {"slideLoop", true}}));
  EXPECT_EQ(notice, "3 photos from Photos.");

  f.page.form = {{"photosShuffle", true}, {"photosLoop", false}};
  doc = slidesDocument(r, true, f.page, gen, nullptr);
  std::vector<std::string> shuffled = doc["slides"].get<std::vector<std::string>>();
  EXPECT_FALSE(doc["slideLoop"].get<bool>());
  // Sorted first because the shuffled order is not fixed by this test; what matters is that no
  // picture is lost or doubled.
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, r.files);

  // Slides take no photo members, and one file is "1 slide".
  r.name = "Keynote";
  r.files = {"/p/one.png"};
  // The form still holds the shuffle and loop choices from above, so this also shows that they are
  // ignored when the second argument is false.
  doc = slidesDocument(r, false, f.page, gen, &notice);
  EXPECT_FALSE(doc.contains("slideAuto"));
  EXPECT_FALSE(doc.contains("slideLoop"));
  EXPECT_EQ(doc["name"], "Keynote");
  EXPECT_EQ(notice, "1 slide from Keynote.");
}

TEST(SlidesImport, APickedPhotoFolderBecomesAnAddRequest) {
  const fs::path dir = freshFolder("Holiday");
  for (const char* n : {"b.png", "a.png"}) touch(dir / n);
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", dir.c_str(), 1);
  Form f;
  f.state.addPosition = 2;
  f.page.form = {{"photosSecs", "3"}};
  // Photos and slides share the request key "addinput:slides", so this field is what tells the
  // poll which kind of document to build from the picked folder.
  f.state.pendingImport = "photos";
  platform::requestFolder("addinput:slides", "Choose a folder of photos");
  platform::runPendingPickers();
  // The import need not be finished at the first poll, so it is polled until a request appears,
  // for up to 500 waits of 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && f.requests.empty(); ++i) {
    pollSlidesImport(f.state, f.page, f.ctx);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const json added = f.added();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["label"], "Holiday");
  EXPECT_EQ(added["position"], 2);
  EXPECT_EQ(added["doc"]["slides"], json({(dir / "a.png").string(), (dir / "b.png").string()}));
  EXPECT_EQ(added["doc"]["slideAuto"], 3.0);
  EXPECT_TRUE(f.state.pendingImport.empty());
  // The position moves on by one, from 2 to 3, so a further add lands after this one.
  EXPECT_EQ(f.state.addPosition, 3);
  EXPECT_TRUE(f.ctx.close);
  ASSERT_FALSE(f.app.notices.empty());
  EXPECT_EQ(f.app.notices.back().title, "2 photos from Holiday.");

  // A cancelled pick ends the pending state at once, with nothing added.
  f.reset();
  ::setenv("TAVONEL_TEST_PICK", "", 1);
  f.state.pendingImport = "slides";
  platform::requestFolder("addinput:slides", "Choose a folder of slide images");
  platform::runPendingPickers();
  // A single poll is enough here, as there is no import to wait for.
  pollSlidesImport(f.state, f.page, f.ctx);
  EXPECT_TRUE(f.state.pendingImport.empty());
  EXPECT_TRUE(f.requests.empty());
  ::unsetenv("TAVONEL_TEST_PICK");
  ::unsetenv("TAVONEL_BACKGROUND");
  fs::remove_all(dir.parent_path());
}

namespace {

// Fake converters on a PATH of their own: "soffice" counts its runs and keeps its arguments, sleeps
// when asked, and writes the PDF; "pdftoppm" makes `pages` pictures.
struct FakeConverters {
  // The order of the members matters: `bin` is built from `root`, and `oldPath` is read before the
  // constructor body replaces PATH.
  fs::path root = freshFolder("converters");
  fs::path bin = root / "bin";
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";

  explicit FakeConverters(int pages, int sleepSeconds = 0) {
    fs::create_directories(bin);
    // Runs are appended and arguments overwritten, so runs() counts every start while args() shows
    // the latest one. The scripts use shell built-ins and an absolute path to sleep, because PATH
    // holds nothing but this folder.
    std::ofstream(bin / "soffice") << "#!/bin/sh\necho run >> \"${0%/*}/runs\"\nprintf '%s\\n' \"$@\" > \"${0%/*}/args\"\n"
                                   << (sleepSeconds ? "/bin/sleep " + std::to_string(sleepSeconds) + "\n" : "")
                                   << "out=; prev=; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$a; "
                                      "prev=$a; last=$a; done\nb=${last##*/}; echo pdf > \"$out/${b%.*}.pdf\"\n";
    // Numbers are not padded, so with 12 pages the names run from -1.png to -12.png.
    std::ofstream(bin / "pdftoppm") << "#!/bin/sh\nfor a in \"$@\"; do p=$a; done\nn=1; while [ $n -le " << pages
                                    << " ]; do echo x > \"$p-$n.png\"; n=$((n+1)); done\n";
    fs::permissions(bin / "soffice", fs::perms::owner_all);
    fs::permissions(bin / "pdftoppm", fs::perms::owner_all);
    ::setenv("PATH", bin.c_str(), 1);
  }
  // Puts PATH back, so two of these must not overlap in a way that ends the older one first; the
  // tests give each its own scope.
  ~FakeConverters() {
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(root.parent_path());
  }
  // One line is one start. A missing file reads as no lines, so the count is 0 if the converter
  // never ran.
  int runs() const {
    std::ifstream in(bin / "runs");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // Each argument was printed on its own line, which keeps paths with spaces whole.
  std::vector<std::string> args() const {
    std::ifstream in(bin / "args");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST(SlidesImport, ADeckIsExportedOncePerSizeAndAgainWhenItChanges) {
  FakeConverters fake(12);
  const fs::path deck = fake.root / "Talk.odp", cache = fake.root / "slides";
  touch(deck);
  const SlidesResult first = importSlides(deck.string(), 1920, 1080, cache.string());
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.files.size(), 12u);
  const SlidesResult again = importSlides(deck.string(), 1920, 1080, cache.string());
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.files, first.files);
  EXPECT_EQ(again.name, "Talk");
  // The second import returned the same files without starting the converter, so they came from
  // the first export.
  EXPECT_EQ(fake.runs(), 1);
  const SlidesResult smaller = importSlides(deck.string(), 1280, 720, cache.string());
  ASSERT_TRUE(smaller.ok);
  // Each size has its own folder, so exporting at 1280 x 720 leaves the 1920 x 1080 pictures
  // alone.
  EXPECT_NE(fs::path(smaller.files[0]).parent_path(), fs::path(first.files[0]).parent_path());
  EXPECT_EQ(fake.runs(), 2);
  // The pause lets the rewritten deck get a later modification time than the first; its length
  // changes too, from 1 byte to 14.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(deck) << "a changed deck";
  ASSERT_TRUE(importSlides(deck.string(), 1920, 1080, cache.string()).ok);
  EXPECT_EQ(fake.runs(), 3);
  // Every cached picture is still where the first import put it.
  for (const std::string& f : first.files) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST(SlidesImport, ADeckNamedLikeAnOptionAndAHangingConverterLoseNothing) {
  {
    FakeConverters fake(2);
    const fs::path deck = fake.root / "-deck.pptx";
    touch(deck);
    const fs::path was = fs::current_path();
    // The deck is passed by its bare name, which resolves just from its own folder. The old folder
    // is restored before the asserts, so a failure can't leave later tests in a folder that gets
    // removed.
    fs::current_path(fake.root);
    const SlidesResult r = importSlides("-deck.pptx", 1920, 1080, (fake.root / "slides").string());
    fs::current_path(was);
    ASSERT_TRUE(r.ok) << r.error;
    // The source keeps the path as the caller gave it; the absolute form is for the converter.
    EXPECT_EQ(r.source, "-deck.pptx");
    const std::vector<std::string> args = fake.args();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), deck.string());  // absolute: never read as an option
    for (size_t i = 0; i + 1 < args.size(); ++i) EXPECT_NE(args[i], "-deck.pptx");
  }
  {
    // The converter sleeps for 30 seconds against a limit of 1.5, so an import that returns in
    // under 20 can't have waited for it to finish.
    FakeConverters fake(2, 30);
    const fs::path deck = fake.root / "Slow.pptx";
    touch(deck);
    const auto began = std::chrono::steady_clock::now();
    const SlidesResult r =
        importSlides(deck.string(), 1920, 1080, (fake.root / "slides").string(), std::chrono::milliseconds(1500));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_FALSE(r.ok);
    // The wording is fixed: it says 3 minutes even when the caller passes a shorter limit.
    EXPECT_EQ(r.error, "LibreOffice took too long (3 minutes)");
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(fs::exists(deck));
    // The script notes its run before it sleeps, so a count of 1 shows that it did start and was
    // not tried again after the timeout.
    EXPECT_EQ(fake.runs(), 1);
  }
}

}  // namespace
