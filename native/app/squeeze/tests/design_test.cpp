/*
 * Checks how a squeezeback's design is read, normalised and filled from the gallery, how colours
 * are parsed, and how picture files are read. Most tests walk a table of inputs and print the
 * failing one. Files they write go to a temporary folder of this process, which the picture test
 * removes at its end. The shipped gallery is found through the environment variable
 * TAVONEL_SQUEEZE_ASSETS.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/services/squeeze/squeeze.h"
#include "app/squeeze/gallery.h"

using nlohmann::json;
namespace sq = tavonel::squeeze;
namespace fs = std::filesystem;

namespace {

// Makes the folder on each call, so it works in any test order, also after the folder was removed.
// The process id keeps runs side by side apart. The file itself is not created.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("squeeze_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller reads it. An existing file is replaced.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Rounds as a float member would: 0.1 comes back as about 0.1000000015, which does not equal the
// double 0.1.
float f32(double v) { return static_cast<float>(v); }

}  // namespace

// The window and the items are judged apart: a record without a usable "rect" gets the default
// window, and one without an items array gives a null pointer.
TEST(SqueezeDesign, WindowAndItemsFallBackWithoutWriting) {
  const sq::Window def = sq::kDefaultWindow;
  struct Case {
    const char* record;
    sq::Window window;
    bool hasItems;
  };
  // "rect" needs exactly four numbers, so three and five both fall back. An empty items array
  // still counts as items; an object in its place does not.
  const Case cases[] = {
      {R"({})", def, false},
      {R"({"rect":[0.1,0.2,0.3]})", def, false},
      {R"({"rect":"wide"})", def, false},
      {R"({"rect":[0.1,0.2,0.3,0.4,0.5]})", def, false},
      {R"({"rect":[0.1,0.2,0.3,0.4],"design":{"layout":{"items":[]}}})", {0.1f, 0.2f, 0.3f, 0.4f}, true},
      {R"({"design":[1,2]})", def, false},
      {R"({"design":{"layout":[]}})", def, false},
      {R"({"design":{"layout":{"items":{"a":1}}}})", def, false},
      {R"("not a record")", def, false},
  };
  for (const Case& c : cases) {
    const json record = json::parse(c.record);
    // Kept to show that reading a faulty record does not fill in its defaults.
    const json before = record;
    EXPECT_EQ(sq::squeezeWindow(record), c.window) << c.record;
    EXPECT_EQ(sq::squeezeItems(record) != nullptr, c.hasItems) << c.record;
    EXPECT_EQ(record, before) << "readers never write: " << c.record;
  }
}

TEST(SqueezeDesign, NormaliserKeepsExactlyTheKeysOfEachKind) {
  const json box = sq::normaliseSqueezeItem(json::object(), "it1");
  // The sizes are floats widened to double, so the expected text takes their printed form from
  // dump(); a plain 0.2 would not compare equal.
  EXPECT_EQ(box, json::parse(R"({"kind":"box","id":"it1","name":"","x":0.0,"y":0.0,"w":)" +
                             json(static_cast<double>(0.2f)).dump() + R"(,"h":)" + json(static_cast<double>(0.1f)).dump() +
                             R"(,"hidden":false,"locked":false,"fill":"#ffffff","fill2":"","radius":0.0,"skew":0.0,"opacity":1.0})"));

  const json text = sq::normaliseSqueezeItem(json::parse(R"({"kind":"text","fill":"#f00","id":"t"})"), "it2");
  // Comparing whole sets catches a key too many as well as one missing: the "fill" given to this
  // text must be gone.
  std::set<std::string> keys;
  for (auto it = text.begin(); it != text.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"kind", "id", "name", "x", "y", "w", "h", "hidden", "locked", "text", "size",
                                         "weight", "color", "align", "valign", "fit", "shadow"}));
  EXPECT_EQ(text["id"], "t");
  EXPECT_EQ(text["fit"], true);

  // "fit" depends on the kind: a boolean for a text, a word such as "contain" for an image. The
  // unknown "extra" is dropped.
  const json image = sq::normaliseSqueezeItem(json::parse(R"({"kind":"image","extra":1})"), "it3");
  keys.clear();
  for (auto it = image.begin(); it != image.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"kind", "id", "name", "x", "y", "w", "h", "hidden", "locked", "path", "fit",
                                         "placeholder", "tint", "radius"}));
  EXPECT_EQ(image["fit"], "contain");
  EXPECT_EQ(image["tint"], "#0b1220");
}

TEST(SqueezeDesign, NormaliserClampsAndReplacesBadValues) {
  struct Case {
    const char* item;
    const char* key;
    json want;
  };
  // Kinds match by exact spelling, so "Text" and "picture" become boxes. Numbers out of range move
  // to the nearest bound (size 2 to 6, weight 1000 to 900), while a value of the wrong type or an
  // unknown word gives the default. An image without a placeholder takes it from its name,
  // whatever the case: "Sponsor LOGO" gives "logo".
  const Case cases[] = {
      {R"({"kind":"Text"})", "kind", "box"},
      {R"({"kind":"picture","path":"/a.png"})", "fill", "#ffffff"},
      {R"({"kind":"video"})", "kind", "box"},
      {R"({"kind":"text","text":5})", "text", "Text"},
      {R"({"kind":"text","size":2})", "size", 6.0},
      {R"({"kind":"text","weight":1000})", "weight", 900.0},
      {R"({"kind":"text","weight":600})", "weight", 600.0},
      {R"({"kind":"text","valign":"center"})", "valign", "top"},
      {R"({"kind":"text","align":"middle"})", "align", "left"},
      {R"({"kind":"text","align":"right","valign":"bottom"})", "valign", "bottom"},
      {R"({"kind":"image","name":"Sponsor LOGO"})", "placeholder", "logo"},
      {R"({"kind":"image","name":"Face"})", "placeholder", "photo"},
      {R"({"kind":"image","placeholder":"QR"})", "placeholder", "photo"},
      {R"({"kind":"image","placeholder":"group"})", "placeholder", "group"},
      {R"({"kind":"image","fit":"fill"})", "fit", "contain"},
      {R"({"kind":"image","radius":5000})", "radius", 999.0},
      {R"({"w":-1})", "w", static_cast<double>(0.005f)},
      {R"({"h":"tall"})", "h", static_cast<double>(0.1f)},
      {R"({"skew":3})", "skew", 1.0},
      {R"({"opacity":-0.5})", "opacity", 0.0},
      {R"({"x":0.1})", "x", static_cast<double>(f32(0.1))},
      {R"({"hidden":1})", "hidden", false},
      {R"({"id":""})", "id", "dflt"},
      {R"({"id":7})", "id", "dflt"},
      {R"({"id":"mine"})", "id", "mine"},
      {R"({"kind":"box","fill":"red"})", "fill", "red"},
  };
  for (const Case& c : cases) {
    const json out = sq::normaliseSqueezeItem(json::parse(c.item), "dflt");
    // Must stop the test: `out` is const, and reading a missing key of a const json with [] is
    // undefined.
    ASSERT_TRUE(out.contains(c.key)) << c.item;
    EXPECT_EQ(out[c.key], c.want) << c.item << " " << c.key;
  }
  // Having become a box, the piece loses the keys of other kinds.
  EXPECT_FALSE(sq::normaliseSqueezeItem(json::parse(R"({"kind":"picture","path":"/a.png"})"), "d").contains("path"));
  EXPECT_FALSE(sq::normaliseSqueezeItem(json::parse(R"({"kind":"text","fill":"#000"})"), "d").contains("fill"));
  // The table cannot show this, as json compares 900 and 900.0 as equal.
  EXPECT_TRUE(sq::normaliseSqueezeItem(json::parse(R"({"kind":"text"})"), "d")["weight"].is_number_float());
}

TEST(SqueezeDesign, HexColoursAndTheirFallbacks) {
  const sq::Rgba white{1, 1, 1, 1}, black{0, 0, 0, 1}, red{1, 0, 0, 1};
  struct Case {
    const char* text;
    sq::Rgba want;
  };
  // The "#" is optional and three digits are the short form. Anything after six digits is ignored,
  // so "cc" does not change the alpha. Too few characters give white, but "red" has an accepted
  // length and no leading hex digit, which reads as 0: black.
  const Case cases[] = {
      {"#f00", red},        {"f00", red},      {"#ff0000", red},     {"ff0000", red}, {"red", black},
      {"#12345", white},    {"", white},       {"#", white},         {"ab", white},   {"#ff0000cc", red},
      {"#0000ffzz", {0, 0, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(sq::parseHexColour(c.text), c.want) << c.text;
  // "00ff0g": the conversion stops at "g" and reads 0x00ff0, whose top byte is 0 and green 0x0f.
  EXPECT_EQ(sq::parseHexColour("00ff0g"), (sq::Rgba{0, 0x0f / 255.0f, 0xf0 / 255.0f, 1}));
  // The amount is added to red, green and blue and capped at 1, so 0.95 becomes 1.0 and not 1.05;
  // alpha stays 0.5.
  EXPECT_EQ(sq::lightenColour({0.95f, 0.1f, 0.0f, 0.5f}, 0.1f), (sq::Rgba{1.0f, 0.2f, 0.1f, 0.5f}));
}

TEST(SqueezeDesign, GalleryFilesThatAreNotOneObjectGiveTheEmptyGallery) {
  const json empty = sq::emptySqueezeGallery();
  // Covers empty text, a trailing comma, both comment styles, text after the object, and valid
  // JSON that is not an object.
  const char* broken[] = {"", "   ", "{\"groups\":[],}", "// ready designs\n{\"groups\":[]}", "{\"groups\":[]} x",
                          "[1,2]", "{\"groups\":[] /* c */}", "\"text\""};
  for (const char* text : broken) {
    const fs::path p = scratch("gallery.json");
    write(p, text);
    EXPECT_EQ(sq::loadSqueezeGallery(p), empty) << text;
  }
  // This name is never written, so the file is absent.
  EXPECT_EQ(sq::loadSqueezeGallery(scratch("missing.json")), empty);
  const fs::path p = scratch("gallery.json");
  // A file that is one object comes back whole, with members the gallery does not know.
  write(p, R"({"groups":["A"],"templates":[],"extra":1})");
  EXPECT_EQ(sq::loadSqueezeGallery(p), json::parse(R"({"groups":["A"],"templates":[],"extra":1})"));
}

TEST(SqueezeDesign, ShippedGalleryHoldsItsDesignsInTheirGroups) {
  const char* assets = std::getenv("TAVONEL_SQUEEZE_ASSETS");
  // Without the variable the test fails; it is not skipped.
  ASSERT_NE(assets, nullptr);
  const json g = sq::loadSqueezeGallery(fs::path(assets) / "squeeze-templates.json");
  ASSERT_TRUE(g["groups"].is_array());
  // A file that did not load gives the empty gallery, which stops here with 0 designs.
  ASSERT_GE(g["templates"].size(), 3u);
  std::set<std::string> ids;
  for (const json& t : g["templates"]) {
    ids.insert(t.value("id", ""));
    EXPECT_NE(std::find(g["groups"].begin(), g["groups"].end(), t["group"]), g["groups"].end()) << t["id"];
    ASSERT_TRUE(t["rect"].is_array() && t["rect"].size() == 4) << t["id"];
    ASSERT_TRUE(t["items"].is_array() && !t["items"].empty()) << t["id"];
    for (const json& it : t["items"]) {
      // The normaliser turns an unknown kind into "box", so a misspelt kind in the shipped file
      // shows as a difference.
      const json n = sq::normaliseSqueezeItem(it, "x");
      EXPECT_EQ(n["kind"], it["kind"]) << "a shipped piece keeps its kind: " << it.dump();
    }
  }
  // A new squeezeback names "l-left" as its design's template and takes its pieces and window.
  ASSERT_TRUE(ids.count("l-left"));
  // Starts with another window, so that the comparison below proves it was replaced.
  json rec = {{"id", "sq1"}, {"rect", {0, 0, 1, 1}}, {"design", {{"template", "l-left"}}}};
  ASSERT_TRUE(sq::applySqueezeTemplate(rec, g, "l-left"));
  // The search result can be dereferenced because the check of `ids` above has already found this
  // design.
  const json& tpl = *std::find_if(g["templates"].begin(), g["templates"].end(),
                                  [](const json& t) { return t["id"] == "l-left"; });
  EXPECT_EQ(rec["rect"], tpl["rect"]);
  EXPECT_EQ(rec["design"]["template"], "l-left");
  const json& items = rec["design"]["layout"]["items"];
  ASSERT_EQ(items.size(), tpl["items"].size());
  std::set<std::string> given;
  for (const json& it : items) {
    // rfind from position 0 can match only at the start, so this asks whether the id begins with
    // "it".
    EXPECT_EQ(it["id"].get<std::string>().rfind("it", 0), 0u);
    given.insert(it["id"].get<std::string>());
  }
  EXPECT_EQ(given.size(), items.size()) << "every piece its own id";
  EXPECT_EQ(g, sq::loadSqueezeGallery(fs::path(assets) / "squeeze-templates.json")) << "the gallery is never changed";

  // An unknown design, or one without a proper window, changes nothing.
  json other = {{"id", "sq2"}};
  EXPECT_FALSE(sq::applySqueezeTemplate(other, g, "nope"));
  EXPECT_FALSE(sq::applySqueezeTemplate(other, json::parse(R"({"templates":[{"id":"a","rect":[0,0,1],"items":[]}]})"), "a"));
  // Compared after both refusals: neither may leave a "design" or "rect" behind.
  EXPECT_EQ(other, json({{"id", "sq2"}}));
}

TEST(SqueezeDesign, PicturesAreReadOnlyFromPlainFilesWithinTheCap) {
  // Shared by the calls below, so bytes of an earlier read would show if a refused one left them.
  std::vector<std::uint8_t> bytes;
  const fs::path file = scratch("pic.bin");
  write(file, "12345678");
  EXPECT_TRUE(sq::readSqueezePicture(file, bytes));
  EXPECT_EQ(bytes.size(), 8u);
  // The file has 8 bytes, one more than this cap; the refusal must also empty the buffer filled
  // just before.
  EXPECT_FALSE(sq::readSqueezePicture(file, bytes, 7)) << "over the cap";
  EXPECT_TRUE(bytes.empty());
  const fs::path fifo = scratch("pic.fifo");
  // mkfifo fails on a name that exists, for instance one left by a run that broke off.
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(sq::readSqueezePicture(fifo, bytes)) << "a FIFO without a writer must not block";
  // A device that never ends: reading until the end of file would not return.
  EXPECT_FALSE(sq::readSqueezePicture("/dev/zero", bytes));
  EXPECT_FALSE(sq::readSqueezePicture(scratch("none.png"), bytes));
  EXPECT_FALSE(sq::readSqueezePicture(fs::temp_directory_path(), bytes));
  // Removes this process's whole scratch folder, including the gallery files of the tests above.
  fs::remove_all(file.parent_path());
}
