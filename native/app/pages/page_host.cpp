#include "app/pages/page_host.h"

#include <imgui.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/pages/tours.h"
#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/window/pickers.h"

using nlohmann::json;

namespace tavonel::ui {

namespace {

// F1 as the window's backend reports it: io.KeysDown is indexed by the SDL scancode.
constexpr int kScancodeF1 = 58;

bool pressed(int keyIndex) { return keyIndex >= 0 && ImGui::IsKeyPressed(keyIndex, false); }

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// What a page's window asks of its OS window this frame: its title, sizing and, when it is first placed, where.
PageWindowAsk windowAsk(OpenPage& op, const PageRecord& rec, const json* settings, const WorkArea& main,
                        const std::vector<WorkArea>& areas, int& placedCount, bool background) {
  const float s = kit::scale;
  const std::string& id = op.id;
  const bool fixed = rec.fixed, resizable = rec.resizable && !rec.fixed;
  const ImVec2 defaultSize(rec.width * s, rec.height * s);
  PageWindowAsk ask;
  ask.title = tr(op.titleOverride.empty() ? rec.title : op.titleOverride);
  ask.resizable = resizable;
  ask.maximizable = resizable && rec.maximizable;
  ask.taskbar = rec.taskbar;
  if (resizable) {
    ask.minWidth = rec.minWidth * s;
    ask.minHeight = rec.minHeight * s;
  } else {
    ask.minWidth = ask.maxWidth = defaultSize.x;
    ask.minHeight = ask.maxHeight = defaultSize.y;
  }
  if (op.placePending) {
    op.placePending = false;
    ask.place = true;
    const std::optional<WorkArea> kept = fixed ? std::nullopt : rememberedBounds(settings, id);
    if (kept) {
      ask.bounds = fitBounds(*kept, areas, 18 * s);
    } else {
      WorkArea b{main.x + (main.w - defaultSize.x) / 2, main.y + (main.h - defaultSize.y) / 2, defaultSize.x,
                 defaultSize.y};
      if (!fixed) {
        const float shift = static_cast<float>(placedCount % 6) * 28 * s;
        b.x += shift;
        b.y += shift;
        ++placedCount;
      }
      // Kept on the main window's monitor, as big as it can show.
      ask.bounds = fitBounds(b, areas, 18 * s);
    }
    // A window that cannot be sized stays its own size.
    if (!resizable) ask.bounds.w = defaultSize.x, ask.bounds.h = defaultSize.y;
  } else {
    ask.bounds = {op.bounds[0], op.bounds[1], op.bounds[2], op.bounds[3]};
  }
  ask.raise = op.raisePending && !background;
  op.raisePending = false;
  return ask;
}

// The page's right-click menu and its keys; true when Escape asks the page to close.
bool pageMenuAndKeys(const std::string& id, const std::function<void(const std::string&)>& request) {
  bool closeAsked = false;
  // The page's menu, where a window's system menu would hold it: a right click on the page's
  // background, where nothing of the page answers it.
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && !ImGui::IsAnyItemHovered() &&
      !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
      ImGui::IsMouseReleased(ImGuiMouseButton_Right))
    ImGui::OpenPopup("##pagemenu");
  if (ImGui::BeginPopup("##pagemenu")) {
    if (tourExists(id) && ImGui::MenuItem(tr("Show the tour").c_str())) pendingMenuRequests().push_back("tour:" + id);
    if (ImGui::MenuItem(tr("Owner's manual").c_str(), "F1")) pendingMenuRequests().push_back("manual:" + id);
    ImGui::EndPopup();
  }

  const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  // Escape is the innermost thing's: an open dropdown, menu or colour picker closes and the page,
  // with what was chosen in it, stays.
  if (focused && pressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) && !tourActive()) {
    if (kit::popupOpen()) kit::closeTopPopup();
    else closeAsked = true;
  }
  const ImGuiIO& io = ImGui::GetIO();
  if (focused && pressed(kScancodeF1) && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && request)
    request("manual:" + id);
  return closeAsked;
}

// Keeps a page's bounds in the settings' "pageBounds" when they moved; true when the entry changed.
bool rememberBounds(json& settings, const std::string& id, const WorkArea& now, const float (&kept)[4]) {
  const float b[4] = {now.x, now.y, now.w, now.h};
  if (!std::equal(b, b + 4, kept)) {
    if (!settings.is_object()) settings = json::object();
    json& all = settings["pageBounds"];
    if (!all.is_object()) all = json::object();
    const json entry = json::array({std::round(static_cast<double>(b[0])), std::round(static_cast<double>(b[1])),
                                    std::round(static_cast<double>(b[2])), std::round(static_cast<double>(b[3]))});
    if (all[id] != entry) {
      all[id] = entry;
      return true;
    }
  }
  return false;
}

}  // namespace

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

PageRecord pageWindow(const PageHost& host, std::string_view id, WindowBehaviour behaviour) {
  const PageRecord* found = host.lookup(id);
  PageRecord r = found ? *found : PageRecord{.id = std::string(id)};
  r.resizable = behaviour.resizable;
  r.maximizable = behaviour.maximizable;
  r.minWidth = behaviour.minWidth;
  r.minHeight = behaviour.minHeight;
  return r;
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
  if (windows) windows->close(std::string(id));
  // A tour left running in a closed window would hold back every window's Escape and the main
  // window's shortcuts until another tour started.
  tourWindowClosed(id);
}

void PageHost::draw(AppState& app, ImTextureID wordmark, float wordmarkWidth, float wordmarkHeight) {
  std::vector<std::string> menu = std::move(pendingMenuRequests());
  pendingMenuRequests().clear();
  if (request)
    for (const std::string& r : menu) request(r);
  if (!windows) return;

  const float s = kit::scale;
  const WorkArea main = windows->mainArea();
  // The desktop's work areas are asked of the display server (a round trip each): only when a page
  // window is to be placed, not on every frame of a window with none open.
  const std::vector<WorkArea> areas = open_.empty() ? std::vector<WorkArea>{} : windows->workAreas();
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
    const bool fixed = rec->fixed, noPadding = rec->noPadding;
    const PageDraw body = rec->draw;
    const PageWindowAsk ask = windowAsk(op, *rec, settings, main, areas, placedCount_, background);

    const auto started = Clock::now();
    if (!windows->begin(id, ask)) {
      closing.push_back(id);
      continue;
    }
    const WorkArea now = windows->bounds();
    bool openFlag = !windows->takeCloseRequest();
    const double osMs = msSince(started);

    // The page's interface is its window's own: one interface window over the whole client area.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (op.focusPending && !background) ImGui::SetNextWindowFocus();
    op.focusPending = false;
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(display, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::colourVec(kit::tokens.bg));
    ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(kit::tokens.line));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    const std::string name = ask.title + "###page-" + id;
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);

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

    if (pageMenuAndKeys(id, request)) openFlag = false;
    ImGui::End();
    drawTour(id, ImGui::GetMainViewport(), ImVec2(0, 0), display, settings,
             [this] {
               if (settingsChanged) settingsChanged("settings");
             },
             true);
    // A file picker this page asked for is drawn over it, in its own window.
    platform::drawPickerWindow();
    windows->end();

    if (!fixed && settings && rememberBounds(*settings, id, now, op.bounds)) boundsChanged = true;
    op.bounds[0] = now.x, op.bounds[1] = now.y, op.bounds[2] = now.w, op.bounds[3] = now.h;
    if (!openFlag) closing.push_back(id);
  }
  for (const std::string& id : closing) close(id);
}

}  // namespace tavonel::ui
