#pragma once
// The real tavonel-gfx for tests: started from the folder of programs with the shipped host page, its
// event lines gathered on a thread, a tiny HTTP server on 127.0.0.1 for web pages, and a look at the
// processes of a browser profile.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sys/lines.h"
#include "sys/process.h"
#include "sys/texture.h"
#include "sys/tests/loopback.h"
#include "sys/tests/temp_folder.h"

namespace gfxtest {

using nlohmann::json;
using namespace std::chrono;

// The shipped host page: where TAVONEL_GFX_ASSETS says, else beside the programs (the build links it
// there), so a copy started from any folder finds it rather than waiting for views that cannot load.
inline std::string hostPage() {
  const char* a = std::getenv("TAVONEL_GFX_ASSETS");
  return (a && *a ? std::string(a) : sys::exeFolder() + "/assets/gfx") + "/gfx-host.html";
}

inline bool browserPresent() { return access("/usr/lib/chromium/chromium", X_OK) == 0; }

// Pids of processes whose command line names the folder (the browser and its helpers use it as their
// profile).
inline std::vector<int> processesUsing(const std::string& folder) {
  std::vector<int> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (cmd.find(folder) != std::string::npos) out.push_back(pid);
  }
  closedir(d);
  return out;
}

class GfxProc {
 public:
  GfxProc(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv = {sys::exeFolder() + "/tavonel-gfx"};
    for (auto& a : args) argv.push_back(a);
    sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .env = std::move(env)};
    auto c = sys::spawn(argv, o);
    if (!c) {
      error = c.error;
      return;
    }
    child = std::move(*c);
    reader = std::thread([this] {
      sys::LineReader r(child->stdoutFd());
      std::string line;
      while (r.next(line) == sys::LineReader::Status::Line) {
        auto j = json::parse(line, nullptr, false);
        if (j.is_object() && j.value("event", "") == "frame") take(j);
        std::lock_guard lk(mu);
        lines.push_back(line);
        if (j.is_object()) events.push_back(std::move(j));
        cv.notify_all();
      }
      std::lock_guard lk(mu);
      ended = true;
      cv.notify_all();
    });
  }
  ~GfxProc() {
    if (child) {
      child->closeStdin();
      if (!child->waitFor(seconds(15))) child->kill();
    }
    if (reader.joinable()) reader.join();
  }

  void send(const json& j) {
    std::string l = j.dump() + "\n";
    (void)sys::writeAll(child->stdinFd(), l.data(), l.size());
  }

  // Waits for the first event from index `from` on that matches; gives its index.
  std::optional<size_t> waitFor(const std::function<bool(const json&)>& pred, milliseconds timeout, size_t from = 0) {
    std::unique_lock lk(mu);
    size_t i = from;
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
      for (; i < events.size(); ++i)
        if (pred(events[i])) return i;
      if (ended) return std::nullopt;
      if (cv.wait_until(lk, deadline) == std::cv_status::timeout) {
        for (; i < events.size(); ++i)
          if (pred(events[i])) return i;
        return std::nullopt;
      }
    }
  }
  json event(size_t i) {
    std::lock_guard lk(mu);
    return events.at(i);
  }
  size_t count() {
    std::lock_guard lk(mu);
    return events.size();
  }
  std::vector<json> since(size_t from) {
    std::lock_guard lk(mu);
    return std::vector<json>(events.begin() + static_cast<long>(std::min(from, events.size())), events.end());
  }
  bool waitEnded(milliseconds timeout) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, timeout, [&] { return ended; });
  }

  // The newest picture of a view, copied out of the texture its "frame" event named.
  struct Picture {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    uint64_t frames = 0;
    // The top left pixel of every picture of the view, in the order they came (RGBA, R the low byte):
    // a page that counts its drawings there tells which of them reached us.
    std::vector<uint32_t> corners;
  };
  std::optional<Picture> picture(const std::string& view) {
    std::lock_guard lk(mu);
    auto it = pictures.find(view);
    if (it == pictures.end()) return std::nullopt;
    return it->second;
  }
  int openFailures() {
    std::lock_guard lk(mu);
    return failures;
  }
  // While holding, the pictures of `view` stay open here, as a receiver slow to let go keeps them; letting
  // go gives them all back at once.
  void holdPictures(const std::string& view) {
    std::lock_guard lk(mu);
    holding = view;
  }
  void letGo() {
    std::lock_guard lk(mu);
    holding.clear();
    held.clear();
  }

  std::string error;
  std::unique_ptr<sys::Child> child;

 private:
  // Every frame is opened here, in another process than the renderer, as a receiver would; opening takes
  // the handle over and letting go gives the picture back to the renderer.
  void take(const json& j) {
    uint64_t id = std::strtoull(j.value("handle", "0").c_str(), nullptr, 10);
    auto t = sys::openSharedTexture(id);
    std::lock_guard lk(mu);
    if (!t) {
      ++failures;
      return;
    }
    Picture& p = pictures[j.value("view", "")];
    p.width = (*t)->info().width;
    p.height = (*t)->info().height;
    p.rgba.assign((*t)->data(), (*t)->data() + size_t(p.width) * p.height * 4);
    ++p.frames;
    uint32_t corner = 0;
    std::memcpy(&corner, p.rgba.data(), std::min<size_t>(4, p.rgba.size()));
    p.corners.push_back(corner);
    if (!holding.empty() && j.value("view", "") == holding) held.push_back(std::move(*t));
  }
  std::map<std::string, Picture> pictures;
  std::string holding;
  std::vector<std::shared_ptr<sys::SharedTexture>> held;
  int failures = 0;

  std::thread reader;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
  std::vector<json> events;
  bool ended = false;
};

inline std::function<bool(const json&)> isEvent(const std::string& ev, const std::string& view = {}) {
  return [ev, view](const json& j) {
    return j.value("event", "") == ev && (view.empty() || j.value("view", "") == view);
  };
}

// A small HTTP server on 127.0.0.1 (port 0): each path answers its body; a path whose body is the text
// "HANG" is accepted and never answered.
class HttpServer {
 public:
  explicit HttpServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    fd_ = systest::listenOnLoopback(port_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
    for (int c : hanging_) close(c);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // How many requests for the path were answered.
  int requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_[path];
  }

 private:
  void serve() {
    while (!stop_) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Browsers open spare connections that never carry a request.
      if (req.size() < 5 || req.find(' ', 4) == std::string::npos) {
        close(c);
        continue;
      }
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      auto it = pages_.find(path);
      if (it != pages_.end() && it->second == "HANG") {
        hanging_.push_back(c);
        continue;
      }
      std::string body = it == pages_.end() ? "not found" : it->second;
      std::string head = std::string("HTTP/1.1 ") + (it == pages_.end() ? "404 Not Found" : "200 OK") +
                         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      std::string all = head + body;
      (void)sys::writeAll(c, all.data(), all.size());
      close(c);
      std::lock_guard<std::mutex> lock(mutex_);
      ++served_[path];
    }
  }
  std::map<std::string, std::string> pages_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> hanging_;
  std::mutex mutex_;
  std::map<std::string, int> served_;
};

}  // namespace gfxtest
