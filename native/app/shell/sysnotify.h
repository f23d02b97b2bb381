#pragma once
// Desktop notifications: the program's notices shown by the desktop's notification server over the
// session D-Bus (org.freedesktop.Notifications), so the operator sees them while another window
// covers the program. A worker thread owns the bus connection; the interface thread only queues.
// Clicking a notification gives "open"; clicking its button gives "action:" followed by the notice id.
// Without a notification server the notices stay in the program and are drawn as in-app toasts.
//
//   registerApp (app id, display name, icon)  starts the worker; does nothing in a test copy
//                                             (TAVONEL_BACKGROUND beginning with "1")
//   available ()                              a notification server answered
//   show (id, title, body, level, button)     queues the notification; false when not available
//   remove (id)                               withdraws the notification of that id
//   takeActivations ()                        the clicks since the last call, oldest first
//   stop ()                                   ends the worker (also run at exit)
//   deliverNotices (...)                      the frame loop's notice step, once per frame
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/notice.h"

namespace tavonel::sysnotify {

void registerApp(const std::string& appId, const std::string& displayName, const std::string& iconPath);
bool available();
bool show(const std::string& id, const std::string& title, const std::string& body, int level,
          const std::string& button);
void remove(const std::string& id);
std::vector<std::string> takeActivations();
void stop();

// The notification's tag: the id (or "tavonel" when empty) cut to its first 64 UTF-16 units.
std::string toastTag(std::string_view id);
// Replaces the quotation mark, ampersand, apostrophe, "<" and ">" by their entities, for servers
// that read the body as markup.
std::string xmlEscape(std::string_view text);

// Once per frame: while notifications are available, hands every notice to the desktop and drops
// those it took (a notice without id gets a running id of its own); withdraws the notifications of
// dismissed ids and empties that list; turns clicks into the notice action ("action:<id>" gives
// <id>). Returns true when a click asked for the main window to come forward.
bool deliverNotices(Notices& notices, std::vector<std::string>& dismissed, std::string& noticeAction);

}  // namespace tavonel::sysnotify
