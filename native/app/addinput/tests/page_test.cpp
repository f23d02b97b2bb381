// The shipped add-input description drawn headless with the page's own sections: every tab draws
// without a faulty block, a tab's add button sends its document, the camera grid from a scan opens
// the set-up panel whose formats arrive late and adds the camera, and the footer's keep-open switch
// saves through the settings-changed path.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <map>
#include <thread>

#include "app/addinput/add_input.h"
#include "app/mainwindow/tests/harness/harness.h"
#include "app/session/app_state.h"

using namespace tavonel;
using namespace tavonel::addinput;
using nlohmann::json;

namespace {

struct Drawn {
  std::string text;
  ImVec2 pos;
};
// The texts of the last frame read back from the glyph quads (spaces draw none).
std::vector<Drawn> drawnTexts() {
  std::map<std::pair<float, float>, std::pair<unsigned, ImVec2>> glyphs;
  for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& g : f->Glyphs) {
      if (g.Visible) glyphs[{g.U0, g.V0}] = {g.Codepoint, ImVec2(g.U1, g.V1)};
    }
  }
  std::vector<Drawn> out;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = dd->CmdLists[l]->VtxBuffer;
    Drawn cur;
    for (int i = 0; i + 3 < v.Size;) {
      auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
      if (it != glyphs.end() && v[i + 2].uv.x == it->second.second.x && v[i + 2].uv.y == it->second.second.y) {
        if (cur.text.empty()) cur.pos = v[i].pos;
        char buf[5] = {0};
        ImTextCharToUtf8(buf, it->second.first);
        cur.text += buf;
        i += 4;
        continue;
      }
      if (!cur.text.empty()) out.push_back(cur);
      cur = Drawn();
      ++i;
    }
    if (!cur.text.empty()) out.push_back(cur);
  }
  return out;
}

std::string noSpaces(std::string t) {
  t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
  return t;
}

struct Page {
  mwtest::Harness h{ImVec2(1400, 900)};
  AppState app;
  json settings = json::object();
  std::vector<std::string> saves, requests;
  ui::HtmlPage page;
  std::shared_ptr<AddInputPage> state = std::make_shared<AddInputPage>();
  int tab = 0;
  bool closed = false;

  Page() {
    EXPECT_TRUE(ui::loadPageSpec(page, "add-input", ui::describedPagesFolder()));
    state->listers.screens = [] { return std::vector<platform::CaptureSource>{}; };
    state->listers.windows = [] { return std::vector<platform::CaptureSource>{}; };
    state->listers.microphones = [] { return std::vector<std::string>{"Desk Mic", "Cam A Microphone"}; };
    state->listers.cameras = [] { return std::vector<std::string>{"Cam A", "NDI Webcam Input", "Cam B"}; };
    registerAddInputPage(state);
  }
  void draw() {
    ui::PageContext ctx{app};
    ctx.tab = &tab;
    ctx.width = 1200;
    ctx.height = 800;
    ctx.settings = &settings;
    ctx.settingsChanged = [this](const std::string& w) { saves.push_back(w); };
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1240, 860));
    ImGui::Begin("add-input", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::drawPageBody(page, ctx);
    ImGui::End();
    closed = closed || ctx.close;
  }
  void frames(int n) { h.frames(n, [&] { draw(); }); }
  void click(ImVec2 p) {
    h.click(p, [&] { draw(); });
    frames(1);
  }
  bool find(const std::string& text, ImVec2* at) {
    for (const Drawn& t : drawnTexts()) {
      if (t.text.find(noSpaces(text)) != std::string::npos) {
        *at = t.pos;
        return true;
      }
    }
    return false;
  }
  void selectTab(const std::string& name) {
    const std::vector<std::string> tabs = ui::pageTabs(page);
    tab = static_cast<int>(std::find(tabs.begin(), tabs.end(), name) - tabs.begin());
    ASSERT_LT(tab, static_cast<int>(tabs.size())) << name;
    frames(2);
  }
  // Draws until `text` shows, up to a few seconds (the scan runs on a thread).
  bool waitFor(const std::string& text, ImVec2* at) {
    for (int i = 0; i < 400; ++i) {
      frames(1);
      if (find(text, at)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  json lastAdded() const {
    const std::string prefix = "action:addInputDoc:";
    if (requests.empty() || requests.back().rfind(prefix, 0) != 0) return nullptr;
    return json::parse(requests.back().substr(prefix.size()));
  }
};

}  // namespace

TEST(AddInputPageDrawn, EveryTabDrawsAndTheGeneratorTabAdds) {
  Page p;
  for (const std::string& tab : ui::pageTabs(p.page)) {
    SCOPED_TRACE(tab);
    p.selectTab(tab);
    EXPECT_EQ(p.page.blockErrors, 0) << p.page.lastBlockError;
  }
  p.selectTab("gen");
  ImVec2 at;
  ASSERT_TRUE(p.find("Add generated input", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  const json added = p.lastAdded();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["doc"]["kind"], "gen");
  EXPECT_EQ(added["label"], "Countdown");
  EXPECT_TRUE(p.closed);

  // A dimmed button does nothing: the file tab without a picked file.
  p.requests.clear();
  p.selectTab("file");
  ASSERT_TRUE(p.find("Add media file", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  EXPECT_TRUE(p.requests.empty());
  ASSERT_TRUE(p.find("Choose a file", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  ASSERT_FALSE(p.requests.empty());
  EXPECT_EQ(p.requests.back(), "action:pickMedia");
}

TEST(AddInputPageDrawn, CameraGridSetUpPanelAndFooter) {
  Page p;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  p.state->formats = std::make_shared<FormatReader>([&](const std::string&) {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return release; });
    return std::vector<platform::CaptureMode>{{1280, 720, 30, true}};
  });
  p.selectTab("camera");
  ImVec2 at;
  ASSERT_TRUE(p.waitFor("Cam B", &at));
  EXPECT_FALSE(p.find("NDI Webcam Input", &at));
  ASSERT_TRUE(p.find("Cam A", &at));
  p.click(ImVec2(at.x + 4, at.y - 40));
  EXPECT_EQ(p.state->selectedCamera, "camera:Cam A");
  p.frames(2);
  EXPECT_TRUE(p.find("SOUND", &at));
  EXPECT_TRUE(p.find("Reading this camera's formats", &at));
  {
    std::lock_guard<std::mutex> hold(m);
    release = true;
  }
  cv.notify_all();
  for (int i = 0; i < 300 && p.find("Reading this camera's formats", &at); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.frames(1);
  }
  EXPECT_FALSE(p.find("Reading this camera's formats", &at));
  p.state->cameraFormat = "1280x720@30";
  p.frames(2);
  EXPECT_TRUE(p.find("1280 × 720 · 30 fps", &at));
  ASSERT_TRUE(p.find("Add camera", &at));
  p.click(ImVec2(at.x + 4, at.y + 4));
  const json added = p.lastAdded();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["doc"], (json{{"kind", "camera"}, {"name", "Cam A"}, {"device", "Cam A"}, {"audio", "Cam A Microphone"},
                                {"camFormat", "1280x720@30"}}));
  EXPECT_EQ(added["label"], "Cam A with sound");
  EXPECT_EQ(p.state->selectedCamera, "");

  // The footer: the keep-open label toggles the setting and saves.
  ASSERT_TRUE(p.find("Keep open after adding", &at));
  p.click(ImVec2(at.x + 10, at.y + 4));
  EXPECT_EQ(p.settings["addInput"]["keepOpen"], true);
  ASSERT_FALSE(p.saves.empty());
  EXPECT_EQ(p.saves.back(), "settings");
  EXPECT_TRUE(p.find("1 (last)", &at));
}

TEST(AddInputPageDrawn, ScreenTilesAddAtOnceAndTheWindowFilterSaysWhatMatchedNothing) {
  Page p;
  p.state->listers.screens = [] {
    platform::CaptureSource s;
    s.id = "screen:0";
    s.name = "Screen 1";
    s.thumbWidth = 16;
    s.thumbHeight = 9;
    s.thumb.assign(16 * 9 * 4, 200);
    return std::vector<platform::CaptureSource>{s};
  };
  p.state->listers.windows = [] {
    platform::CaptureSource w;
    w.id = "window:77";
    w.name = "Google Chrome";
    return std::vector<platform::CaptureSource>{w};
  };
  p.selectTab("screen");
  ImVec2 at;
  ASSERT_TRUE(p.waitFor("Screen 1", &at));
  p.click(ImVec2(at.x + 4, at.y - 40));
  const json added = p.lastAdded();
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["doc"], (json{{"kind", "screen"}, {"name", "Screen 1"}, {"sourceId", "screen:0"}}));
  EXPECT_EQ(added["label"], "Screen 1");

  p.selectTab("window");
  p.page.form["windowFilter"] = "CHROME";
  p.frames(2);
  EXPECT_TRUE(p.find("Google Chrome", &at));
  p.page.form["windowFilter"] = "Slides \"2\"";
  p.frames(2);
  EXPECT_TRUE(p.find("No windows match \"Slides \"2\"\".", &at));
}

TEST(AddInputPageDrawn, TheSetUpVariableSelectsItsCameraOnce) {
  struct Case {
    const char* value;
    std::string selected;
  } cases[] = {{"2", "camera:Cam B"}, {"9", ""}, {"12345678", ""}, {"x", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("TAVONEL_ADDIN_SETUP", c.value, 1);
    Page p;
    p.selectTab("camera");
    ImVec2 at;
    ASSERT_TRUE(p.waitFor("Cam B", &at));
    EXPECT_EQ(p.state->selectedCamera, c.selected);
    // Read once: clearing the choice keeps it cleared.
    p.state->selectedCamera.clear();
    p.frames(2);
    EXPECT_EQ(p.state->selectedCamera, "");
  }
  ::unsetenv("TAVONEL_ADDIN_SETUP");
}
