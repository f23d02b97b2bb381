#pragma once
// The browser's DevTools pipe: JSON messages ended by a NUL byte, commands on one descriptor and answers
// and events on another. Commands are written whole, from any thread; a reader thread parses every
// message and hands it on, so large picture messages never hold up the renderer's browser thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace gfx {

class DevTools {
 public:
  using OnMessage = std::function<void(nlohmann::json&&)>;
  // Takes ownership of both descriptors. onClosed runs on the reader thread once the browser's side ends.
  DevTools(int toBrowser, int fromBrowser, OnMessage onMessage, std::function<void()> onClosed);
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  // Every screencast picture is acknowledged by the reader the moment it is read, so the browser draws
  // the next one while this one waits for its turn and is decoded. Call before start().
  void acknowledgeFramesOnArrival() { ackFrames_ = true; }
  void start();
  // Writes one command and gives its id; 0 when the pipe is gone. Any thread.
  int send(const std::string& method, nlohmann::json params = nlohmann::json::object(),
           const std::string& session = {});
  // Closes our side; the reader ends when the browser's side closes.
  void closeCommands();
  void join();

 private:
  void readLoop();
  int to_, from_;
  OnMessage onMessage_;
  std::function<void()> onClosed_;
  std::thread reader_;
  bool ackFrames_ = false;
  std::mutex sendMu_;
  int nextId_ = 0;
  std::atomic<bool> broken_{false};
};

}  // namespace gfx
