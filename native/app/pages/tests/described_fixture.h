// One described page drawn headless in a window of its own, with the settings it edits, the saves and
// requests it reports, and the texts it drew read back from the glyph quads. Shared by the tests of the
// page host's described pages and of the pages that add their own sections (settings, add input).
#pragma once

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/pages/described.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace tavonel::testing {

// A run of glyphs drawn one after another (spaces draw no quad, so they are left out), with its first
// glyph's top-left corner and each glyph's byte offset in `text` and corner.
struct DrawnText {
  std::string text;
  ImVec2 pos;
  std::vector<std::pair<size_t, ImVec2>> glyphs;
};

// The texts drawn in the last frame, read back from the glyph quads of every font in the atlas.
inline std::vector<DrawnText> drawnTexts() {
  std::map<std::pair<float, float>, std::pair<unsigned, ImVec2>> glyphs;  // (u0, v0) -> char, (u1, v1)
  for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& g : f->Glyphs) {
      if (g.Visible) glyphs[{g.U0, g.V0}] = {g.Codepoint, ImVec2(g.U1, g.V1)};
    }
  }
  std::vector<DrawnText> out;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = dd->CmdLists[l]->VtxBuffer;
    DrawnText cur;
    for (int i = 0; i + 3 < v.Size;) {
      auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
      if (it != glyphs.end() && v[i + 2].uv.x == it->second.second.x && v[i + 2].uv.y == it->second.second.y) {
        if (cur.text.empty()) cur.pos = v[i].pos;
        cur.glyphs.push_back({cur.text.size(), v[i].pos});
        char buf[5] = {0};
        ImTextCharToUtf8(buf, it->second.first);
        cur.text += buf;
        i += 4;
        continue;
      }
      if (!cur.text.empty()) out.push_back(cur);
      cur = DrawnText();
      ++i;
    }
    if (!cur.text.empty()) out.push_back(cur);
  }
  return out;
}

inline std::string noSpaces(std::string t) {
  t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
  return t;
}

// Where the page is drawn: its window's name, the headless display, the page's content size and its window.
struct DescribedLayout {
  const char* window = "described";
  ImVec2 display{1400, 900};
  ImVec2 body{1200, 800};
  ImVec2 size{1240, 860};
};

struct DescribedPage {
  // Which corner `find` reports when the text is drawn more than once or inside a longer run.
  enum class Spot {
    LastRun,     // the start of the last run holding the text
    FirstRun,    // the start of the first run holding it
    LastMatch,   // the text's own first glyph in the last run holding it
  };
  using Layout = DescribedLayout;

  Layout layout;
  mwtest::Harness h;
  AppState app;
  nlohmann::json settings = nlohmann::json::object();
  std::vector<std::string> saves, requests;
  ui::HtmlPage page;
  int tab = 0;
  bool closed = false;
  Spot spot = Spot::LastRun;

  explicit DescribedPage(Layout l = Layout()) : layout(l), h(l.display) {}

  void draw() {
    ui::PageContext ctx{app};
    ctx.tab = &tab;
    ctx.width = layout.body.x;
    ctx.height = layout.body.y;
    ctx.settings = &settings;
    ctx.settingsChanged = [this](const std::string& w) { saves.push_back(w); };
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(layout.size);
    ImGui::Begin(layout.window, nullptr, ImGuiWindowFlags_NoDecoration);
    ui::drawPageBody(page, ctx);
    ImGui::End();
    closed = closed || ctx.close;
  }
  void frame() { h.frame([&] { draw(); }); }
  void frames(int n) { h.frames(n, [&] { draw(); }); }
  void click(ImVec2 p) {
    h.click(p, [&] { draw(); });
    frame();
  }
  // Whether `text` was drawn last frame (glyph runs drawn one after another read as one), and where.
  bool find(const std::string& text, ImVec2* at) {
    bool found = false;
    for (const DrawnText& t : drawnTexts()) {
      const size_t k = t.text.find(noSpaces(text));
      if (k == std::string::npos) continue;
      if (spot == Spot::LastMatch) {
        for (const auto& [offset, pos] : t.glyphs) {
          if (offset == k) *at = pos;
        }
      } else {
        *at = t.pos;
      }
      found = true;
      if (spot == Spot::FirstRun) return true;
    }
    return found;
  }
  void selectTab(const std::string& name) {
    const std::vector<std::string> tabs = ui::pageTabs(page);
    tab = static_cast<int>(std::find(tabs.begin(), tabs.end(), name) - tabs.begin());
    ASSERT_LT(tab, static_cast<int>(tabs.size())) << name;
    frames(2);
  }
  // Draws until `text` shows, up to a few seconds (what it waits for comes from a thread).
  bool waitFor(const std::string& text, ImVec2* at) {
    for (int i = 0; i < 400; ++i) {
      frames(1);
      if (find(text, at)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

}  // namespace tavonel::testing
