#pragma once
// What the interface and the program's steps ask of each other, in one queue that keeps every request
// in the order it was made (no request overwrites another).
//
//   open (text)        a page-request text: a page id (optionally ":" + tab) or an "action:..." text,
//                      served by the feature host's request keys at the frame's request phase
//   post (request)     a typed request (a struct of the part that serves it), served at the phase its
//                      handler registered (FeatureHost::handle)
//   pending<R> ()      whether a request of type R waits
//   take<R> ()         every request of type R waiting, oldest first, taken out
//   waitingTexts ()    the texts not served yet, oldest first
//
// Interface thread only.
#include <any>
#include <cstdint>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace tavonel {

// The typed requests declared here are the ones the frame serves itself (the project's, the file
// manager's). Every other request type lives with what serves it: its service's face, or, for one a
// feature serves and other features post (no feature includes another), the face of the service
// nearest it that they all include (the portrait's, the speech's, the destinations').

// What the File menu, the project keys and the input cards ask of the project, served in the order
// asked at the request phase while no project prompt waits (one asked under a prompt is dropped).
struct ProjectRequest {
  enum class Ask { New, Open, Save, SaveAs, Undo, Redo, RemoveInput, DeleteGraphic, InputSettings };
  Ask ask = Ask::Save;
  int32_t input = -1;   // RemoveInput, InputSettings: the input's index
  std::string graphic;  // DeleteGraphic: the graphic's id
};

// A folder button (an input card's, the recordings', the clips', a saved file's): the folder of the file
// named in the desktop's file manager (a folder itself as "<folder>/."), or a notice of what stood in the
// way, also one known only once the desktop's opener has ended.
struct RevealFile {
  std::string path;
};

class RequestQueue {
 public:
  struct Typed {
    std::type_index type;
    std::any value;
  };

  void open(std::string text) {
    if (!text.empty()) texts_.push_back(std::move(text));
  }
  // A key written in place is made straight into the queue, not moved out of a temporary.
  void open(const char* text) {
    if (*text) texts_.emplace_back(text);
  }
  template <class R>
  void post(R request) {
    typed_.push_back({std::type_index(typeid(R)), std::any(std::move(request))});
  }
  template <class R>
  bool pending() const {
    for (const Typed& t : typed_)
      if (t.type == std::type_index(typeid(R))) return true;
    return false;
  }
  template <class R>
  std::vector<R> take() {
    std::vector<R> out;
    for (Typed& t : takeTyped([](std::type_index type) { return type == std::type_index(typeid(R)); }))
      out.push_back(std::any_cast<R>(std::move(t.value)));
    return out;
  }
  bool empty() const { return texts_.empty() && typed_.empty(); }
  const std::vector<std::string>& waitingTexts() const { return texts_; }

  // The serving side (the feature host): what waits now, taken out, so what a handler asks in turn
  // waits for the next turn.
  std::vector<std::string> takeTexts() { return std::exchange(texts_, {}); }
  template <class Pred>
  std::vector<Typed> takeTyped(Pred&& take) {
    std::vector<Typed> taken, kept;
    for (Typed& t : typed_) (take(t.type) ? taken : kept).push_back(std::move(t));
    typed_ = std::move(kept);
    return taken;
  }

 private:
  std::vector<std::string> texts_;
  std::vector<Typed> typed_;
};

}  // namespace tavonel
