// The Slides and Photos tabs: three start tiles open a picker, the pick starts an import on a worker,
// and the page polls it every frame it is drawn. A result that lands while the page is closed is
// taken when it opens again, and the input is added then.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <random>

#include "app/addinput/add_input.h"
#include "app/addinput/slides_import.h"
#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/window/pickers.h"

namespace tavonel::addinput {

using nlohmann::json;
namespace kit = ui::kit;

namespace {

// Both tabs ask for a file or folder under this one key and pollSlidesImport takes the answer
// under it, so it is pendingImport, not the key, that tells photos from slides.
const char* const kPickKey = "addinput:slides";

// Reads one number of the settings' "video" object. Missing settings, a missing key, a
// non-integer, zero and negatives all give the fallback, so the export size stays positive.
int settingsInt(const json* settings, const char* key, int fallback) {
  if (!settings || !settings->is_object()) return fallback;
  auto v = settings->find("video");
  if (v == settings->end() || !v->is_object()) return fallback;
  auto it = v->find(key);
  return it != v->end() && it->is_number_integer() && it->get<int>() > 0 ? it->get<int>() : fallback;
}

// The fallback holds until the form has a boolean under this id. The page is const here, and
// operator[] on a const json needs the key to exist, so contains has to be asked first.
bool formSwitchValue(const HtmlPage& page, const std::string& id, bool fallback) {
  if (!page.form.is_object() || !page.form.contains(id) || !page.form[id].is_boolean()) return fallback;
  return page.form[id].get<bool>();
}

// The id is the tile's ImGui scope and also selects the deck picker; photos decides what goes into
// pendingImport and the title of the folder picker.
struct StartTile {
  const char* id;
  const char* title;
  const char* subtitle;
  int icon;
  bool photos;
};

}  // namespace

// Builds the input document from a finished import. Only photos get slideAuto and slideLoop, read
// from the form as it stands when the result is taken, not when the picker was opened. The notice
// may be null.
json slidesDocument(const SlidesResult& r, bool photos, const HtmlPage& page, std::mt19937& gen, std::string* notice) {
  json doc = {{"kind", "slides"},
              {"name", r.name.empty() ? (photos ? "Photos" : "Slides") : r.name},
              {"source", r.source},
              {"index", 0}};
  std::vector<std::string> files = r.files;
  if (photos) {
    // Shuffles the copy made above, so the result itself keeps its name order.
    if (formSwitchValue(page, "photosShuffle", false)) std::shuffle(files.begin(), files.end(), gen);
    // Text that is no number reads as 0 and becomes 5, as do negatives, NaN (which fails the > 0
    // test) and infinity. The clamp then bounds the rest: "0.2" gives 1 and "900" gives 600.
    double secs = std::atof(trimSpace(formText(page, "photosSecs", "5")).c_str());
    if (!(secs > 0) || !std::isfinite(secs)) secs = 5;
    doc["slideAuto"] = std::clamp(secs, 1.0, 600.0);
    doc["slideLoop"] = formSwitchValue(page, "photosLoop", true);
  }
  doc["slides"] = files;
  if (notice) {
    *notice = std::to_string(files.size()) + (photos ? " photo" : " slide") + (files.size() == 1 ? "" : "s") +
              " from " + doc["name"].get<std::string>() + ".";
  }
  return doc;
}

// Works in two stages over many frames: first it waits for the picker's answer and starts the job,
// then it waits for the job's result. pendingImport is set by the tile click and stays set through
// both stages; while it is empty nothing is polled.
void pollSlidesImport(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  if (state.pendingImport.empty()) return;
  if (!state.slidesImport) state.slidesImport = std::make_shared<SlidesImport>();
  std::vector<std::string> paths;
  if (platform::takePickedFiles(kPickKey, &paths)) {
    // An empty answer counts as a cancelled picker. Clearing pendingImport makes the tiles
    // clickable again.
    if (paths.empty() || paths.front().empty()) {
      state.pendingImport.clear();
      return;
    }
    // The pictures of a deck are made at the size in the video settings, or 1920 by 1080 where
    // those give none.
    const int w = settingsInt(ctx.settings, "width", 1920), h = settingsInt(ctx.settings, "height", 1080);
    state.slidesImport->start(paths.front(), w, h);
    // With an error code a path that cannot be examined counts as no folder instead of throwing.
    // The answer only selects the notice; importSlides tests the path again itself.
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(paths.front(), ec);
    postNotice(ctx.app.notices, "", 0,
               folder ? "Reading the folder…" : "Exporting slides through LibreOffice… (a large deck can take a minute)",
               "", folder ? 3 : 8);
    return;
  }
  SlidesResult r;
  if (!state.slidesImport->poll(r)) return;
  // Read before the clear on the next line, which wipes the only record of which tab asked.
  const bool photos = state.pendingImport == "photos";
  state.pendingImport.clear();
  if (!r.ok) {
    postNotice(ctx.app.notices, "", 3, r.error, "", 6);
    return;
  }
  std::string notice;
  const json doc = slidesDocument(r, photos, page, state.shuffler, &notice);
  postNotice(ctx.app.notices, "", 1, notice, "", 4);
  addInputDoc(state, ctx, doc, doc["name"].get<std::string>());
}

bool slidesStartSection(AddInputPage& state, PageContext& ctx, const std::string& id, float width) {
  static const StartTile slides[] = {
      {"slidesDeck", "Presentation", "A PowerPoint deck, exported at the Program size", 38, false},
      {"slidesFolder", "Folder of slide images", "PNG, JPG, WebP, BMP or GIF, in name order", 8, false}};
  static const StartTile photos[] = {{"photosFolder", "Folder of photos", "Every picture of the folder, one after another", 21, true}};
  const StartTile* tiles = nullptr;
  size_t count = 0;
  if (id == "slidesStart") tiles = slides, count = std::size(slides);
  else if (id == "photosStart") tiles = photos, count = std::size(photos);
  else return false;
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  // Covers the open picker as well as the running job, so a second request cannot start from these
  // tiles under the same key.
  const bool busy = !state.pendingImport.empty();
  const float gap = 14 * s, H = 96 * s;
  // At scale 1 a width of 500 gives two tiles (500 - 14) / 2 = 243 wide; a width of 1000 would
  // give 493 and is held at 320.
  const float tw = std::min((width - gap * (count - 1)) / count, 320 * s);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < count; ++i) {
    const StartTile& t = tiles[i];
    const ImVec2 a(o.x + i * (tw + gap), o.y), b(a.x + tw, a.y + H);
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(t.id);
    const bool clicked = ImGui::InvisibleButton("##start", ImVec2(tw, H)) && !busy;
    const bool hovered = ImGui::IsItemHovered() && !busy;
    ImGui::PopID();
    const float alpha = busy ? 0.5f : 1.0f;
    dl->AddRectFilled(a, b, kit::colour(hovered ? kit::tokens.panel2 : kit::tokens.panel, alpha));
    dl->AddRect(a, b, kit::colour(hovered ? kit::tokens.primary : kit::tokens.line2, alpha), 0, 0, s);
    kit::drawIcon(t.icon, ImVec2(a.x + 16 * s + 14 * s, a.y + 18 * s + 14 * s), 24 * s, kit::tokens.primary, alpha);
    kit::textAt(F.interSemiBold13, ImVec2(a.x + 16 * s, a.y + 54 * s), kit::tokens.text, ui::tr(t.title), alpha);
    const std::string sub = ui::tr(t.subtitle);
    dl->AddText(F.interRegular11, kit::fontPx(F.interRegular11), ImVec2(a.x + 16 * s, a.y + 54 * s + 20 * s),
                kit::colour(kit::tokens.textFaint, alpha), sub.c_str(), nullptr, tw - 32 * s);
    if (!clicked) continue;
    // Has to be set along with the request: pollSlidesImport returns at once while it is empty and
    // would leave the picked path untaken.
    state.pendingImport = t.photos ? "photos" : "slides";
    if (std::string(t.id) == "slidesDeck") {
      platform::requestOpenFiles(kPickKey, "Choose a PowerPoint presentation",
                                 {{"PowerPoint", "*.pptx;*.ppt;*.pptm;*.ppsx;*.pps"}});
    } else {
      platform::requestFolder(kPickKey, t.photos ? "Choose a folder of photos" : "Choose a folder of slide images");
    }
  }
  // The tiles were placed by hand, so the cursor goes back to the start and one dummy item
  // reserves the whole row for the layout.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(width, H));
  // busy was read before the tiles were drawn, so a click brings up this line from the next frame
  // on.
  if (busy) {
    kit::textAt(F.interRegular12, ImGui::GetCursorScreenPos(), kit::tokens.textDim,
                ui::tr(state.pendingImport == "photos" ? "Reading the photos…" : "Importing the slides…"));
    ImGui::Dummy(ImVec2(width, 20 * s));
  }
  (void)ctx;
  return true;
}

}  // namespace tavonel::addinput
