#pragma once
// A browser of the benchmark's own, driven over its DevTools pipe as the renderer drives its own, with
// every message it sends kept until the benchmark takes it. Closed, and killed if it lingers, when it
// goes: for the benchmarks that time pages in the renderer's browser with nothing of the renderer around.
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gfx/browser.h"
#include "gfx/devtools.h"

namespace bench {

class BenchBrowser {
 public:
  // Starts the browser with its profile in `profile`; `error` says why when it did not start.
  explicit BenchBrowser(const std::string& profile) {
    auto b = gfx::startBrowser(profile, {});
    if (!b) {
      error = b.error;
      return;
    }
    browser_ = std::move(*b);
    dev_.emplace(browser_->toBrowser, browser_->fromBrowser, [this](nlohmann::json&& m) {
      std::lock_guard lk(mu_);
      inbox_.push_back(std::move(m));
    }, nullptr);
    dev_->start();
  }
  ~BenchBrowser() {
    if (!dev_) return;
    dev_->send("Browser.close");
    browser_->process->waitFor(std::chrono::seconds(5));
    browser_->process->kill();
  }
  BenchBrowser(const BenchBrowser&) = delete;
  BenchBrowser& operator=(const BenchBrowser&) = delete;

  gfx::DevTools& dev() { return *dev_; }
  int pid() const { return browser_->process->pid(); }
  // The messages that came since the last take, oldest first.
  std::vector<nlohmann::json> take() {
    std::lock_guard lk(mu_);
    std::vector<nlohmann::json> got;
    got.swap(inbox_);
    return got;
  }

  std::string error;

 private:
  std::optional<gfx::Browser> browser_;
  std::mutex mu_;
  std::vector<nlohmann::json> inbox_;
  std::optional<gfx::DevTools> dev_;  // last: its reader stops before the inbox it fills goes
};

}  // namespace bench
