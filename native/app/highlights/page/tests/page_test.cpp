#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/highlights/page/page.h"
#include "app/pages/tests/page_window.h"
#include "app/services/highlights/highlights.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/window/image.h"
#include "sys/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavonel::highlights;
using tavonel::AppState;
using tavonel::RevealFile;

// The page in a window of its own over a highlights.json of the test's, as the page host draws it.
struct PageRig {
  mwtest::Harness h{ImVec2(1000, 1400)};
  systest::TempFolder folder{"hlpage-page"};
  fs::path dir = folder.path;
  AppState app;
  HighlightsPage page;
  json settings = json::object();
  std::vector<std::string> requests, changes;
  std::vector<std::pair<int, int>> textures;
  bool closed = false;
  std::string otherRequest;  // what a page drawn earlier in the frame asked for

  PageRig() {
    page.doc.path = (dir / "highlights.json").string();
  }
  std::string file(const std::string& name) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << "media";
    return p;
  }
  void store(const json& doc) { writeJsonFileAtomic(page.doc.path, doc); }
  json stored() {
    std::ifstream in(page.doc.path, std::ios::binary);
    return json::parse(in, nullptr, false);
  }

  std::function<void()> body = [this] {
    tavonel::ui::pagetest::beginPageWindow("highlights");
    // The frame served the last frame's requests; a page drawn earlier may have asked already.
    app.requests.takeTexts();
    app.requests.open(otherRequest);
    tavonel::ui::PageContext ctx{app};
    ctx.width = ImGui::GetIO().DisplaySize.x;
    ctx.height = ImGui::GetIO().DisplaySize.y;
    ctx.settings = &settings;
    ctx.request = [this](const std::string& r) {
      requests.push_back(r);
      app.requests.open(r);
    };
    ctx.settingsChanged = [this](const std::string& c) { changes.push_back(c); };
    ctx.makeTexture = [this](const uint8_t*, int w, int hh) {
      textures.emplace_back(w, hh);
      return static_cast<uint64_t>(1000 + textures.size());
    };
    drawHighlights(page, ctx);
    closed = closed || ctx.close;
    ImGui::End();
  };
  void frame() { h.frame(body); }
  std::optional<tavonel::ui::TourRect> target(const std::string& name) {
    return tavonel::ui::reportedTourTarget("highlights", name);
  }
  ImVec2 at(const std::string& name) { return tavonel::ui::pagetest::targetPoint("highlights", name); }
  void click(const std::string& name) { h.click(at(name), body); }
  size_t count(const std::string& request) { return std::count(requests.begin(), requests.end(), request); }
};

json pageMark(const std::string& id, double atMs, json extra = json::object()) {
  json m{{"id", id}, {"atMs", atMs}};
  m.update(extra);
  return m;
}

TEST(HighlightsPage, CardsComeNewestFirstAndAskForEachThumbnailOnce) {
  PageRig r;
  const std::string rec = r.file("show.mp4");
  r.store({{"sessions",
            {{{"id", "rec"}, {"startedAt", 1000}, {"landscape", rec}, {"marks", {pageMark("r1", 5000)}}},
             {{"id", "live"},
              {"startedAt", 9000},
              {"buffer", true},
              {"marks",
               {pageMark("b1", 1000, {{"file", r.file("b1.ts")}, {"shape", "portrait"}}),
                pageMark("b2", 2000, {{"capturing", true}}), pageMark("b3", 3000)}}},
             {{"id", "gone"}, {"startedAt", 5000}, {"landscape", (r.dir / "missing.mp4").string()},
              {"marks", {pageMark("g1", 1000)}}}}}});
  // Another page's request of the same frame neither holds back the page's own nor is lost to them.
  r.otherRequest = "mixer";
  r.frame();
  r.frame();
  ASSERT_FALSE(r.app.requests.waitingTexts().empty());
  EXPECT_EQ(r.app.requests.waitingTexts().front(), "mixer");
  EXPECT_EQ(r.count("thumb:rec:r1:landscape"), 1u) << "asked beside the other page's";
  r.otherRequest.clear();
  for (int i = 0; i < 4; ++i) r.frame();

  // Newest first: the live session, the one whose file is missing, then the recording.
  EXPECT_LT(r.at("save:b1").y, r.at("save:g1").y);
  EXPECT_LT(r.at("save:g1").y, r.at("save:r1").y);
  EXPECT_EQ(r.count("thumb:rec:r1:landscape"), 1u);
  EXPECT_EQ(r.count("thumb:live:b1"), 1u);
  // Still capturing, or no excerpt yet, or no recording file: nothing to make a picture from.
  for (const std::string& req : r.requests) {
    EXPECT_EQ(req.find("b2"), std::string::npos) << req;
    EXPECT_EQ(req.find("b3"), std::string::npos) << req;
    EXPECT_EQ(req.find("g1"), std::string::npos) << req;
  }

  // The excerpt arrives in the file: its thumbnail is asked for once the copy shows it.
  json doc = r.stored();
  doc["sessions"][1]["marks"][2]["file"] = r.file("b3.ts");
  r.store(doc);
  r.h.dt = 1.6f;
  r.frame();
  r.h.dt = 1.0f / 60;
  r.frame();
  EXPECT_EQ(r.count("thumb:live:b3:landscape"), 1u);

  // A thumbnail's bytes become a texture drawn in the picture box, and leave the application state.
  std::vector<uint8_t> px(64 * 36 * 4, 200);
  const std::vector<uint8_t> jpeg = tavonel::encodeJpeg(px.data(), 64, 36, 0.8f, false);
  ASSERT_FALSE(jpeg.empty());
  r.app.highlightThumbnails["r1|landscape"] = std::string(jpeg.begin(), jpeg.end());
  r.app.highlightThumbnails["live-none"] = "";
  r.frame();
  EXPECT_EQ(r.textures, (std::vector<std::pair<int, int>>{{64, 36}}));
  EXPECT_FALSE(r.app.highlightThumbnails.count("r1|landscape"));
  r.frame();
  bool drawn = false;
  for (const mwtest::DrawnPicture& p : mwtest::drawnPictures())
    drawn = drawn || p.texture == reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(1001));
  EXPECT_TRUE(drawn);
}

TEST(HighlightsPage, SaveAsksForTheShapeShownAndShowsProgress) {
  PageRig r;
  const std::string rec = r.file("show.mp4");
  r.store({{"sessions",
            {{{"id", "s"},
              {"startedAt", 1},
              {"landscape", rec},
              {"marks", {pageMark("m1", 1000), pageMark("m2", 2000, {{"shape", "landscape"}}),
                         pageMark("m3", 3000, {{"clip", (r.dir / "was-here.mp4").string()}})}}}}}});
  r.frame();
  r.click("save:m1");
  EXPECT_EQ(r.count("save:s:m1:landscape"), 1u);

  // With the portrait output on, marks without a shape of their own are portrait; m2 keeps its own.
  r.settings["portrait"] = {{"enabled", true}};
  r.frame();
  r.click("save:m1");
  r.click("save:m2");
  EXPECT_EQ(r.count("save:s:m1:portrait"), 1u);
  EXPECT_EQ(r.count("save:s:m2:landscape"), 1u);
  EXPECT_EQ(r.count("thumb:s:m1"), 1u);  // the other shape's key is asked for too

  // While m1 saves it shows its progress and Cancel; the others still offer Save.
  r.app.highlightSaveProgress["m1"] = 42;
  r.frame();
  EXPECT_FALSE(r.target("save:m1").has_value());
  EXPECT_TRUE(r.target("save:m2").has_value());
  r.click("cancel:m1");
  EXPECT_EQ(r.count("cancel:m1"), 1u);
  r.click("save:m3");  // its clip file is gone: a plain save
  EXPECT_EQ(r.count("save:s:m3:portrait"), 1u);
}

TEST(HighlightsPage, AMissingRecordingCannotBeSaved) {
  PageRig r;
  r.store({{"sessions", {{{"id", "s"}, {"startedAt", 1}, {"landscape", "/no/such.mp4"}, {"marks", {pageMark("m1", 1)}}}}}});
  r.frame();
  r.click("save:m1");
  EXPECT_TRUE(r.requests.empty());
}

TEST(HighlightsPage, RemoveNeedsASecondClickWithinThreeSeconds) {
  PageRig r;
  const std::string rec = r.file("show.mp4");
  r.store({{"sessions",
            {{{"id", "s"}, {"startedAt", 1}, {"landscape", rec}, {"marks", {pageMark("m1", 1), pageMark("m2", 2)}}},
             {{"id", "t"}, {"startedAt", 0}, {"landscape", rec}, {"marks", {pageMark("t1", 1)}}}}}});
  r.frame();
  r.click("remove:m1");
  EXPECT_EQ(r.page.armedKey, "m1");
  // Another button takes the arming; coming back arms m1 afresh rather than removing it.
  r.click("remove:m2");
  EXPECT_EQ(r.page.armedKey, "m2");
  r.click("remove:m1");
  EXPECT_EQ(r.stored()["sessions"][0]["marks"].size(), 2u);
  // Too late: the click arms again.
  r.h.dt = 3.5f;
  r.frame();
  r.h.dt = 1.0f / 60;
  r.click("remove:m1");
  EXPECT_EQ(r.stored()["sessions"][0]["marks"].size(), 2u);
  r.click("remove:m1");
  EXPECT_EQ(r.stored()["sessions"][0]["marks"].size(), 1u);
  EXPECT_EQ(r.stored()["sessions"][0]["marks"][0]["id"], "m2");
  EXPECT_TRUE(fs::exists(rec));  // the recording is never touched
  r.frame();  // the cards below moved up

  r.click("removeall:t");
  EXPECT_EQ(r.page.armedKey, "t#all");
  r.click("removeall:t");
  EXPECT_EQ(r.stored()["sessions"].size(), 1u);
  EXPECT_EQ(r.stored()["sessions"][0]["id"], "s");
}

TEST(HighlightsPage, JogWheelsKeepTheLimitsOfTheSessionKind) {
  struct Case {
    bool buffer;
    int before, after;
  };
  const Case cases[] = {{true, 120, 30}, {false, 180, 120}};
  for (const Case& c : cases) {
    PageRig r;
    json s{{"id", "s"}, {"startedAt", 1}, {"marks", {pageMark("m", 1000, {{"file", r.file("x.ts")}})}}};
    if (c.buffer) s["buffer"] = true;
    else s["landscape"] = r.file("show.mp4");
    r.store({{"sessions", {s}}});
    r.frame();
    for (const char* member : {"before", "after"}) {
      const ImVec2 p = r.at(std::string(member) + ":m");
      // Over the wheel, right of the label column.
      r.h.mouseAt(ImVec2(p.x, p.y));
      for (int i = 0; i < 300; ++i) {
        ImGui::GetIO().MouseWheel = 1;
        r.frame();
      }
    }
    r.frame();
    const json m = r.stored()["sessions"][0]["marks"][0];
    EXPECT_EQ(m["before"], c.before) << c.buffer;
    EXPECT_EQ(m["after"], c.after) << c.buffer;
    EXPECT_TRUE(m["before"].is_number_integer());
    EXPECT_FALSE(r.page.doc.unsaved);
  }
}

TEST(HighlightsPage, BurnToggleAndClipsFolder) {
  PageRig r;
  r.settings["record"] = {{"folder", (r.dir / "rec").string()}};
  r.frame();
  EXPECT_EQ(r.settings["highlights"], (json{{"burn", true}}));
  EXPECT_TRUE(r.changes.empty());
  r.click("burn");
  EXPECT_EQ(r.settings["highlights"]["burn"], false);
  EXPECT_EQ(r.changes, std::vector<std::string>{"settings"});

  r.click("openclips");
  const std::string clips = (r.dir / "rec" / "Clips").string();
  const std::vector<RevealFile> opened = r.app.requests.take<RevealFile>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, clips + "/.") << "the folder itself";
  EXPECT_TRUE(fs::is_directory(clips));
}

TEST(HighlightsPage, HandEditedDocumentsAreShownAsFarAsTheyGo) {
  const char* texts[] = {
      "{broken",
      R"({"sessions": [7, "x", null, {"id": 3, "startedAt": "soon", "marks": "none"},
          {"id": "s", "buffer": "yes", "landscape": 5, "srt": [],
           "marks": [1, {"id": 2, "atMs": "x", "before": "a", "after": null, "shape": 4, "clip": 9,
                         "capturing": "no", "caption": {"t": 1}, "input": []},
                     {"id": "ok", "atMs": -5000, "before": 1e300, "after": -4, "clip": "/no/longer/here.mp4"}]}]})",
  };
  for (const char* text : texts) {
    PageRig r;
    std::ofstream(r.page.doc.path, std::ios::binary) << text;
    r.settings = json{{"highlights", 3}, {"portrait", "on"}, {"record", {{"folder", 12}}}};
    EXPECT_NO_THROW(for (int i = 0; i < 3; ++i) r.frame()) << text;
  }
  PageRig r;
  r.settings = nullptr;
  EXPECT_NO_THROW(r.frame());
}

}  // namespace

namespace {

TEST(HighlightsPage, AnEditThatCannotBeWrittenStaysAndIsTriedAgain) {
  PageRig r;
  r.store({{"sessions", {{{"id", "s"}, {"startedAt", 1}, {"buffer", true}, {"marks", {pageMark("m", 1000)}}}}}});
  r.frame();
  // The temporary file's name is taken by a folder: the write cannot go through.
  fs::create_directories(r.page.doc.path + ".tmp");
  r.h.mouseAt(r.at("after:m"));
  ImGui::GetIO().MouseWheel = 1;
  r.frame();
  r.frame();
  EXPECT_TRUE(r.page.doc.unsaved);
  EXPECT_FALSE(r.page.doc.error.empty());
  EXPECT_EQ(r.stored()["sessions"][0]["marks"][0].count("after"), 0u);
  const double tried = r.page.doc.lastWrite;
  r.frame();
  EXPECT_EQ(r.page.doc.lastWrite, tried);  // not again every frame
  // The folder gone, the next try writes the edit and the message goes.
  fs::remove(r.page.doc.path + ".tmp");
  r.h.dt = 1.6f;
  r.frame();
  r.h.dt = 1.0f / 60;
  r.frame();
  EXPECT_FALSE(r.page.doc.unsaved);
  EXPECT_TRUE(r.page.doc.error.empty());
  EXPECT_EQ(r.stored()["sessions"][0]["marks"][0]["after"], 11);
}

}  // namespace
