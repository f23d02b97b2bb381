#pragma once
// The feature host: how a part of the main program joins the running program.
//
// A feature is one folder with one `install(FeatureHost&)` (its feature.cpp). Installing registers, here:
//   step (phase, fn)       work run once a frame at its place in the frame (Phase), in install order
//   pages ()               the page host: a feature adds its windows to it (pages/page_host.h)
//   request (key, fn)      page-request texts it answers: an exact text, or a prefix that ends in ":"
//                          (the longest key that fits wins; the handler gets the text after the key)
//   on (lifecycle, fn)     engine starting (forget what the last engine was sent), engine stopped,
//                          closing (before the session is saved), shut down (after it), device lost,
//                          device made again, teardown (every way out, before the device goes)
//   share (object)         an object other features reach by its type (find<T>), e.g. the sound
//                          system the playlists tell of a clip change
// Every step reads the frame through one FrameView (frame_view.h). program.cpp keeps the start-up
// order and the list of install calls; the frame runs the phases and names no feature.
//
// Adding a feature: make the folder, write its install, add one install line to program.cpp.
//   void install(host::FeatureHost& host) {
//     auto state = std::make_shared<MyState>();
//     host.step(host::Phase::Playout, [state](host::FrameView& v) { runMyStep(*state, v); });
//     host.request("myfeature:", [state](const std::string& rest, host::FrameView& v) { ... });
//     host.pages().add({.id = "myfeature", .title = "My feature", .draw = drawMyPage});
//   }
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "app/host/frame_view.h"
#include "app/pages/page_host.h"
#include "app/window/pickers.h"

namespace tavonel::ui {
struct MonitorPictures;
}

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
using RequestHandler = std::function<void(const std::string& rest, FrameView&)>;

class FeatureHost {
 public:
  // The catalogue's pages exist from the start; features give them bodies or add their own.
  FeatureHost(const FrameSetup& start, ProgramObjects objects);
  ~FeatureHost();
  FeatureHost(const FeatureHost&) = delete;
  FeatureHost& operator=(const FeatureHost&) = delete;

  const FrameSetup& start() const { return start_; }
  const ProgramObjects& objects() const { return objects_; }

  void step(Phase phase, Step fn);
  void on(Lifecycle when, Step fn);
  void request(const std::string& key, RequestHandler fn);
  ui::PageHost& pages() { return pages_; }

  template <class T>
  void share(T& object) {
    shared_[std::type_index(typeid(T))] = &object;
  }
  template <class T>
  T* find() const {
    const auto it = shared_.find(std::type_index(typeid(T)));
    return it == shared_.end() ? nullptr : static_cast<T*>(it->second);
  }
  // Keeps a feature's own objects alive for the whole run (destroyed in reverse install order).
  template <class T, class... Args>
  T& keep(Args&&... args) {
    auto owned = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    kept_.push_back(std::move(owned));
    return ref;
  }

  // Work only one part of the program does; unset: the frame's own default.
  // Splash progress; true while the splash still shows (the main window waits for it to close).
  std::function<bool(FrameView&)> splash;
  // Replaces the switcher view (unset: the switcher view is drawn).
  Step mainView;
  // The monitor pictures beyond Program and Preview (unset: placeholders).
  std::function<void(FrameView&, ui::MonitorPictures&)> monitorPictures;
  // The shortcut whose chord is pressed this frame, or empty.
  std::function<std::string(const AppState&)> pressedShortcut;
  // The confirm prompt (unset: a plain dialog).
  Step prompt;
  // A modal open dialog (unset: the desktop's, answered by TAVONEL_TEST_PICK in a test copy; a dialog
  // that takes several files takes one per line of it).
  std::function<std::vector<std::string>(const std::string& title, const std::vector<platform::FileType>& types,
                                         bool multiple)>
      pickFiles;
  // Web addresses (unset: the desktop's browser).
  std::function<void(const std::string& address)> openUrl;
  // Textures of a feature whose pixels never change while they live (logos): a frame that draws only
  // such pictures, as the last one did, is not drawn again. A feature removes its own before it
  // releases them.
  std::vector<void*> stillTextures;

  // The frame's side.
  void run(Phase phase, FrameView& view) const;
  void run(Lifecycle when, FrameView& view) const;
  bool handles(const std::string& key) const { return requests_.count(key) != 0; }
  bool hasSteps(Phase phase) const { return !steps_[static_cast<int>(phase)].empty(); }
  // The one page-request text of this frame: the handler of the longest key that fits, else a page of
  // that id, else said in the log.
  void dispatch(const std::string& request, FrameView& view) const;

  // Pages by request ("id" or "id:tab"); false (and a warning) when there is no such page.
  bool openPage(const std::string& request);
  void closePage(const std::string& id) { pages_.close(id); }
  bool isPageOpen(const std::string& id) const { return pages_.isOpen(id); }
  std::vector<std::string> pickFilesModal(const std::string& title, const std::vector<platform::FileType>& types,
                                          bool multiple) const;

 private:
  const FrameSetup& start_;
  ProgramObjects objects_;
  std::vector<Step> steps_[static_cast<int>(Phase::Count)];
  std::vector<Step> hooks_[static_cast<int>(Lifecycle::Count)];
  std::unordered_map<std::string, RequestHandler> requests_;
  std::unordered_map<std::type_index, void*> shared_;
  std::vector<std::shared_ptr<void>> kept_;
  ui::PageHost pages_;
};

}  // namespace tavonel::host
