#include "app/window/close_signals.h"

#include <SDL.h>
#include <signal.h>

#include <atomic>

namespace tavonel {

namespace {

std::atomic<bool> gCloseSignal{false};

void onCloseSignal(int) { gCloseSignal.store(true); }

}  // namespace

void catchCloseSignals() {
  struct sigaction sa {};
  sa.sa_handler = onCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);  // the terminal it was started from went away (a logout)
  // SDL would put its own in place of these at its start, and take them away at its end.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

bool takeCloseSignal() { return gCloseSignal.exchange(false); }

bool closeSignalPending() { return gCloseSignal.load(); }

}  // namespace tavonel
