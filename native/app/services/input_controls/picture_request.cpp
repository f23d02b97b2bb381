/*
 * Holds one pending picture request per caller and is polled with it each frame until a fresh
 * enough picture arrives or the wait runs out.
 */
#include "app/services/input_controls/input_controls.h"

#include "app/session/app_state.h"
#include "app/shell/notice.h"

namespace tavonel::input_controls {

void noPictureYet(AppState& app) { postNotice(app.notices, Notice{"", 2, kNoPictureYet, "", 4.0f, -1, ""}); }

void postPictureRequest(PictureRequest& r, const std::string& inputId, const std::string& kind, double x, double y) {
  r = PictureRequest{inputId, kind, x, y, -1, 0};
}

bool pictureReady(AppState& app, PictureRequest& r, double now) {
  if (r.inputId.empty()) return false;
  app.picturesWanted.insert(r.inputId);
  const auto it = app.lastPictures.find(r.inputId);
  const AppState::InputPicture* p = it == app.lastPictures.end() ? nullptr : &it->second;
  if (r.frameMark < 0) {
    // With no picture yet the mark is 0, so serial 2 is the first accepted; with serial 7 here it
    // is 9.
    r.frameMark = p ? p->serial : 0;
    r.firstCheck = now;
  }
  // Two readings on: the picture of the first check may be older than the click.
  if (p && p->serial >= r.frameMark + 2 && p->width >= 1 && !p->rgba.empty()) return true;
  // Tested after the picture, so one that arrives late still wins. Success leaves the request set,
  // and the caller has to clear it.
  if (now - r.firstCheck > 3) {
    noPictureYet(app);
    r = PictureRequest{};
  }
  return false;
}

}  // namespace tavonel::input_controls
