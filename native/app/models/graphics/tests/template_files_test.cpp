/*
 * Checks reading graphic templates from JSON documents, Designer titles and .tavo files, and
 * scanning folders of them into library entries. The early tests look at one document or file at a
 * time and compare the exact message of each failure. The last test lays out a folder tree and
 * checks the whole list. There a file that cannot be read becomes an entry with an error and does
 * not stop the scan.
 */
#include "app/models/graphics/template_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/models/graphics/tests/designer_title.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::graphics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Shortens the fixture's name; version 1 is the one that the reader accepts.
std::string title(const std::string& body, uint8_t version = 1) { return fixtures::designerTitle(body, version); }

// A new fixture object is made for each test, so every test has its own temporary folder.
class TemplateFiles : public ::testing::Test {
 protected:
  fs::path write(const fs::path& rel, const std::string& bytes) { return folder.write(rel.string(), bytes); }
  systest::TempFolder folder{"tv-tplfiles"};
  // Must stay below folder: members are initialised in the order they are declared, and this one
  // copies folder's path.
  fs::path dir = folder.path;
};

// Attributes come as numbers, texts, a switch and a null. The second field has an unknown type and
// no label, so that the reader's substitutes can be checked.
const char* kLower = R"({"id":"lower","name":"News lower third","category":"Lower thirds","description":"Name and role",
  "fields":[{"id":"name","type":"text","default":"Ann"},{"id":"role","type":"date"}],
  "layers":[{"kind":"rect","a":{"x":96,"y":"860","w":720.5,"h":120,"fill":"#14b8a6","shadow":true,"skip":null}},
            {"kind":"text","a":{"x":"120"},"text":"{name}"}]})";

TEST_F(TemplateFiles, ADocumentReadsWithItsAttributesAsTexts) {
  const TemplateRead r = readTemplateDocument(kLower);
  ASSERT_TRUE(r.ok) << r.error;
  const json& rect = r.def["layers"][0]["a"];
  EXPECT_EQ(rect["x"], "96") << "a number attribute is read as its text, so the painters place it";
  EXPECT_EQ(rect["w"], "720.5");
  EXPECT_EQ(rect["shadow"], "true");
  // An attribute that is null is dropped, not turned into an empty text.
  EXPECT_FALSE(rect.contains("skip"));
  EXPECT_EQ(r.def["layers"][1]["text"], "{name}");
  EXPECT_EQ(r.def["fields"][1]["type"], "text") << "unknown field types read as text";
  // Without a label, the field's id is used.
  EXPECT_EQ(r.def["fields"][1]["label"], "role");
}

TEST_F(TemplateFiles, BadDocumentsSayWhy) {
  // Parts and fields are counted from 1 in the messages: "b c" is the second field, and its blank
  // makes the id unusable. The last row is valid JSON that is refused just for its depth of 100
  // lists.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"{", "The file is not a template: it is not valid JSON."},
      {"[1]", "The file is not a template: it holds no template object."},
      {"{}", "The template has no list of parts."},
      {R"({"layers":[{"a":{}}]})", "Part 1 of the template has no kind."},
      {R"({"layers":[{"kind":"rect","a":"x"}]})", "Part 1 of the template has unreadable attributes."},
      {R"({"layers":[],"fields":{}})", "The template's fields are not a list."},
      {R"({"layers":[],"fields":[{"id":"a"},{"id":"b c"}]})", "Field 2 of the template has no usable id."},
      {R"({"layers":[],"x":)" + std::string(100, '[') + std::string(100, ']') + "}",
       "The template nests too deeply to be read."},
  };
  for (const auto& c : cases) {
    const TemplateRead r = readTemplateDocument(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
  std::string many = R"({"layers":[)";
  // Runs up to and including the limit, which makes one part too many. The comma goes before each
  // part but the first, to keep the JSON valid.
  for (size_t i = 0; i <= kMaxTemplateParts; ++i) many += std::string(i ? "," : "") + R"({"kind":"rect"})";
  EXPECT_EQ(readTemplateDocument(many + "]}").error, "The template has more parts than can be shown.");
}

TEST_F(TemplateFiles, DesignerTitlesAndContainers) {
  EXPECT_TRUE(readDesignerTitle(write("good.tvnt", title(kLower)).string()).ok);
  // The fifth byte tells the cases apart: the character '1' marks an encrypted title, while a byte
  // of value 1 is the plain version. The cut to 40 bytes leaves 9 of header and 31 of JSON, fewer
  // than the header announces. "{nope" has a correct length, so it fails later, in the JSON.
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"TVN", "The file is not a Designer title."},
      {"XXXX" + title(kLower).substr(4), "The file is not a Designer title."},
      {"TVNT1" + std::string(40, 'k'), "The title is encrypted, and encrypted titles cannot be read here."},
      {title(kLower, 2), "The title was made by a newer version of the Designer (version 2)."},
      {title(kLower).substr(0, 40), "The title is damaged: its length does not match the file."},
      {title("{nope"), "The file is not a template: it is not valid JSON."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readDesignerTitle(write("bad.tvnt", c.bytes).string()).error, c.error) << c.bytes.substr(0, 12);
  EXPECT_EQ(readDesignerTitle((dir / "absent.tvnt").string()).error, "The file could not be read.");

  // The shortest container is 34 bytes, 5 of signature and 29 after it; one byte less is refused.
  // With "TVNT2" the length does not help.
  EXPECT_TRUE(isTitleContainer("TVNT1" + std::string(29, 'x')));
  EXPECT_FALSE(isTitleContainer("TVNT1" + std::string(28, 'x')));
  EXPECT_FALSE(isTitleContainer("TVNT2" + std::string(40, 'x')));
  EXPECT_EQ(readTemplateFile(write("enc.tavo", "TVNT1" + std::string(64, 'x')).string()).error,
            "The template is encrypted, and encrypted templates cannot be read here.");
  // The capital extension shows that case does not matter when the kind of file is chosen.
  EXPECT_EQ(readTemplateFile(write("logo.TAVO", "TVLOGO1\n{}").string()).error,
            "This .tavo file is a logo, not a graphic template.");
  // One byte over the limit. The size message must win, although the blanks would not be valid
  // JSON either.
  EXPECT_EQ(readTemplateFile(write("big.json", std::string(kMaxTemplateBytes + 1, ' ')).string()).error,
            "The file is larger than 2 MB.");
}

TEST_F(TemplateFiles, TheScanListsEveryFolderInOrderWithItsFailures) {
  write("builtin/README.md", "not a template");
  // Written before a-lower.json, so the order expected below cannot come from the order of
  // creation.
  write("builtin/b-clock.json", R"({"title":"Clock","layers":[]})");
  write("builtin/a-lower.json", kLower);
  write("builtin/sub/deeper.JSON", R"({"layers":[],"name":"Deep","category":""})");
  write("user/mine.tvnt", title(R"({"name":"Mine","layers":[]})"));
  write("user/broken.json", "{");
  write("user/unreadable.json", "{}");
  // A folder whose name ends in .json must not be taken for a template.
  fs::create_directories(dir / "user/folder.json");
  // The first text of each pair is the source, which starts the ids. A folder that does not exist
  // adds nothing and does not stop the ones after it.
  const json lib = scanGraphicsLibrary({{"builtin", (dir / "builtin").string()},
                                        {"missing", (dir / "nowhere").string()},
                                        {"user", (dir / "user").string()}});
  // Three entries from each existing folder: README.md and folder.json are passed over, while the
  // two user files that fail still count. Checked with ASSERT because the lines below index up to
  // 5.
  ASSERT_EQ(lib.size(), 6u) << lib.dump(1);
  std::vector<std::string> ids;
  for (const json& e : lib) ids.push_back(e["id"]);
  // Folders keep the order given, and files are sorted within each. The id is the source, a colon
  // and the path inside the folder, so subfolders show up in it.
  EXPECT_EQ(ids, (std::vector<std::string>{"builtin:a-lower.json", "builtin:b-clock.json", "builtin:sub/deeper.JSON",
                                           "user:broken.json", "user:mine.tvnt", "user:unreadable.json"}));
  EXPECT_EQ(lib[0]["name"], "News lower third");
  EXPECT_EQ(lib[0]["category"], "Lower thirds");
  EXPECT_EQ(lib[0]["description"], "Name and role");
  EXPECT_EQ(lib[0]["source"], "builtin");
  EXPECT_EQ(lib[0]["file"], "a-lower.json");
  EXPECT_EQ(lib[0]["def"]["id"], "lower");
  EXPECT_EQ(lib[1]["name"], "Clock") << "the title stands in for a missing name";
  EXPECT_FALSE(lib[1].contains("category")) << "no category: the catalogue files it under Other";
  // A definition without an id of its own gets the entry's id; "lower" above kept the one it had.
  EXPECT_EQ(lib[1]["def"]["id"], "builtin:b-clock.json");
  // An empty category is kept as it is, unlike a missing one, which leaves the member out.
  EXPECT_EQ(lib[2]["category"], "");
  EXPECT_EQ(lib[4]["name"], "Mine");
  EXPECT_EQ(lib[4]["source"], "user");
  // A failed file is listed under its file name with the reader's message as description, and
  // without "def", so code that uses an entry has to allow for that member being absent.
  const json& broken = lib[3];
  EXPECT_EQ(broken["name"], "broken.json");
  EXPECT_EQ(broken["category"], "Could not load");
  EXPECT_EQ(broken["description"], "The file is not a template: it is not valid JSON.");
  EXPECT_EQ(broken["error"], true);
  EXPECT_FALSE(broken.contains("def"));
  // This file holds "{}", valid JSON without a list of parts, so a failure of content is listed
  // just like one of syntax.
  EXPECT_EQ(lib[5]["error"], true);
}

}  // namespace
}  // namespace tavonel::graphics
