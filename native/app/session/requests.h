#pragma once
// What the interface and the program's steps ask of each other, in one queue that keeps every request
// in the order it was made (no request overwrites another).
//
//   open (text)        a page-request text: a page id (optionally ":" + tab) or an "action:..." text,
//                      served by the feature host's request keys at the frame's request phase
//   post (request)     a typed request (a struct of the part that serves it), served at the phase its
//                      handler registered (FeatureHost::handle)
//   pending<R> ()      whether a request of type R waits
//   waitingTexts ()    the texts not served yet, oldest first
//
// Interface thread only.
#include <any>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace tavonel {

// An action of the action table asked for where no frame view is at hand (a button, a key chord).
struct ActionRequest {
  std::string id;
  std::string target;
  double value = 1;
  std::string from;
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
