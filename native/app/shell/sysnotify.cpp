/*
 * Hands notices to the desktop without making the calling thread wait for the bus. show and remove
 * push closures onto gJobs; the worker swaps the queue out, runs each job against the Bus it alone
 * owns, then reads incoming signals. Clicks travel back through gActivations, which deliverNotices
 * empties by way of takeActivations. gMutex guards both lists, and gAvailable, set once the server
 * has answered, is the gate for queueing. registerApp has to run first; until the worker has
 * connected, notices stay with the caller.
 */
#include "app/shell/sysnotify.h"

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/shell/log.h"
#include "app/shell/text.h"

namespace tavonel::sysnotify {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

// What the worker owns: the bus connection, and which notification the server gave each tag.
struct Bus {
  DBusConnection* conn = nullptr;
  bool markup = false;
  // The two maps mirror each other and are changed together: showJob and removeJob look up by tag,
  // handleSignal by the server's number. Only the worker touches them, so they need no lock.
  std::map<std::string, uint32_t> idOfTag;
  std::map<uint32_t, std::string> tagOfId;
};

std::mutex gMutex;  // the job queue and the activation list
std::condition_variable gWake;
std::deque<std::function<void(Bus&)>> gJobs;
std::vector<std::string> gActivations;
std::thread gWorker;
std::atomic<bool> gStop{false};
std::atomic<bool> gAvailable{false};
// Written by registerApp before the thread starts and left alone while it is joinable, so the
// worker reads them without the lock.
std::string gAppName = "Tavonel", gIcon;
uint64_t gRunningId = 0;

std::string errorText(const DBusError& e) {
  return e.message ? e.message : (e.name ? e.name : "unknown D-Bus error");
}

// Calls a method of the notification server and waits for its answer; null on failure (err set).
DBusMessage* call(DBusConnection* conn, DBusMessage* msg, DBusError& err) {
  // Can block the worker for up to five seconds. The caller's reference to msg is given up here,
  // so msg must not be used afterwards. Signals that arrive meanwhile stay queued on the
  // connection for the worker's pop loop.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, msg, kCallTimeoutMs, &err);
  dbus_message_unref(msg);
  return reply;
}

bool appendString(DBusMessageIter& it, const std::string& s) {
  const char* p = s.c_str();
  return dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &p);
}

// One entry of a notification's hints: its name and a value of one basic type in a variant.
void appendHint(DBusMessageIter& dict, const char* key, int type, const char* signature, const void* value) {
  DBusMessageIter entry, var;
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &var);
  dbus_message_iter_append_basic(&var, type, value);
  dbus_message_iter_close_container(&entry, &var);
  dbus_message_iter_close_container(&dict, &entry);
}

// D-Bus strings must be valid UTF-8; ill-formed input becomes U+FFFD.
std::string validUtf8(const std::string& s) { return toUtf8(toUtf16(s)); }

void showJob(Bus& bus, const std::string& tag, const std::string& id, const std::string& title,
             const std::string& body, int level, const std::string& button) {
  DBusMessage* msg = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
  if (!msg) return;
  DBusMessageIter it, arr, dict;
  dbus_message_iter_init_append(msg, &it);
  auto old = bus.idOfTag.find(tag);
  // 0 asks for a new notification; a known number makes the server replace that one, so showing a
  // tag again updates it instead of adding a second.
  uint32_t replaces = old == bus.idOfTag.end() ? 0 : old->second;
  int32_t expire = -1;
  appendString(it, gAppName);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces);
  appendString(it, gIcon);
  appendString(it, validUtf8(title.empty() ? "Tavonel" : title));
  appendString(it, bus.markup ? xmlEscape(validUtf8(body)) : validUtf8(body));
  // A click on the notification itself is its "default" action; the button is a second action.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &arr);
  appendString(arr, "default");
  appendString(arr, "Open");
  if (!button.empty()) {
    // The server sends this key back in ActionInvoked, which is how the notice id reaches
    // handleSignal and then deliverNotices.
    appendString(arr, "action:" + validUtf8(id));
    appendString(arr, validUtf8(button));
  }
  dbus_message_iter_close_container(&it, &arr);
  // Only errors make a sound and ask to stay on screen.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  uint8_t urgency = level == 3 ? 2 : 1;
  dbus_bool_t silent = level == 3 ? FALSE : TRUE;
  appendHint(dict, "urgency", DBUS_TYPE_BYTE, "y", &urgency);
  appendHint(dict, "suppress-sound", DBUS_TYPE_BOOLEAN, "b", &silent);
  dbus_message_iter_close_container(&it, &dict);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &expire);

  DBusError err;
  dbus_error_init(&err);
  DBusMessage* reply = call(bus.conn, msg, err);
  uint32_t nid = 0;
  if (!reply || !dbus_message_get_args(reply, &err, DBUS_TYPE_UINT32, &nid, DBUS_TYPE_INVALID)) {
    logWarn("desktop notification failed: " + errorText(err));
  } else {
    // The server may answer with a new number; dropping the old entry first keeps tagOfId from
    // holding two numbers for one tag. If the number is unchanged, the entry is put back.
    if (replaces) bus.tagOfId.erase(replaces);
    bus.idOfTag[tag] = nid;
    bus.tagOfId[nid] = tag;
  }
  if (reply) dbus_message_unref(reply);
  dbus_error_free(&err);
}

void removeJob(Bus& bus, const std::string& tag) {
  auto found = bus.idOfTag.find(tag);
  if (found == bus.idOfTag.end()) return;
  uint32_t nid = found->second;
  // Both entries go before the call, so the NotificationClosed signal it causes finds no tag and
  // is ignored. The number is copied first because erasing invalidates found.
  bus.idOfTag.erase(found);
  bus.tagOfId.erase(nid);
  DBusMessage* msg = dbus_message_new_method_call(kService, kPath, kInterface, "CloseNotification");
  if (!msg) return;
  dbus_message_append_args(msg, DBUS_TYPE_UINT32, &nid, DBUS_TYPE_INVALID);
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* reply = call(bus.conn, msg, err);
  if (!reply) logWarn("desktop notification failed: " + errorText(err));
  else dbus_message_unref(reply);
  dbus_error_free(&err);
}

// Signals of the server: clicks on our notifications become activations; closed ones are forgotten.
void handleSignal(Bus& bus, DBusMessage* msg) {
  if (dbus_message_is_signal(msg, kInterface, "ActionInvoked")) {
    uint32_t nid = 0;
    const char* key = nullptr;
    if (!dbus_message_get_args(msg, nullptr, DBUS_TYPE_UINT32, &nid, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID))
      return;
    if (!bus.tagOfId.count(nid)) return;  // another program's notification
    // An empty key or "default" becomes "open"; any other key, such as "action:disk", is passed on
    // as it came.
    std::string action = key && *key && std::string(key) != "default" ? key : "open";
    std::lock_guard<std::mutex> lock(gMutex);
    gActivations.push_back(std::move(action));
  } else if (dbus_message_is_signal(msg, kInterface, "NotificationClosed")) {
    uint32_t nid = 0, reason = 0;
    if (!dbus_message_get_args(msg, nullptr, DBUS_TYPE_UINT32, &nid, DBUS_TYPE_UINT32, &reason, DBUS_TYPE_INVALID))
      return;
    auto t = bus.tagOfId.find(nid);
    if (t == bus.tagOfId.end()) return;
    bus.idOfTag.erase(t->second);
    bus.tagOfId.erase(t);
  }
}

// Connects, asks the server what it can do and subscribes to its signals. The reason on failure.
std::string connect(Bus& bus) {
  DBusError err;
  dbus_error_init(&err);
  bus.conn = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (!bus.conn) {
    std::string why = errorText(err);
    dbus_error_free(&err);
    return why;
  }
  // Otherwise libdbus ends the whole process when the session bus goes away; here the worker
  // notices the loss and stops alone.
  dbus_connection_set_exit_on_disconnect(bus.conn, FALSE);
  DBusMessage* reply =
      call(bus.conn, dbus_message_new_method_call(kService, kPath, kInterface, "GetCapabilities"), err);
  if (!reply) {
    std::string why = errorText(err);
    dbus_error_free(&err);
    return why;
  }
  DBusMessageIter it, arr;
  if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
    dbus_message_iter_recurse(&it, &arr);
    while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING) {
      const char* cap = nullptr;
      dbus_message_iter_get_basic(&arr, &cap);
      if (cap && std::string(cap) == "body-markup") bus.markup = true;
      dbus_message_iter_next(&arr);
    }
  }
  dbus_message_unref(reply);
  // Passing err makes this wait for the bus's answer, so a refused subscription is found here.
  // Without the match the bus does not pass on the server's broadcast signals.
  dbus_bus_add_match(bus.conn, "type='signal',interface='org.freedesktop.Notifications'", &err);
  if (dbus_error_is_set(&err)) {
    std::string why = errorText(err);
    dbus_error_free(&err);
    return why;
  }
  return {};
}

void worker() {
  Bus bus;
  std::string why = connect(bus);
  if (!why.empty()) {
    gAvailable.store(false);
    logWarn("desktop notifications are not available: " + why);
  } else {
    gAvailable.store(true);
    logInfo("desktop notifications: on");
    for (;;) {
      std::deque<std::function<void(Bus&)>> jobs;
      {
        std::unique_lock<std::mutex> lock(gMutex);
        // D-Bus traffic does not signal gWake, so the wait is limited to 50 ms to let the loop
        // look for clicks.
        gWake.wait_for(lock, std::chrono::milliseconds(50), [] { return gStop.load() || !gJobs.empty(); });
        if (gStop.load()) break;
        jobs.swap(gJobs);
      }
      // Run without gMutex: a job may block for seconds, and show needs the lock on the interface
      // thread. handleSignal takes it too, and it is not recursive.
      for (auto& job : jobs) job(bus);
      // Clicks arrive as signals: read what the bus has without waiting.
      if (!dbus_connection_read_write(bus.conn, 0)) {
        // The thread ends but stays joinable, so registerApp does nothing until stop has joined
        // it.
        gAvailable.store(false);
        logWarn("desktop notifications are not available: the session bus closed");
        break;
      }
      while (DBusMessage* msg = dbus_connection_pop_message(bus.conn)) {
        handleSignal(bus, msg);
        dbus_message_unref(msg);
      }
    }
  }
  if (bus.conn) {
    // A private connection must be closed before its last reference is dropped.
    dbus_connection_close(bus.conn);
    dbus_connection_unref(bus.conn);
  }
}

void queue(std::function<void(Bus&)> job) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gJobs.push_back(std::move(job));
  }
  gWake.notify_one();
}

}  // namespace

void registerApp(const std::string& appId, const std::string& displayName, const std::string& iconPath) {
  (void)appId;  // the desktop knows programs by their display name; there is nothing to register
  if (gWorker.joinable()) return;
  const char* bg = std::getenv("TAVONEL_BACKGROUND");
  if (bg && bg[0] == '1') return;
  gAppName = displayName.empty() ? "Tavonel" : displayName;
  gIcon = iconPath;
  gStop.store(false);
  static bool atExit = false;
  if (!atExit) {
    atExit = true;
    // Destroying a joinable std::thread calls std::terminate, so the worker has to be joined
    // before gWorker is destroyed. The flag keeps stop from being registered again when
    // registerApp runs after a stop.
    std::atexit(stop);
  }
  gWorker = std::thread(worker);
}

bool available() { return gAvailable.load(); }

// True means queued, not shown: a call that fails later is only logged. The closure holds its own
// copies of the strings because the caller's may be gone when the worker runs it.
bool show(const std::string& id, const std::string& title, const std::string& body, int level,
          const std::string& button) {
  if (!gAvailable.load()) return false;
  queue([tag = toastTag(id), id, title, body, level, button](Bus& bus) {
    showJob(bus, tag, id, title, body, level, button);
  });
  return true;
}

void remove(const std::string& id) {
  if (!gAvailable.load()) return;
  queue([tag = toastTag(id)](Bus& bus) { removeJob(bus, tag); });
}

std::vector<std::string> takeActivations() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<std::string> out;
  out.swap(gActivations);
  return out;
}

// Joining waits for the batch of jobs in hand, since gStop is looked at between batches only.
// gMutex is taken after the join because the worker may need it to finish.
void stop() {
  if (!gWorker.joinable()) return;
  gStop.store(true);
  gWake.notify_one();
  gWorker.join();
  gAvailable.store(false);
  std::lock_guard<std::mutex> lock(gMutex);
  gJobs.clear();  // jobs not yet run when the program ends are dropped
}

// Ids that agree in their first 64 units share a tag, so the later notification replaces the
// earlier one. show and remove both go through here and so arrive at the same tag.
std::string toastTag(std::string_view id) {
  std::u16string units = toUtf16(id.empty() ? std::string_view("tavonel") : id);
  if (units.size() > 64) units.resize(64);
  return toUtf8(units);
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands it adds are not escaped again: "a<b" becomes
  // "a&lt;b".
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool deliverNotices(Notices& notices, std::vector<std::string>& dismissed, std::string& noticeAction) {
  if (available()) {
    for (auto it = notices.begin(); it != notices.end();) {
      // An empty id would give every such notice the tag "tavonel", and each would replace the
      // last; "notice-1", "notice-2" and so on keep them apart.
      const std::string id = it->id.empty() ? "notice-" + std::to_string(++gRunningId) : it->id;
      if (show(id, it->title, it->body, it->level, it->button)) it = notices.erase(it);
      else ++it;
    }
  }
  for (const std::string& id : dismissed) remove(id);
  dismissed.clear();
  bool raise = false;
  for (const std::string& a : takeActivations()) {
    // Any click raises the window, but only a button click names an action: "action:disk" gives
    // "disk", 7 being the length of the prefix. With several button clicks in one frame the last
    // one wins.
    raise = true;
    if (a.rfind("action:", 0) == 0) noticeAction = a.substr(7);
  }
  return raise;
}

}  // namespace tavonel::sysnotify
