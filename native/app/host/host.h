#pragma once
// The feature host: how a part of the main program joins the running program, and the only way one
// part reaches another.
//
// A feature is one folder with one `install(FeatureHost&)` (its feature.cpp, built with
// tavonel_feature()); the build lists every feature folder and calls the installs in the order the
// features' AFTER constraints give. Installing registers, here:
//   step (phase, fn)        work run once a frame at its place in the frame (Phase), in install order
//   on (lifecycle, fn)      engine starting (forget what the last engine was sent), engine stopped,
//                           closing (before the session is saved), shut down (after it), device lost,
//                           device made again, teardown (every way out, before the device goes)
//   pages ()                the page host: bodies of catalogued pages, pages of its own, extensions of
//                           described pages (pages/page_host.h)
//   request (key, fn)       page-request texts it answers: an exact text, or a prefix that ends in ":"
//                           (the longest key that fits wins; the handler gets the text after the key);
//                           a key has one owner: a second registration is refused
//   handle<R> (phase, fn)   typed requests of type R posted to AppState::requests, served at that phase
//   held<R> (phase)         typed requests of type R that one step serves where it stands in its phase
//                           (HeldRequests): the phase's handler holds them for it
//   actions ()              the switcher's and the features' actions, run by the keyboard, triggers, MIDI
//                           and the web remote alike (ActionTable)
//   extend<E> (entry)       an entry of an extension point E that another part reads (extensions<E>())
//   provide (object)        an object of a services-tier type that others reach with find<T>(); one
//                           provider per type
//   service<T> ()           a services-tier object made by whoever asks first, so no install order
//   keep<T> (args...)       the feature's own state, alive for the whole run
//   slots                   work only one part of the program does (splash, mainView, prompt,
//                           pickFiles): claimed once
// Every step reads the frame through one FrameView (frame_view.h). A feature never includes another
// feature's headers: what two features share lives in the services tier (native/app/services).
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/host/actions.h"
#include "app/host/frame_view.h"
#include "app/pages/page_host.h"
#include "app/session/requests.h"
#include "app/window/pickers.h"

namespace tavonel::host {

// The places in a frame where features work, in frame order (the frame's own phases sit between them:
// see app/frame/frame.h).
enum class Phase : int {
  EngineEvents,       //  2 after the engine's events are read
  Outputs,            //  5-8 screen outputs, virtual camera, card and network outputs
  Inputs,             // 10 after the inputs' engine sources are kept
  Playout,            // 11-12 playlists, then the programme schedule
  Breaks,             // 13-14 advert breaks, squeezebacks, the clip players and source events
  Sound,              // 15 sound devices, plug-ins, the Program mix
  InterfacePictures,  // 16 a new interface frame has begun: textures the views draw this frame
  Toasts,             // 16 over the main view
  Tour,               // 16 before the main window's own tour
  BeforePages,        // 16 before the pages are drawn: controllers, windows beside the main one
  Pages,              // 16 after the pages are drawn
  Readback,           // 17 after the draw, before the present: pictures read back from the device
  Notices,            // 20 notice buttons pressed this frame
  Recording,          // 21
  Triggers,           // 22-23 input triggers, controllers
  LiveServices,       // 24 web remote, Go Live, recordings' and replays' engine events
  EdgeRequests,       // 25 before the page requests: what the window's edges asked for
  Requests,           // 25 after the takes: per-input requests, cameras, effects
  BeforeSwitcher,     // 26 before our switcher is told to the engine's
  Renderer,           // 26 renderer, graphics data
  NativeDialogs,      // 27
  Count
};

// An action of the action table asked for where no frame view is at hand (a MIDI message, a button):
// posted to AppState::requests, run when the next interface frame begins.
struct ActionRequest {
  std::string id;
  std::string target;
  double value = 1;
  std::string from;
};

// Requests of one type that a step serves at its own place in the frame (FeatureHost::held).
template <class R>
class HeldRequests {
 public:
  // Every request waiting, oldest first, taken out: what comes later waits for the step's next turn.
  std::vector<R> take(RequestQueue& queue) {
    std::vector<R> out = std::exchange(held_, {});
    for (R& r : queue.take<R>()) out.push_back(std::move(r));
    return out;
  }
  bool takeAny(RequestQueue& queue) { return !take(queue).empty(); }

 private:
  friend class FeatureHost;
  std::vector<R> held_;
};

enum class Lifecycle : int {
  EngineStarting,  // a new engine starts: forget every copy of what the previous one was sent
  EngineStopped,   // the engine stopped (reason in FrameView::reason): recorders and streams end
  Closing,         // the orderly end, before the session is saved and the engine stops
  ShutDown,        // after the session is saved, before the engine stops
  DeviceLost,      // what lives on the graphics device is released
  DeviceRemade,    // ... and made again on the new device
  Teardown,        // both ways out, before the graphics device goes: windows and device objects released
  Count
};

using Step = std::function<void(FrameView&)>;

// The show is up: the splash has gone, the engine runs and has every input's source open. The test aids
// that act at set times count from the first frame of it, however long a busy machine takes to get there.
bool showIsUp(const FrameView& f);

using RequestHandler = std::function<void(const std::string& rest, FrameView&)>;

// Said once in the log when a second part of the program claims what has an owner. The templates
// below hand their parts over as they are: the text is put together here, once, not in every unit
// that registers something.
void refuseSecondOwner(const std::string& what);
void refuseSecondOwner(const char* before, const char* name, const char* after = "");

// Work only one part of the program does: the first claim holds, a second is refused and said.
template <class Fn>
class Slot {
 public:
  explicit Slot(const char* name) : name_(name) {}
  bool claim(Fn fn) {
    if (fn_) {
      refuseSecondOwner("the ", name_, " slot");
      return false;
    }
    fn_ = std::move(fn);
    return true;
  }
  // Gives the slot back (a test, or its owner's teardown).
  void release() { fn_ = nullptr; }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    return fn_(std::forward<Args>(args)...);
  }

 private:
  const char* name_;
  Fn fn_;
};

class FeatureHost {
 public:
  // The catalogue's pages and the described pages exist from the start; features give them bodies,
  // extend them or add their own.
  FeatureHost(const FrameSetup& start, ProgramObjects objects);
  ~FeatureHost();
  FeatureHost(const FeatureHost&) = delete;
  FeatureHost& operator=(const FeatureHost&) = delete;

  const FrameSetup& start() const { return start_; }
  const ProgramObjects& objects() const { return objects_; }

  void step(Phase phase, Step fn);
  void on(Lifecycle when, Step fn);
  // False (and said in the log) when the key has an owner already.
  bool request(const std::string& key, RequestHandler fn);
  ui::PageHost& pages() { return pages_; }
  ActionTable& actions() { return actions_; }
  const ActionTable& actions() const { return actions_; }

  // Typed requests of type R, served at `phase` in the order they were posted. One owner per type.
  template <class R>
  bool handle(Phase phase, std::function<void(const R&, FrameView&)> fn) {
    const std::type_index type(typeid(R));
    if (typed_.count(type)) {
      refuseSecondOwner("the handler of request ", type.name());
      return false;
    }
    typed_.emplace(type, TypedHandler{phase, [fn = std::move(fn)](const std::any& r, FrameView& v) {
                                        fn(std::any_cast<const R&>(r), v);
                                      }});
    return true;
  }

  // Requests of type R served inside a step of `phase`, at the point where the step reads them, so
  // the step's own order stays as it is: the phase's handler holds what was posted before the phase,
  // and the step takes those and what an earlier step of the phase posted. One owner per type.
  template <class R>
  HeldRequests<R>& held(Phase phase) {
    HeldRequests<R>& h = keep<HeldRequests<R>>();
    handle<R>(phase, [&h](const R& r, FrameView&) { h.held_.push_back(r); });
    return h;
  }

  // Extension points: a list of entries of type E that any part adds to and one part reads. The list
  // lives as long as the host, so a reader may keep the reference it got at install.
  template <class E>
  void extend(E entry) {
    extensions<E>().push_back(std::move(entry));
  }
  template <class E>
  std::vector<E>& extensions() {
    auto& slot = points_[std::type_index(typeid(E))];
    if (!slot) slot = std::make_shared<std::vector<E>>();
    return *static_cast<std::vector<E>*>(slot.get());
  }

  // An object of a services-tier type reached by its type; false (and said) for a second provider.
  template <class T>
  bool provide(T& object) {
    const std::type_index type(typeid(T));
    if (shared_.count(type)) {
      refuseSecondOwner("the provider of ", type.name());
      return false;
    }
    shared_[type] = &object;
    return true;
  }
  template <class T>
  T* find() const {
    const auto it = shared_.find(std::type_index(typeid(T)));
    return it == shared_.end() ? nullptr : static_cast<T*>(it->second);
  }
  // A services-tier object made by whoever asks first (default-constructed, kept for the run).
  template <class T>
  T& service() {
    if (T* found = find<T>()) return *found;
    T& made = keep<T>();
    shared_[std::type_index(typeid(T))] = &made;
    return made;
  }
  // Keeps a feature's own objects alive for the whole run (destroyed in reverse install order).
  template <class T, class... Args>
  T& keep(Args&&... args) {
    auto owned = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    kept_.push_back(std::move(owned));
    return ref;
  }

  // Work only one part of the program does; unclaimed: the frame's own default.
  // Splash progress; true while the splash still shows (the main window waits for it to close).
  Slot<std::function<bool(FrameView&)>> splash{"splash"};
  // Replaces the switcher view (unclaimed: the switcher view is drawn).
  Slot<Step> mainView{"main view"};
  // The confirm prompt (unclaimed: a plain dialog).
  Slot<Step> prompt{"prompt"};
  // A modal open dialog (unclaimed: the desktop's, answered by TAVONEL_TEST_PICK in a test copy; a
  // dialog that takes several files takes one per line of it).
  Slot<std::function<std::vector<std::string>(const std::string& title, const std::vector<platform::FileType>& types,
                                              bool multiple)>>
      pickFiles{"file picker"};
  // Textures of a feature whose pixels never change while they live (logos): a frame that draws only
  // such pictures, as the last one did, is not drawn again. A feature removes its own before it
  // releases them.
  std::vector<void*> stillTextures;

  // The frame's side.
  // The phase's typed requests, then its steps.
  void run(Phase phase, FrameView& view) const;
  void run(Lifecycle when, FrameView& view) const;
  bool handles(const std::string& key) const { return requests_.count(key) != 0; }
  // The phase has steps or serves typed requests.
  bool hasSteps(Phase phase) const;
  // A page-request text: the handler of the longest key that fits, else a page of that id, else said
  // in the log.
  void dispatch(const std::string& request, FrameView& view) const;
  // Every page-request text queued so far, in order (a handler's own requests wait for the next frame).
  void dispatchQueued(FrameView& view) const;
  // The end of a frame: typed requests nobody serves are said once and dropped.
  void endFrame(FrameView& view) const;

  // Pages by request ("id" or "id:tab"); false (and a warning) when there is no such page.
  bool openPage(const std::string& request);
  void closePage(const std::string& id) { pages_.close(id); }
  bool isPageOpen(const std::string& id) const { return pages_.isOpen(id); }
  std::vector<std::string> pickFilesModal(const std::string& title, const std::vector<platform::FileType>& types,
                                          bool multiple) const;

 private:
  struct TypedHandler {
    Phase phase;
    std::function<void(const std::any&, FrameView&)> serve;
  };
  const FrameSetup& start_;
  ProgramObjects objects_;
  std::vector<Step> steps_[static_cast<int>(Phase::Count)];
  std::vector<Step> hooks_[static_cast<int>(Lifecycle::Count)];
  std::unordered_map<std::string, RequestHandler> requests_;
  std::unordered_map<std::type_index, TypedHandler> typed_;
  std::unordered_map<std::type_index, void*> shared_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> points_;
  std::vector<std::shared_ptr<void>> kept_;
  ActionTable actions_;
  ui::PageHost pages_;
};

}  // namespace tavonel::host
