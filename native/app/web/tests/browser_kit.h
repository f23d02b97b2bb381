#pragma once
// A real headless Chromium driven over its DevTools pipe (commands on its descriptor 3, events and
// answers on 4, each message ended by a NUL byte), with one page target, for the page tests.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gfx/browser.h"

extern char** environ;

namespace webtest {

// A program started in a process group of its own, its output and errors to /dev/null, with each
// (from, to) descriptor pair placed at `to` in the child; -1 when it could not start.
inline pid_t spawnQuietly(std::vector<std::string> args, const std::vector<std::pair<int, int>>& placed = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (const auto& [from, to] : placed) posix_spawn_file_actions_adddup2(&fa, from, to);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Ends what spawnQuietly started, with everything it started in turn.
inline void endGroup(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

class Browser {
 public:
  static std::string program() {
    for (const char* p : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"})
      if (std::filesystem::exists(p)) return p;
    return {};
  }

  explicit Browser(const std::filesystem::path& profile, const std::vector<std::string>& extraArgs = {}) {
    int commands[2], events[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(events, O_CLOEXEC) != 0) return;
    // Move the child's ends out of the way of 3 and 4 before placing them there.
    int childIn = ::fcntl(commands[0], F_DUPFD_CLOEXEC, 100), childOut = ::fcntl(events[1], F_DUPFD_CLOEXEC, 100);
    ::close(commands[0]);
    ::close(events[1]);
    toBrowser_ = commands[1];
    fromBrowser_ = events[0];
    std::vector<std::string> args{program(), "--headless=new", "--remote-debugging-pipe",
                                  "--user-data-dir=" + profile.string(), "--disable-dev-shm-usage", "--no-first-run",
                                  "--no-default-browser-check", "--disable-gpu", "--mute-audio",
                                  gfx::kNoAddressBarPages};
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses its sandbox as root
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = spawnQuietly(std::move(args), {{childIn, 3}, {childOut, 4}});
    ::close(childIn);
    ::close(childOut);
  }

  ~Browser() {
    endGroup(pid_);
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
  }

  bool started() const { return pid_ > 0; }

  // One command; its "result" (an object with "error" when the browser refused it or did not answer).
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                      const std::string& session = "", int timeoutMs = 20000) {
    int id = nextId_++;
    nlohmann::json msg{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) msg["sessionId"] = session;
    std::string text = msg.dump();
    text.push_back('\0');
    size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = ::write(toBrowser_, text.data() + sent, text.size() - sent);
      if (n <= 0) return nlohmann::json{{"error", "write failed"}};
      sent += static_cast<size_t>(n);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      size_t zero;
      while ((zero = buffer_.find('\0')) != std::string::npos) {
        nlohmann::json m = nlohmann::json::parse(buffer_.substr(0, zero), nullptr, false);
        buffer_.erase(0, zero + 1);
        if (m.is_object() && m.value("id", -1) == id) {
          if (m.contains("error")) return nlohmann::json{{"error", m["error"]}};
          return m.value("result", nlohmann::json::object());
        }
      }
      pollfd p{fromBrowser_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      ssize_t n = ::read(fromBrowser_, buf, sizeof buf);
      if (n <= 0) break;
      buffer_.append(buf, static_cast<size_t>(n));
    }
    return nlohmann::json{{"error", "no answer to " + method}};
  }

  // Opens a page target on `url` and attaches to it; returns the session id ("" on failure).
  // `beforeLoad`, when given, runs in the page before any script of its own, as the renderer hands
  // its pages what they need.
  std::string open(const std::string& url, const std::string& beforeLoad = "") {
    auto target = call("Target.createTarget", {{"url", "about:blank"}});
    if (!target.contains("targetId")) return {};
    auto attached = call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
    std::string session = attached.value("sessionId", "");
    if (session.empty()) return {};
    call("Emulation.setDeviceMetricsOverride",
         {{"width", 1024}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    // A page in front with focus, as on a phone in the operator's hand: no background throttling.
    call("Page.bringToFront", nlohmann::json::object(), session);
    call("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, session);
    if (!beforeLoad.empty()) {
      call("Page.enable", nlohmann::json::object(), session);
      call("Page.addScriptToEvaluateOnNewDocument", {{"source", beforeLoad}}, session);
    }
    call("Page.navigate", {{"url", url}}, session);
    return session;
  }

  // The value of a script expression (awaited when it is a promise), or null.
  nlohmann::json eval(const std::string& session, const std::string& expression) {
    auto r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                  session);
    if (!r.contains("result")) return nullptr;
    return r["result"].value("value", nlohmann::json());
  }

  // Polls the expression until it is true.
  bool waitTrue(const std::string& session, const std::string& expression, int timeoutMs = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (eval(session, expression) == nlohmann::json(true)) return true;
      ::usleep(20000);
    }
    return false;
  }

  // A real mouse click in the middle of the element with that id.
  bool click(const std::string& session, const std::string& id) {
    auto rect = eval(session, "(function(){var e=document.getElementById('" + id +
                                  "');if(!e)return null;e.scrollIntoView({block:'center'});"
                                  "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()");
    if (!rect.is_array()) return false;
    for (const char* type : {"mousePressed", "mouseReleased"})
      call("Input.dispatchMouseEvent",
           {{"type", type}, {"x", rect[0]}, {"y", rect[1]}, {"button", "left"}, {"clickCount", 1}}, session);
    return true;
  }

 private:
  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  int nextId_ = 1;
  std::string buffer_;
};

}  // namespace webtest
