// Picking pictures into items, with files made by the real ffmpeg, and the texture cache behind them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/graphics/logos.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/window/image.h"
#include "app/window/pickers.h"
#include "sys/base64.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tavonel::ui;
using nlohmann::json;

// Runs ffmpeg with its output thrown away; -y lets it overwrite a file without asking. Gives false
// when it can't be started, is still running after 120 seconds or ends with a code other than 0.
bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  sys::SpawnOptions o;
  o.out = sys::Stdio::Null;
  o.err = sys::Stdio::Null;
  auto child = sys::spawn(argv, o);
  if (!child) return false;
  if (!(*child)->waitFor(std::chrono::seconds(120))) return false;
  return (*child)->exitCode() == 0;
}

// Binary mode keeps the bytes as they are, and the unnamed stream is closed by the end of the
// statement, so the caller can read the file at once.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A texture maker that remembers what it was given.
struct FakeTextures {
  struct Made {
    uint64_t id;
    int w, h;
    // A copy, because the tests look at the pixels after the call that handed them over has
    // returned.
    std::vector<uint8_t> rgba;
  };
  std::vector<Made> made;
  std::vector<uint64_t> released;
  // Starts above 0, since a texture of 0 marks an entry that has no picture.
  uint64_t next = 100;
  PictureCache cache;
  // The functions hold this object's address and the context points to its cache, so the object
  // must stay in place and outlive each context made from it.
  PictureContext context() {
    return {[this](const uint8_t* px, int w, int h) {
              // Four bytes per pixel. The cast comes first so that the product is worked out in
              // size_t and not in int.
              made.push_back({next, w, h, std::vector<uint8_t>(px, px + static_cast<size_t>(w) * h * 4)});
              return next++;
            },
            [this](uint64_t t) { released.push_back(t); }, &cache};
  }
};

// One pick through the scripted dialog: the request in one frame, the answer in a later one.
bool pick(tavonel::AppState& app, json& item, const std::string& path, bool logos = false) {
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", path.c_str(), 1);
  // The first call, with true, only puts the request; no answer can be there yet, so it must
  // return false.
  EXPECT_FALSE(pickImageInto(app, item, "image", "imageName", true, logos));
  // Answers the waiting request with the path from the environment, so both variables have to be
  // set before this. The second call, with false, then collects the answer.
  tavonel::platform::runPendingPickers();
  return pickImageInto(app, item, "image", "imageName", false, logos);
}

// The picture files are made once and shared by the suite, while each test gets its own app and so
// starts without notices.
class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The && chain stops at the first picture that can't be made, and made then stays false.
    made = ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=1024x256", "-frames:v", "1", folder() / "red.png"}) &&
           ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x480", "-frames:v", "1", folder() / "test.jpg"}) &&
           ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x480", "-frames:v", "1", folder() / "test.webp"});
    // An upper-case extension, to show that the type is found whatever the case of the letters.
    if (made) fs::copy_file(folder() / "test.jpg", folder() / "photo.JPG");
  }
  // Created at its first use, which is in SetUpTestSuite, and kept until the program ends, so the
  // files last for all tests of the suite.
  static systest::TempFolder& folder() {
    static systest::TempFolder f;
    return f;
  }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no test meets missing files.
    if (!made) GTEST_SKIP() << "ffmpeg could not make the pictures";
  }
  static bool made;
  tavonel::AppState app;
};
bool Pictures::made = false;

// The longer side comes down to 512 and the shape is kept: 1024x256 halves to 512x128, and 640x480
// times 0.8 is 512x384.
TEST_F(Pictures, PickedImagesBecomeDataUrlsWithTheirTypeAndDecodeToAtMost512) {
  struct Case {
    const char* file;
    const char* mime;
    int w, h;
  } cases[] = {{"red.png", "image/png", 512, 128},
               {"test.jpg", "image/jpeg", 512, 384},
               {"test.webp", "image/webp", 512, 384},
               {"photo.JPG", "image/jpeg", 512, 384}};
  for (const Case& c : cases) {
    json item = {{"id", "i7"}, {"type", "logo"}};
    ASSERT_TRUE(pick(app, item, folder() / c.file)) << c.file;
    const std::string url = item["image"].get<std::string>();
    const std::string head = std::string("data:") + c.mime + ";base64,";
    ASSERT_EQ(url.rfind(head, 0), 0u) << c.file;
    EXPECT_EQ(item["imageName"], c.file);
    const std::string file = readFile(folder() / c.file);
    // The item holds the file's own bytes at full size; the reduction to 512 happens when the
    // picture is decoded for drawing.
    EXPECT_EQ(sys::base64Decode(url.substr(head.size())), std::vector<uint8_t>(file.begin(), file.end()));
    // Made anew for each case: the items share the id i7, and a fresh cache leaves nothing from
    // the case before.
    FakeTextures t;
    const ImagePicture* p = itemPicture(t.context(), item);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(t.made.size(), 1u) << c.file;
    EXPECT_EQ(p->texture, t.made[0].id);
    EXPECT_EQ(p->width, c.w) << c.file;
    EXPECT_EQ(p->height, c.h) << c.file;
    if (std::string(c.file) == "red.png") {
      EXPECT_GE(t.made[0].rgba[0], 240);  // red, after the encoder's own colour conversion
      EXPECT_LE(t.made[0].rgba[1], 16);
    }
  }
  EXPECT_TRUE(app.notices.empty());
}

TEST_F(Pictures, TheFourMegabyteBoundAndUnreadableFilesStoreNothing) {
  // The bound itself is still accepted and one byte more is refused. The zeros are no picture, so
  // this also shows that making the data URL does not decode the content.
  writeFile(folder() / "exact.png", std::string(kLargestImageFile, '\0'));
  writeFile(folder() / "over.png", std::string(kLargestImageFile + 1, '\0'));
  writeFile(folder() / "empty.png", "");
  // A folder named like a picture has to be refused as unreadable.
  fs::create_directories(folder() / "folder.png");
  std::string error;
  EXPECT_FALSE(imageFileToDataUrl(folder() / "exact.png", &error).empty());

  struct Case {
    const char* file;
    const char* error;
  } cases[] = {{"over.png", "Images must be under 4 MB."},
               {"empty.png", "That file could not be read."},
               {"folder.png", "That file could not be read."},
               {"missing.png", "That file could not be read."}};
  for (const Case& c : cases) {
    // The item already has a picture, so a failed pick that cleared or replaced it would show in
    // the comparison.
    json item = {{"id", "i1"}, {"image", "data:image/png;base64,AAAA"}};
    const json before = item;
    // The app is shared by the loop, so old notices go first and the count of one belongs to this
    // case.
    app.notices.clear();
    EXPECT_FALSE(pick(app, item, folder() / c.file)) << c.file;
    EXPECT_EQ(item, before) << c.file;
    ASSERT_EQ(app.notices.size(), 1u) << c.file;
    EXPECT_EQ(app.notices[0].title, c.error);
    EXPECT_EQ(app.notices[0].level, 3);
    EXPECT_EQ(app.notices[0].id, "");
    EXPECT_FLOAT_EQ(app.notices[0].seconds, 5);
  }
}

TEST_F(Pictures, TheCacheDecodesAgainOnlyWhenTheSourceChanges) {
  std::string error;
  const std::string red = imageFileToDataUrl(folder() / "red.png", &error);
  const std::string test = imageFileToDataUrl(folder() / "test.jpg", &error);
  FakeTextures t;
  const PictureContext c = t.context();
  // The same key and source in five frames, as a page would draw it, must decode once.
  for (int frame = 0; frame < 5; ++frame) imagePicture(c, "cache:a", red);
  EXPECT_EQ(t.made.size(), 1u);
  imagePicture(c, "cache:a", test);
  ASSERT_EQ(t.made.size(), 2u);
  EXPECT_EQ(t.released, std::vector<uint64_t>{t.made[0].id});
  // The cache keeps one picture per key, not one per source: going back to the first source is a
  // third decode.
  imagePicture(c, "cache:a", red);
  EXPECT_EQ(t.made.size(), 3u);
  // Emptied or another kind of text: the entry stays as it was.
  EXPECT_EQ(imagePicture(c, "cache:a", ""), nullptr);
  EXPECT_EQ(imagePicture(c, "cache:a", "https://example.com/a.png"), nullptr);
  EXPECT_EQ(imagePicture(c, "cache:a", "/home/me/a.png"), nullptr);
  // The third texture is still in the entry and no fourth was made, so the refused texts above
  // neither removed nor replaced it.
  EXPECT_EQ(imagePicture(c, "cache:a", red)->texture, t.made[2].id);
  EXPECT_EQ(t.made.size(), 3u);
  // Without a texture maker, or a cache, nothing is made.
  EXPECT_EQ(imagePicture(PictureContext{}, "cache:b", red), nullptr);
  EXPECT_EQ(imagePicture(PictureContext{c.makeTexture, c.releaseTexture, nullptr}, "cache:b", red), nullptr);
  EXPECT_EQ(t.made.size(), 3u);
  // Bytes that are no picture: an entry without texture, not tried again.
  const ImagePicture* junk = imagePicture(c, "cache:c", "data:image/png;base64,AAAAAAAA");
  ASSERT_NE(junk, nullptr);
  EXPECT_EQ(junk->texture, 0u);
  imagePicture(c, "cache:c", "data:image/png;base64,AAAAAAAA");
  EXPECT_EQ(t.made.size(), 3u);
}

TEST_F(Pictures, DataUrlsDecodeUrlSafeAndWrappedBase64) {
  // The first three bytes encode to +/+/, which holds both characters that the URL-safe alphabet
  // replaces.
  const std::vector<uint8_t> bytes = {0xfb, 0xff, 0xbf, 0x00, 0x3e, 0x41};
  const std::string standard = sys::base64Encode(bytes.data(), bytes.size());
  std::string safe = standard;
  for (char& ch : safe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
  // Without a difference between the two forms, the URL-safe check would only repeat the standard
  // one.
  ASSERT_NE(safe, standard);
  EXPECT_EQ(dataUrlBytes("data:image/png;base64," + standard), bytes);
  EXPECT_EQ(dataUrlBytes("data:image/png;base64," + safe), bytes);
  // A line break after the first four characters, as wrapped base64 has it.
  EXPECT_EQ(dataUrlBytes("data:image/png;base64," + standard.substr(0, 4) + "\r\n" + standard.substr(4)), bytes);
}

TEST_F(Pictures, AnSvgIsDrawnWhenPickedAndNoMarkupIsStored) {
  writeFile(folder() / "mark.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'><script>alert(1)</script>"
            "<rect width='200' height='100' fill='#00ff00'/></svg>");
  json item = {{"id", "s1"}};
  ASSERT_TRUE(pick(app, item, folder() / "mark.svg"));
  const std::string url = item["image"].get<std::string>();
  // The file was an SVG, yet the item gets a PNG: the drawing is turned into pixels at the moment
  // of picking.
  ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
  const std::vector<uint8_t> png = dataUrlBytes(url);
  EXPECT_EQ(std::string(png.begin(), png.end()).find("<svg"), std::string::npos);
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(tavonel::decodeImage(png, px, w, h));
  // The drawing is 200x100 and comes out 5.12 times as large, 1024x512, with its shape kept.
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[3], 255);
  // Markup that cannot be drawn stores nothing.
  writeFile(folder() / "broken.svg", "<svg");
  json other = {{"id", "s2"}};
  app.notices.clear();
  EXPECT_FALSE(pick(app, other, folder() / "broken.svg"));
  EXPECT_FALSE(other.contains("image"));
  ASSERT_EQ(app.notices.size(), 1u);
}

TEST_F(Pictures, LogosAreImportedAndShownByTheirFirstFrame) {
  const std::string png = readFile(folder() / "red.png");
  const std::string frame = sys::base64Encode(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  // A logo file is a header line followed by JSON whose frames are base64 pictures. The upper-case
  // extension has to be accepted too.
  writeFile(folder() / "bug.TAVO", "TVLOGO1\n" + json{{"name", "Station bug"}, {"fps", 25}, {"width", 1024},
                                                      {"height", 256}, {"frames", {frame, frame}}}.dump());
  // The header is right but the JSON breaks off, so the import gets past the first line and fails
  // at the description.
  writeFile(folder() / "damaged.tavo", "TVLOGO1\n{\"frames\": [");
  tavonel::gfx::setLogoFolders({folder() / "logos", folder() / "more-logos"});

  json item = {{"id", "l1"}, {"type", "logo"}};
  ASSERT_TRUE(pick(app, item, folder() / "bug.TAVO", true));
  const std::string url = item["image"].get<std::string>();
  EXPECT_EQ(url.rfind("qhmedia://tavologo/", 0), 0u);
  // The prefix has 19 characters and the logo's name 20. The item refers to the imported logo and
  // does not carry its pixels.
  EXPECT_EQ(url.size(), 19u + 20u);
  // The name comes from the logo's own description; the plain pictures above take their file name.
  EXPECT_EQ(item["imageName"], "Station bug");
  FakeTextures t;
  const ImagePicture* p = itemPicture(t.context(), item);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->texture, 0u);
  EXPECT_EQ(p->width, 512);
  EXPECT_EQ(p->height, 128);

  // A damaged logo: the notice gives the reason and the item keeps its picture.
  const json before = item;
  app.notices.clear();
  EXPECT_FALSE(pick(app, item, folder() / "damaged.tavo", true));
  EXPECT_EQ(item, before);
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "This logo can't be used");
  EXPECT_EQ(app.notices[0].body, "The logo file is damaged: its description could not be read.");
  EXPECT_FLOAT_EQ(app.notices[0].seconds, 7);
  // The folders are set for the whole process, so they are emptied again for the tests that
  // follow.
  tavonel::gfx::setLogoFolders({});
}

}  // namespace
