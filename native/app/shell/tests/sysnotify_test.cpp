#include "app/shell/sysnotify.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/shell/log.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace tavonel {
namespace {

using namespace std::chrono_literals;

// A session bus of the test's own: dbus-daemon on a socket in a temporary folder, with no services
// it could start by itself, so no real notification server takes part.
struct PrivateBus {
  systest::TempFolder dir{"tvbus"};
  std::unique_ptr<sys::Child> daemon;
  std::string address;
  PrivateBus() {
    systest::writeFile(dir.path / "bus.conf",
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=" + dir.path.string() +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
    // --nofork keeps the daemon as the direct child, so the handle stored below refers to the
    // running bus and not to a parent that has already exited.
    auto c = sys::spawn({sys::findProgram("dbus-daemon"), "--config-file=" + (dir.path / "bus.conf").string(), "--nofork",
                         "--print-address=1"}, o);
    if (!c) {
      // ASSERT macros cannot be used in a constructor, so the failure is recorded and address
      // stays empty.
      ADD_FAILURE() << c.error;
      return;
    }
    daemon = std::move(*c);
    sys::LineReader out(daemon->stdoutFd());
    // Reading the address also waits for the daemon to be ready, as it prints the line once it has
    // its listening socket.
    EXPECT_EQ(out.next(address), sys::LineReader::Status::Line);
  }
};

// libdbus reads the session bus address once per process and keeps it, so a second bus started by a
// later test would never be reached: every test of the process shares one bus, whatever their order.
// A test's server goes with its connection, so the next test finds the notification name free.
PrivateBus& sessionBus() {
  // Started by the first test that asks and kept until the process ends. The variable is set again
  // on each call because every test using the bus also lists it in its ScopedEnv.
  static PrivateBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
  return bus;
}

// The arguments of one Notify call. actions is the flat list of the protocol, with keys and labels
// alternating, and replaces is 0 for a new notification.
struct Notified {
  std::string app, icon, title, body;
  uint32_t replaces = 0;
  std::vector<std::string> actions;
  uint8_t urgency = 0;
};

// Stands in for the desktop's notification server: answers its methods, records what it was asked
// and sends clicks back when told.
struct FakeServer {
  DBusConnection* conn = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};
  // Guards notified, closed and clicks, which the test thread and the server thread share. next
  // needs no lock because only the server thread uses it.
  std::mutex m;
  std::vector<Notified> notified;
  std::vector<uint32_t> closed;
  std::vector<std::pair<uint32_t, std::string>> clicks;  // to send
  // The first new notification gets 41 and the second 42; the tests click and compare by these
  // numbers.
  uint32_t next = 41;

  bool start() {
    DBusError err;
    dbus_error_init(&err);
    // A private connection keeps the server's traffic apart from the shared connection libdbus may
    // hand to other code in this process, and it is the kind that may be closed explicitly.
    conn = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!conn) return false;
    // Connections from dbus_bus_get_private end the whole process on disconnect by default, which
    // would take the test run down with the bus.
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    // Without queueing, a name that is still owned makes start() fail at once instead of leaving a
    // server that receives nothing.
    if (dbus_bus_request_name(conn, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
      return false;
    thread = std::thread([this] { run(); });
    return true;
  }
  ~FakeServer() {
    stop = true;
    // The loop must have ended before the connection is used here, otherwise both threads would
    // read from it and the reply to the release could be taken by the loop. After a failed start()
    // there is no thread to join.
    if (thread.joinable()) thread.join();
    if (conn) {
      // Released by a call the bus answers, so the next test of the process finds the name free.
      dbus_bus_release_name(conn, "org.freedesktop.Notifications", nullptr);
      dbus_connection_close(conn);
      dbus_connection_unref(conn);
    }
  }
  void click(uint32_t id, const std::string& key) {
    std::lock_guard<std::mutex> lock(m);
    clicks.emplace_back(id, key);
  }
  void run() {
    while (!stop) {
      // Waits at most 20 ms for traffic, which bounds how long a queued click or the stop flag
      // goes unnoticed.
      dbus_connection_read_write(conn, 20);
      while (DBusMessage* msg = dbus_connection_pop_message(conn)) {
        answer(msg);
        dbus_message_unref(msg);
      }
      std::vector<std::pair<uint32_t, std::string>> todo;
      {
        std::lock_guard<std::mutex> lock(m);
        // Takes the whole queue under the lock and sends after releasing it, so click() never
        // waits for the bus.
        todo.swap(clicks);
      }
      for (auto& [id, key] : todo) {
        DBusMessage* sig = dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                   "ActionInvoked");
        const char* k = key.c_str();
        dbus_message_append_args(sig, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &k, DBUS_TYPE_INVALID);
        dbus_connection_send(conn, sig, nullptr);
        dbus_message_unref(sig);
      }
      dbus_connection_flush(conn);
    }
  }
  void answer(DBusMessage* msg) {
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(msg, "org.freedesktop.Notifications", "GetCapabilities")) {
      reply = dbus_message_new_method_return(msg);
      DBusMessageIter it, arr;
      dbus_message_iter_init_append(reply, &it);
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &arr);
      for (const char* cap : {"actions", "body", "body-markup"}) dbus_message_iter_append_basic(&arr, DBUS_TYPE_STRING, &cap);
      dbus_message_iter_close_container(&it, &arr);
    } else if (dbus_message_is_method_call(msg, "org.freedesktop.Notifications", "Notify")) {
      Notified n;
      DBusMessageIter it, arr;
      const char* s = nullptr;
      dbus_message_iter_init(msg, &it);
      // Arguments are read in the order of the Notify signature: application, replaced id, icon,
      // summary, body, actions, hints. The string pointer belongs to the message, so each value is
      // copied before the message is released. The final timeout is not read.
      dbus_message_iter_get_basic(&it, &s), n.app = s, dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &n.replaces), dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &s), n.icon = s, dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &s), n.title = s, dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &s), n.body = s, dbus_message_iter_next(&it);
      dbus_message_iter_recurse(&it, &arr);
      while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&arr, &s);
        n.actions.push_back(s);
        dbus_message_iter_next(&arr);
      }
      // Steps the outer iterator past the actions array; walking arr did not move it.
      dbus_message_iter_next(&it);
      DBusMessageIter hints, entry, var;
      dbus_message_iter_recurse(&it, &hints);
      while (dbus_message_iter_get_arg_type(&hints) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&hints, &entry);
        dbus_message_iter_get_basic(&entry, &s);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &var);
        if (std::string(s) == "urgency") dbus_message_iter_get_basic(&var, &n.urgency);
        dbus_message_iter_next(&hints);
      }
      // A replacing call keeps its id, as the protocol requires: replaces 41 returns 41 and leaves
      // next untouched.
      uint32_t id = n.replaces ? n.replaces : next++;
      {
        // Recorded before the reply goes out, so a caller that has its id can rely on the entry
        // being there.
        std::lock_guard<std::mutex> lock(m);
        notified.push_back(n);
      }
      reply = dbus_message_new_method_return(msg);
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(msg, "org.freedesktop.Notifications", "CloseNotification")) {
      uint32_t id = 0;
      dbus_message_get_args(msg, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
      {
        std::lock_guard<std::mutex> lock(m);
        closed.push_back(id);
      }
      reply = dbus_message_new_method_return(msg);
    } else if (dbus_message_get_type(msg) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
      // Unknown calls get an error so the caller does not wait for a timeout. Signals, such as the
      // bus announcing the acquired name, match no branch and get no reply.
      reply = dbus_message_new_error(msg, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    if (reply) {
      dbus_connection_send(conn, reply, nullptr);
      dbus_message_unref(reply);
    }
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return notified.size();
  }
};

// Each test leaves the notification worker stopped, as the program's end does, so the next one's
// registration starts a worker of its own whatever ran before.
struct DesktopNotifications : ::testing::Test {
  // Runs even when an ASSERT ends the test early, and after the test's local FakeServer is gone.
  // One test has already called stop() itself, so a second call has to be harmless.
  void TearDown() override { sysnotify::stop(); }
};

// Polls every 10 ms and tests the condition before the deadline, so it is called at least once. It
// is not called again after returning true, which lets callers pass conditions that consume data.
template <class F>
bool waitUntil(F done, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST_F(DesktopNotifications, TagsAndEscapes) {
  EXPECT_EQ(sysnotify::toastTag(""), "tavonel");
  EXPECT_EQ(sysnotify::toastTag("crash"), "crash");
  const std::string longA = std::string(64, 'a') + "-first", longB = std::string(64, 'a') + "-second";
  EXPECT_EQ(sysnotify::toastTag(longA), std::string(64, 'a'));
  // Ids that differ only after 64 units share a tag.
  EXPECT_EQ(sysnotify::toastTag(longA), sysnotify::toastTag(longB));
  // 63 letters plus "é" make 64 UTF-16 units, so only "!" is dropped; counting UTF-8 bytes would
  // reach 65 and lose the "é" as well.
  EXPECT_EQ(sysnotify::toastTag(std::string(63, 'x') + "é!"), std::string(63, 'x') + "é");  // counted in UTF-16
  EXPECT_EQ(sysnotify::xmlEscape("a<b>&\"c'\nd"), "a&lt;b&gt;&amp;&quot;c&apos;\nd");
}

TEST_F(DesktopNotifications, ServerGetsEscapedTextAndTheButtonAndClicksComeBack) {
  systest::ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS", "TAVONEL_BACKGROUND"};
  ::unsetenv("TAVONEL_BACKGROUND");
  sessionBus();
  FakeServer server;
  ASSERT_TRUE(server.start());
  sysnotify::registerApp("tavonel", "Tavonel", "/opt/tavonel/assets/branding/windowLogo.png");
  ASSERT_TRUE(waitUntil([] { return sysnotify::available(); }));

  Notices notices;
  postNotice(notices, {"gpu-safe", 2, "GPU safe mode: <on>", "Decoding on the CPU & \"slow\"", 0, -1,
                       "Turn off safe mode"});
  // With no id, title or button, this notice shows the fallbacks: the application name as title
  // and "Open" as the only action.
  postNotice(notices, {"", 3, "", "", 5, -1, ""});
  std::vector<std::string> dismissed;
  std::string action;
  // False because nothing has been clicked yet; it does not mean that delivery failed.
  EXPECT_FALSE(sysnotify::deliverNotices(notices, dismissed, action));
  EXPECT_TRUE(notices.empty());  // the desktop took both
  ASSERT_TRUE(waitUntil([&] { return server.count() == 2; }));
  {
    std::lock_guard<std::mutex> lock(server.m);
    const Notified& a = server.notified[0];
    EXPECT_EQ(a.app, "Tavonel");
    EXPECT_EQ(a.icon, "/opt/tavonel/assets/branding/windowLogo.png");
    EXPECT_EQ(a.title, "GPU safe mode: <on>");  // the summary is plain text
    EXPECT_EQ(a.body, "Decoding on the CPU &amp; &quot;slow&quot;");
    EXPECT_EQ(a.actions, (std::vector<std::string>{"default", "Open", "action:gpu-safe", "Turn off safe mode"}));
    EXPECT_EQ(a.urgency, 1);
    const Notified& b = server.notified[1];
    EXPECT_EQ(b.title, "Tavonel");
    EXPECT_EQ(b.body, "");
    EXPECT_EQ(b.actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_EQ(b.urgency, 2);  // errors are critical
  }

  // The button, then the body of the first notification; a notification of another program is ignored.
  server.click(41, "action:gpu-safe");
  server.click(999, "default");
  server.click(41, "default");
  std::vector<std::string> got;
  ASSERT_TRUE(waitUntil([&] {
    // Each call hands over what has arrived so far, so the results are gathered across polls.
    for (auto& a : sysnotify::takeActivations()) got.push_back(a);
    return got.size() >= 2;
  }));
  // Signals keep their order, so a click on 999 that was not ignored would stand between these
  // two.
  EXPECT_EQ(got, (std::vector<std::string>{"action:gpu-safe", "open"}));

  // The same id replaces the shown notification; a dismissed id withdraws it.
  EXPECT_TRUE(sysnotify::show("gpu-safe", "again", "", 2, ""));
  ASSERT_TRUE(waitUntil([&] { return server.count() == 3; }));
  EXPECT_EQ(server.notified[2].replaces, 41u);
  server.click(41, "action:gpu-safe");
  // A button click makes deliverNotices return true and puts the notice id, without the "action:"
  // prefix, into action.
  ASSERT_TRUE(waitUntil([&] { return sysnotify::deliverNotices(notices, dismissed, action); }));
  EXPECT_EQ(action, "gpu-safe");
  dismissed.push_back("gpu-safe");
  sysnotify::deliverNotices(notices, dismissed, action);
  EXPECT_TRUE(dismissed.empty());
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(server.m);
    return server.closed == std::vector<uint32_t>{41};
  }));
  sysnotify::stop();
  EXPECT_FALSE(sysnotify::available());
}

TEST_F(DesktopNotifications, ATestCopyShowsNothing) {
  systest::ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS", "TAVONEL_BACKGROUND"};
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  sessionBus();
  FakeServer server;
  ASSERT_TRUE(server.start());
  // A server owns the name here, so TAVONEL_BACKGROUND is what keeps notifications off.
  sysnotify::registerApp("tavonel", "Tavonel", "");
  // Something that must not happen cannot be polled for, so the worker gets a fixed time in which
  // it could have connected.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(sysnotify::available());
  Notices notices;
  postNotice(notices, {"crash", 2, "Tavonel closed unexpectedly", "", 20, -1, ""});
  std::vector<std::string> dismissed{"crash"};
  std::string action;
  EXPECT_FALSE(sysnotify::deliverNotices(notices, dismissed, action));
  EXPECT_EQ(notices.size(), 1u);  // kept for the in-app toast
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.count(), 0u);
}

TEST_F(DesktopNotifications, WithoutAServerNoticesStayInTheProgram) {
  systest::ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS", "TAVONEL_BACKGROUND"};
  ::unsetenv("TAVONEL_BACKGROUND");
  sessionBus();  // a bus, but nobody owns the notification name
  systest::TempFolder logs;
  // Opened before registerApp so that the worker's message lands in this file.
  openLog(logs.path / "tavonel.log");
  sysnotify::registerApp("tavonel", "Tavonel", "");
  // available() is also false before the worker has tried, so the log line is what shows that the
  // attempt was made and failed.
  ASSERT_TRUE(waitUntil([&] {
    return systest::readFile(logs.path / "tavonel.log").find("desktop notifications are not available: ") !=
           std::string::npos;
  }));
  EXPECT_FALSE(sysnotify::available());
  EXPECT_FALSE(sysnotify::show("x", "t", "b", 0, ""));
  closeLog();
}

}  // namespace
}  // namespace tavonel
