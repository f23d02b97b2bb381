#pragma once
// The "whatsnew" page: a newer version offered with its notes and the download's progress (update
// mode), or once after an update what changed (what's-new mode). It shows the application state's
// `whatsNew` record and answers with one word in `updateCommand`, or closes itself.
//
//   whatsNewPrimary (record)   the update mode's primary button: label, width, command ("" = disabled);
//                              after a failed fetch it asks for a new check ("check"), not the same fetch
//   whatsNewStatus (record)    the line under the heading
//   drawWhatsNew (context)     the page
#include <string>

#include "app/pages/page_host.h"
#include "app/session/app_state.h"

namespace tavonel::updates {

struct PrimaryButton {
  std::string label;
  float width = 0;
  std::string command;  // empty: drawn disabled
};

PrimaryButton whatsNewPrimary(const AppState::WhatsNew& record);
std::string whatsNewStatus(const AppState::WhatsNew& record);
void drawWhatsNew(ui::PageContext& ctx);

}  // namespace tavonel::updates
