#include "app/host/host.h"

#include <algorithm>
#include <cstdlib>

#include "app/pages/described.h"
#include "app/pages/registry.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"

namespace tavonel::host {

void refuseSecondOwner(const std::string& what) {
  logError(what + " has an owner already: the second is refused");
}

void refuseSecondOwner(const char* before, const char* name, const char* after) {
  std::string what;
  what.append(before).append(name).append(after);
  refuseSecondOwner(what);
}

bool ActionTable::add(Action action) {
  if (action.id.empty() || !action.run) return false;
  if (find(action.id)) {
    refuseSecondOwner("the action \"" + action.id + "\"");
    return false;
  }
  actions_.push_back(std::move(action));
  return true;
}

const Action* ActionTable::find(const std::string& id) const {
  for (const Action& a : actions_)
    if (a.id == id) return &a;
  return nullptr;
}

bool ActionTable::run(const std::string& id, const ActionCall& call, FrameView& view) const {
  const Action* a = find(id);
  if (!a) return false;
  a->run(view, call);
  return true;
}

FeatureHost::FeatureHost(const FrameSetup& start, ProgramObjects objects) : start_(start), objects_(objects) {
  ui::registerPages(pages_);
  ui::registerDescribedPages(pages_, ui::describedPagesFolder());
  // An action asked for where no frame view is at hand runs when the next interface frame begins, where
  // the keyboard's own run: early enough for the recording step, the take path and the rest of the
  // frame that serve what it raises (served later, a cut or a record toggle would be cleared unseen
  // at the frame's end).
  handle<ActionRequest>(Phase::InterfacePictures, [this](const ActionRequest& r, FrameView& v) {
    if (!actions_.run(r.id, {r.target, r.value, r.from}, v)) logWarn("no action \"" + r.id + "\"");
  });
}

FeatureHost::~FeatureHost() {
  // What a later feature kept may use what an earlier one shared: the later goes first.
  while (!kept_.empty()) kept_.pop_back();
}

void FeatureHost::step(Phase phase, Step fn) {
  if (fn) steps_[static_cast<int>(phase)].push_back(std::move(fn));
}

void FeatureHost::on(Lifecycle when, Step fn) {
  if (fn) hooks_[static_cast<int>(when)].push_back(std::move(fn));
}

bool FeatureHost::request(const std::string& key, RequestHandler fn) {
  if (key.empty() || !fn) return false;
  if (requests_.count(key)) {
    refuseSecondOwner("the request key \"" + key + "\"");
    return false;
  }
  requests_.emplace(key, std::move(fn));
  return true;
}

void FeatureHost::run(Phase phase, FrameView& view) const {
  RequestQueue& queue = view.app.requests;
  if (!queue.empty()) {
    for (const RequestQueue::Typed& r : queue.takeTyped([&](std::type_index type) {
           const auto it = typed_.find(type);
           return it != typed_.end() && it->second.phase == phase;
         }))
      typed_.at(r.type).serve(r.value, view);
  }
  for (const Step& s : steps_[static_cast<int>(phase)]) s(view);
}

bool FeatureHost::hasSteps(Phase phase) const {
  if (!steps_[static_cast<int>(phase)].empty()) return true;
  for (const auto& [type, handler] : typed_)
    if (handler.phase == phase) return true;
  return false;
}

void FeatureHost::dispatchQueued(FrameView& view) const {
  for (const std::string& text : view.app.requests.takeTexts()) dispatch(text, view);
}

void FeatureHost::endFrame(FrameView& view) const {
  for (const RequestQueue::Typed& r :
       view.app.requests.takeTyped([&](std::type_index type) { return typed_.count(type) == 0; }))
    logInfo(std::string("request not served in this build: ") + r.type.name());
}

void FeatureHost::run(Lifecycle when, FrameView& view) const {
  for (const Step& s : hooks_[static_cast<int>(when)]) s(view);
}

void FeatureHost::dispatch(const std::string& r, FrameView& view) const {
  if (r.empty()) return;
  const RequestHandler* best = nullptr;
  size_t bestLength = 0;
  if (const auto exact = requests_.find(r); exact != requests_.end()) {
    best = &exact->second;
    bestLength = r.size();
  } else {
    // A prefix key ends in ":"; the longest one that fits wins, so "a:b:" is served before "a:".
    for (size_t colon = r.find(':'); colon != std::string::npos; colon = r.find(':', colon + 1)) {
      const auto it = requests_.find(r.substr(0, colon + 1));
      if (it != requests_.end()) {
        best = &it->second;
        bestLength = colon + 1;
      }
    }
  }
  if (best) {
    (*best)(r.substr(bestLength), view);
    return;
  }
  const_cast<FeatureHost*>(this)->openPage(r);
}

bool FeatureHost::openPage(const std::string& request) {
  if (pages_.open(request)) return true;
  logWarn("no window for \"" + request + "\"");
  return false;
}

std::vector<std::string> FeatureHost::pickFilesModal(const std::string& title,
                                                     const std::vector<platform::FileType>& types,
                                                     bool multiple) const {
  if (pickFiles) return pickFiles(title, types, multiple);
  const char* background = std::getenv("TAVONEL_BACKGROUND");
  const char* testPick = std::getenv("TAVONEL_TEST_PICK");
  if (background && testPick) {
    std::string pick(testPick);
    if (pick.size() > 1024) pick.resize(1024);
    if (!multiple) return pick.empty() ? std::vector<std::string>{} : std::vector<std::string>{pick};
    std::vector<std::string> picks;
    for (size_t from = 0; from <= pick.size();) {
      const size_t end = std::min(pick.find('\n', from), pick.size());
      if (end > from) picks.push_back(pick.substr(from, end - from));
      from = end + 1;
    }
    return picks;
  }
  auto chosen = platform::pickFilesNow(title, types);
  if (!multiple && chosen.size() > 1) chosen.resize(1);
  return chosen;
}

bool showIsUp(const FrameView& f) {
  if (!f.splashDone || !f.engine.isReady()) return false;
  for (const Input& in : f.app.inputs)
    if (in.hasSource && !f.engine.isSourceOpen(in.sourceId)) return false;
  return true;
}

}  // namespace tavonel::host

namespace tavonel {

void readTestAids(FrameSetup& setup) {
  const auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
  };
  setup.testCopy = isTestCopy();
  if (setup.testCopy) setup.testAnswer = env("TAVONEL_TEST_ANSWER");
  // The hold is a decimal number of at most 15 characters: a longer text is unreadable and holds nothing.
  setup.splashHoldSeconds = std::atof(envFittingText("TAVONEL_SPLASH_HOLD", 16).c_str());
  // A screen test starts the program a few hundred times a suite: it may shorten the splash's least
  // time once start-up is ready, never lengthen it.
  if (setup.testCopy) {
    const std::string least = envFittingText("TAVONEL_SPLASH_LEAST", 16);
    if (!least.empty()) setup.splashLeastSeconds = std::clamp(std::atof(least.c_str()), 0.0, 6.0);
    // The finish (the bar filling, a pause and the fade) adds a second and a half to every such start,
    // with the whole program running meanwhile; a test that does not look at it closes the splash at once.
    setup.splashCut = envFittingFlag("TAVONEL_SPLASH_CUT");
  }
  setup.openPage = envFittingText("TAVONEL_OPEN_WINDOW", 64);
  setup.dropTest = env("TAVONEL_DROP_TEST").substr(0, 4096);
  setup.crashTest = envFittingFlag("TAVONEL_CRASH_TEST");
}

}  // namespace tavonel
