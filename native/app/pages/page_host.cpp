#include "app/pages/page_host.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/pages/tours.h"
#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"

using nlohmann::json;

namespace tavonel::ui {

namespace {

// F1 as the window's backend reports it: io.KeysDown is indexed by the SDL scancode.
constexpr int kScancodeF1 = 58;

bool pressed(int keyIndex) { return keyIndex >= 0 && ImGui::IsKeyPressed(keyIndex, false); }

// The remembered [x, y, w, h] of a page: four numbers with a real size, else none.
std::optional<WorkArea> rememberedBounds(const json* settings, const std::string& id) {
  if (!settings || !settings->is_object()) return std::nullopt;
  const auto all = settings->find("pageBounds");
  if (all == settings->end() || !all->is_object()) return std::nullopt;
  const auto b = all->find(id);
  if (b == all->end() || !b->is_array() || b->size() != 4) return std::nullopt;
  for (const json& v : *b)
    if (!v.is_number()) return std::nullopt;
  const WorkArea r{(*b)[0].get<float>(), (*b)[1].get<float>(), (*b)[2].get<float>(), (*b)[3].get<float>()};
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !(r.w > 0) || !(r.h > 0) || !std::isfinite(r.w) ||
      !std::isfinite(r.h))
    return std::nullopt;
  return r;
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

std::vector<std::string>& pendingMenuRequests() {
  static std::vector<std::string> requests;
  return requests;
}

WorkArea fitBounds(const WorkArea& b, const std::vector<WorkArea>& areas, float grip) {
  if (areas.empty()) return b;
  size_t pick = 0;
  const float cx = b.x + b.w / 2, gy = b.y + grip;
  for (size_t i = 0; i < areas.size(); ++i) {
    const WorkArea& a = areas[i];
    if (a.x <= cx && cx < a.x + a.w && a.y <= gy && gy < a.y + a.h) pick = i;
  }
  const WorkArea& a = areas[pick];
  WorkArea r = b;
  r.w = std::min(b.w, a.w);
  r.h = std::min(b.h, a.h);
  r.x = std::clamp(b.x, a.x, a.x + a.w - r.w);
  r.y = std::clamp(b.y, a.y, a.y + a.h - r.h);
  return r;
}

void PageHost::add(PageRecord record) {
  for (PageRecord& r : registered_)
    if (r.id == record.id) {
      r = std::move(record);
      return;
    }
  registered_.push_back(std::move(record));
}

bool PageHost::body(std::string_view id, PageDraw draw, std::vector<std::string> tabs) {
  for (PageRecord& r : registered_)
    if (r.id == id) {
      r.noPadding = true;
      r.draw = std::move(draw);
      if (!tabs.empty()) r.tabs = std::move(tabs);
      return true;
    }
  return false;
}

void PageHost::extend(const std::string& id, PageExtension extension) {
  extensions_[id].push_back(std::move(extension));
}

const std::vector<PageExtension>& PageHost::extensions(const std::string& id) const {
  static const std::vector<PageExtension> none;
  const auto it = extensions_.find(id);
  return it == extensions_.end() ? none : it->second;
}

const PageRecord* PageHost::lookup(std::string_view id) const {
  for (const PageRecord& r : registered_)
    if (r.id == id) return &r;
  return nullptr;
}

bool PageHost::open(const std::string& req) {
  const size_t colon = req.find(':');
  const std::string id = req.substr(0, colon);
  const std::string tabName = colon == std::string::npos ? std::string() : req.substr(colon + 1);
  const PageRecord* rec = lookup(id);
  if (!rec) return false;
  int tab = -1;
  for (size_t i = 0; i < rec->tabs.size(); ++i)
    if (rec->tabs[i] == tabName) tab = static_cast<int>(i);
  for (OpenPage& p : open_) {
    if (p.id != id) continue;
    if (tab >= 0) p.tab = tab;
    p.focusPending = true;
    p.raisePending = true;
    return true;
  }
  OpenPage p;
  p.id = id;
  p.tab = std::max(tab, 0);
  open_.push_back(std::move(p));
  return true;
}

bool PageHost::isOpen(std::string_view id) const {
  return std::any_of(open_.begin(), open_.end(), [&](const OpenPage& p) { return p.id == id; });
}

void PageHost::close(std::string_view id) {
  std::erase_if(open_, [&](const OpenPage& p) { return p.id == id; });
  // A tour left running in a closed window would hold back every window's Escape and the main
  // window's shortcuts until another tour started.
  tourWindowClosed(id);
}

void PageHost::draw(AppState& app, ImTextureID wordmark, float wordmarkWidth, float wordmarkHeight) {
  std::vector<std::string> menu = std::move(pendingMenuRequests());
  pendingMenuRequests().clear();
  if (request)
    for (const std::string& r : menu) request(r);

  const float s = kit::scale;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  std::vector<WorkArea> areas = workAreas ? workAreas() : std::vector<WorkArea>{{vp->WorkPos.x, vp->WorkPos.y,
                                                                                    vp->WorkSize.x, vp->WorkSize.y}};
  const WorkArea main{vp->WorkPos.x, vp->WorkPos.y, vp->WorkSize.x, vp->WorkSize.y};
  // Pages live inside the main window: one it has outgrown would keep its buttons out of reach.
  const bool mainShrank = lastMain_ && (main.x > lastMain_->x || main.y > lastMain_->y ||
                                        main.x + main.w < lastMain_->x + lastMain_->w ||
                                        main.y + main.h < lastMain_->y + lastMain_->h);
  lastMain_ = main;
  std::vector<std::string> closing;

  for (size_t i = 0; i < open_.size(); ++i) {
    OpenPage& op = open_[i];
    const PageRecord* rec = lookup(op.id);
    if (!rec) {
      closing.push_back(op.id);
      continue;
    }
    const std::string id = op.id;
    // Kept by value: a page body may register pages while it draws, which can move the records.
    const bool fixed = rec->fixed, resizable = rec->resizable, noPadding = rec->noPadding;
    const PageDraw body = rec->draw;
    // A page never opens larger than the main window it lives in.
    const ImVec2 defaultSize(std::min(rec->width * s, main.w), std::min(rec->height * s, main.h));
    const std::string name = tr(op.titleOverride.empty() ? rec->title : op.titleOverride) + "###page-" + id;
    if (op.placePending) {
      op.placePending = false;
      ImVec2 pos, size = defaultSize;
      const std::optional<WorkArea> kept = fixed ? std::nullopt : rememberedBounds(settings, id);
      if (kept) {
        const WorkArea f = fitBounds(*kept, areas, 18 * s);
        pos = ImVec2(f.x, f.y);
        size = ImVec2(f.w, f.h);
      } else {
        pos = ImVec2(main.x + (main.w - size.x) / 2, main.y + (main.h - size.y) / 2);
        if (!fixed) {
          const float shift = static_cast<float>(placedCount_ % 6) * 28 * s;
          pos.x = std::min(pos.x + shift, main.x + main.w - size.x);
          pos.y = std::min(pos.y + shift, main.y + main.h - size.y);
          ++placedCount_;
        }
      }
      ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
      ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    } else if (mainShrank) {
      if (const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str())) {
        const WorkArea was{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
        const WorkArea f = fitBounds(was, {main}, 0);
        if (f.x != was.x || f.y != was.y || f.w != was.w || f.h != was.h) {
          ImGui::SetNextWindowPos(ImVec2(f.x, f.y), ImGuiCond_Always);
          ImGui::SetNextWindowSize(ImVec2(f.w, f.h), ImGuiCond_Always);
        }
      }
    }
    if (op.focusPending && !background) ImGui::SetNextWindowFocus();
    op.focusPending = false;
    if (!background) op.raisePending = false;  // focusing brings the window to the front
    if (fixed || !resizable) ImGui::SetNextWindowSizeConstraints(defaultSize, defaultSize);
    else
      ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(rec->minWidth * s, main.w), std::min(rec->minHeight * s, main.h)),
                                          ImVec2(FLT_MAX, FLT_MAX));

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::colourVec(kit::tokens.bg));
    ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(kit::tokens.line));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (!resizable || fixed) flags |= ImGuiWindowFlags_NoResize;
    // A test copy's pages never take the keyboard, not even when they first appear.
    if (background) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
    bool openFlag = true;
    const bool visible = ImGui::Begin(name.c_str(), &openFlag, flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    const ImVec2 winPos = ImGui::GetWindowPos(), winSize = ImGui::GetWindowSize();
    if (visible) {
      const auto started = Clock::now();
      // The title bar's right-click menu stands in for the system menu of a window of its own.
      ImGuiWindow* w = ImGui::GetCurrentWindow();
      const ImRect bar = w->TitleBarRect();
      if (ImGui::IsWindowHovered(ImGuiHoveredFlags_RootWindow) && ImGui::IsMouseHoveringRect(bar.Min, bar.Max, false) &&
          ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        ImGui::OpenPopup("##pagemenu");
      if (ImGui::BeginPopup("##pagemenu")) {
        if (tourExists(id) && ImGui::MenuItem(tr("Show the tour").c_str())) pendingMenuRequests().push_back("tour:" + id);
        if (ImGui::MenuItem(tr("Owner's manual").c_str(), "F1")) pendingMenuRequests().push_back("manual:" + id);
        ImGui::EndPopup();
      }
      const double osMs = msSince(started);

      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, noPadding ? ImVec2(0, 0) : ImVec2(20 * s, 16 * s));
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
      ImGui::BeginChild("##body", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      PageContext ctx{.app = app, .tab = &op.tab,
                      .request = [this](const std::string& r) { if (request) request(r); },
                      .width = avail.x, .height = avail.y, .settings = settings, .settingsChanged = settingsChanged,
                      .makeTexture = makeTexture, .releaseTexture = releaseTexture, .wordmark = wordmark,
                      .sourceView = sourceView, .readPicture = readPicture, .layerPictures = layerPictures,
                      .wordmarkWidth = wordmarkWidth,
                      .wordmarkHeight = wordmarkHeight};
      beginTourTargets(id);
      const auto bodyStart = Clock::now();
      if (body) body(ctx);
      const double pageMs = msSince(bodyStart);
      if (osMs + pageMs > 60) {
        char line[256];
        std::snprintf(line, sizeof line, "window %s: a slow frame, %.0f ms (its OS window %.0f, its page %.0f)",
                      id.c_str(), osMs + pageMs, osMs, pageMs);
        logInfo(line);
      }
      // `op` stays valid: pages never open or close pages directly, they ask through `request`.
      op.titleOverride = ctx.title;
      if (ctx.close) openFlag = false;
      ImGui::EndChild();
      ImGui::PopStyleColor(2);
      ImGui::PopStyleVar();

      const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
      if (focused && pressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) && !tourActive()) openFlag = false;
      const ImGuiIO& io = ImGui::GetIO();
      if (focused && pressed(kScancodeF1) && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && request)
        request("manual:" + id);

      if (!fixed && settings) {
        const float now[4] = {winPos.x, winPos.y, winSize.x, winSize.y};
        if (!std::equal(now, now + 4, op.bounds)) {
          if (!settings->is_object()) *settings = json::object();
          json& all = (*settings)["pageBounds"];
          if (!all.is_object()) all = json::object();
          const json entry = json::array({std::round(static_cast<double>(now[0])), std::round(static_cast<double>(now[1])),
                                          std::round(static_cast<double>(now[2])), std::round(static_cast<double>(now[3]))});
          if (all[id] != entry) {
            all[id] = entry;
            boundsChanged = true;
          }
          std::copy(now, now + 4, op.bounds);
        }
      }
    }
    ImGui::End();
    if (visible) {
      drawTour(id, ImGui::GetMainViewport(), winPos, winSize, settings,
               [this] {
                 if (settingsChanged) settingsChanged("settings");
               },
               true);
    }
    if (!openFlag) closing.push_back(id);
  }
  for (const std::string& id : closing) close(id);
}

}  // namespace tavonel::ui
