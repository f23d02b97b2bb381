/*
 * Binds action ids to small handlers that write into the application state. Cuts, takes, T-bar
 * moves, slide steps and the Mix input's cut and take are only recorded here, as flags or queued
 * requests; Preview, transition settings, graphics and the Mix input's next picture are changed
 * directly. Handlers that take an input id do nothing when it names no input. addSwitcherActions
 * wraps each row so that the table can call it with a frame view.
 */
#include "app/mainwindow/switcher_actions.h"

#include <algorithm>
#include <cmath>

#include "app/host/frame_view.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/session/session_doc.h"

namespace tavonel::mainwindow {

namespace {

using host::ActionCall;
using host::FrameView;

int32_t inputOf(const AppState& app, const std::string& id) {
  if (id.empty()) return -1;
  const int32_t i = app.findInput(id);
  // The index is checked against the list, so callers need test only for -1 before they use it as
  // a subscript.
  return i >= 0 && static_cast<size_t>(i) < app.inputs.size() ? i : -1;
}

// Puts the call's input on Preview; false when it names none.
bool toPreview(AppState& app, const ActionCall& call) {
  const int32_t i = inputOf(app, call.target);
  if (i < 0) return false;
  app.previewIndex = i;
  // A graphic chosen for Preview is dropped, so that the input takes its place.
  app.previewGfx.clear();
  return true;
}

void setSlotGraphics(AppState& app, const std::string& slot, bool on) {
  for (size_t i = 0; i < app.gfxSlots.size(); ++i) {
    const GfxSlotItem& g = app.gfxSlots[i];
    // Slots are compared as text, so "2" matches slot 2 and "02" matches none. Entries without a
    // name, or already in the wanted state, are left alone; the loop goes on after a match, so
    // entries that share a number all follow.
    if (std::to_string(g.slot) == slot && !g.name.empty() && g.onAir != on) app.setGraphicOn(static_cast<int32_t>(i), on);
  }
}

// The slides input a slide step goes to: the one on Program, else on Preview, else the only one.
int slidesInput(const AppState& app) {
  auto isSlides = [&](int i) {
    return i >= 0 && i < static_cast<int>(app.inputs.size()) && kindOf(app.inputs[i]).slideShow;
  };
  if (isSlides(app.programIndex)) return app.programIndex;
  if (isSlides(app.previewIndex)) return app.previewIndex;
  int found = -1, count = 0;
  for (int i = 0; i < static_cast<int>(app.inputs.size()); ++i)
    if (isSlides(i)) found = i, ++count;
  // With two slide inputs and neither on Program nor Preview the choice would be arbitrary, so
  // nothing is stepped.
  return count == 1 ? found : -1;
}

void stepSlide(AppState& app, int step) {
  const int i = slidesInput(app);
  if (i < 0) return;
  const Input& in = app.inputs[static_cast<size_t>(i)];
  // The request carries the slide to show, not the step, so the index is worked out here from the
  // input's settings. Without a builder it is 0.
  const int index = app.builders.stepSlideIndex ? app.builders.stepSlideIndex(in.settings, step, -1) : 0;
  app.inputRequests.push_back({i, "slide", static_cast<double>(index)});
}

// The Mix input's next picture by input number (the call's value); itself, a fraction or a missing
// input changes nothing.
void mixPreview(AppState& app, const ActionCall& call) {
  const int32_t i = inputOf(app, call.target);
  const double n = call.value;
  // All tests come before the conversion to an index. 2.5 fails the whole-number test, and so does
  // NaN, which never equals itself; infinity fails the upper bound. With four inputs, 4 passes and
  // becomes index 3.
  if (i < 0 || n != std::floor(n) || n < 1 || n > static_cast<double>(app.inputs.size())) return;
  const size_t target = static_cast<size_t>(n) - 1;
  if (static_cast<int32_t>(target) == i) return;
  nlohmann::json& settings = app.inputs[static_cast<size_t>(i)].settings;
  // Indexing a JSON value by key throws when it holds, say, a string or an array, so anything but
  // an object is replaced first.
  if (!settings.is_object()) settings = nlohmann::json::object();
  nlohmann::json& mix = settings["mix"];
  // The defaults go in only when there is no mix object yet; an existing one keeps its program
  // picture, effect and duration.
  if (!mix.is_object()) mix = {{"program", nullptr}, {"preview", nullptr}, {"fx", "fade"}, {"ms", 1000}};
  // The number only serves the caller; what is stored is the input's id, which does not depend on
  // its place in the list.
  mix["preview"] = app.inputs[target].id;
}

using Run = void (*)(AppState&, const ActionCall&);

// A row with no label is one the surfaces' lists name: its label, flag and parameter are the ones
// they read (app/models/actions/rows.h). The others (the web remote's) describe themselves.
struct Row {
  const char* id;
  const char* label;
  const char* parameter;
  // A plain function pointer is enough, since the handlers capture nothing; lambdas without
  // captures convert to it.
  Run run;
};

const Row kRows[] = {
    {"cut", nullptr, nullptr, [](AppState& a, const ActionCall&) { a.cutRequested = true; }},
    {"take", nullptr, nullptr, [](AppState& a, const ActionCall&) { a.quickPlayRequested = true; }},
    {"fxFade", nullptr, nullptr,
     [](AppState& a, const ActionCall&) {
       a.fx = "Fade";
       a.quickPlayRequested = true;
     }},
    {"fxWipe", nullptr, nullptr,
     [](AppState& a, const ActionCall&) {
       a.fx = "Wipe";
       a.quickPlayRequested = true;
     }},
    {"transition", nullptr, nullptr,
     [](AppState& a, const ActionCall& c) {
       // The fx field holds a label while the call brings an id, hence the conversion; fxFade and
       // fxWipe write their labels outright. An empty target keeps the current transition.
       if (!c.target.empty()) a.fx = transitionLabel(c.target);
     }},
    {"transitionDuration", "Transition duration", "",
     [](AppState& a, const ActionCall& c) {
       // The fraction is dropped, then the range applied: 1500.7 becomes 1500, 40 becomes 100 and
       // 7200 becomes 5000.
       a.fxMs = static_cast<int32_t>(std::clamp(std::trunc(c.value), 100.0, 5000.0));
     }},
    {"preview", nullptr, nullptr, [](AppState& a, const ActionCall& c) { toPreview(a, c); }},
    {"cutDirect", nullptr, nullptr,
     [](AppState& a, const ActionCall& c) {
       // The cut depends on the input being found; otherwise an unknown id would put whatever is
       // already on Preview on air.
       if (toPreview(a, c)) a.cutRequested = true;
     }},
    {"takeTo", nullptr, nullptr,
     [](AppState& a, const ActionCall& c) {
       if (toPreview(a, c)) a.quickPlayRequested = true;
     }},
    {"tbar", nullptr, nullptr,
     [](AppState& a, const ActionCall& c) {
       a.tbarPosition = std::clamp(c.value, 0.0, 1.0);
       a.tbarMoved = true;
     }},
    {"tbarRelease", "T-bar let go", "", [](AppState& a, const ActionCall&) { a.tbarReleased = true; }},
    {"toggleKey", nullptr, nullptr,
     [](AppState& a, const ActionCall& c) {
       // Each matching entry is flipped from its own state, so two entries on one slot number, one
       // on air and one off, change places.
       for (size_t i = 0; i < a.gfxSlots.size(); ++i) {
         const GfxSlotItem& g = a.gfxSlots[i];
         if (std::to_string(g.slot) == c.target && !g.name.empty()) a.setGraphicOn(static_cast<int32_t>(i), !g.onAir);
       }
     }},
    {"gfxOn", nullptr, nullptr, [](AppState& a, const ActionCall& c) { setSlotGraphics(a, c.target, true); }},
    {"gfxOff", nullptr, nullptr, [](AppState& a, const ActionCall& c) { setSlotGraphics(a, c.target, false); }},
    {"clearGfx", nullptr, nullptr,
     [](AppState& a, const ActionCall&) {
       for (size_t i = 0; i < a.gfxSlots.size(); ++i)
         if (a.gfxSlots[i].onAir) a.setGraphicOn(static_cast<int32_t>(i), false);
     }},
    // A Mix input's Cut and Take go the way of its Input Settings buttons.
    {"mixCut", "Mix input: cut", "input",
     [](AppState& a, const ActionCall& c) {
       if (const int32_t i = inputOf(a, c.target); i >= 0) a.inputRequests.push_back({i, "mixcut", -1});
     }},
    {"mixTake", "Mix input: take", "input",
     [](AppState& a, const ActionCall& c) {
       if (const int32_t i = inputOf(a, c.target); i >= 0) a.inputRequests.push_back({i, "mixtake", -1});
     }},
    {"mixPreview", "Mix input: next picture", "input", mixPreview},
    {"slideNext", nullptr, nullptr, [](AppState& a, const ActionCall&) { stepSlide(a, 1); }},
    {"slidePrev", nullptr, nullptr, [](AppState& a, const ActionCall&) { stepSlide(a, -1); }},
    {"openSettings", nullptr, nullptr, [](AppState& a, const ActionCall&) { a.requests.open("settings"); }},
    {"openAddInput", nullptr, nullptr, [](AppState& a, const ActionCall&) { a.requests.open("add-input"); }},
    {"openGraphics", nullptr, nullptr, [](AppState& a, const ActionCall&) { a.requests.open("graphics"); }},
    {"openOutputs", nullptr, nullptr, [](AppState& a, const ActionCall&) { a.requests.open("outputs"); }},
    {"openPortrait", nullptr, nullptr, [](AppState& a, const ActionCall&) { a.requests.open("portrait"); }},
};

}  // namespace

void addSwitcherActions(host::ActionTable& table) {
  for (const Row& r : kRows) {
    // The wrapper copies the row's function pointer, so the stored action keeps no reference to
    // the row, and it passes on only the frame view's application state.
    host::ActionRun run = [run = r.run](FrameView& f, const ActionCall& c) { run(f.app, c); };
    // Just one side of the choice is evaluated, so the wrapper is moved once. The row's parameter
    // is read only when it has a label.
    table.add(r.label ? host::Action{r.id, r.label, false, std::move(run), r.parameter}
                      : host::listedAction(r.id, std::move(run)));
  }
}

}  // namespace tavonel::mainwindow
