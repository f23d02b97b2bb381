#pragma once
// The updater: asks the maker's release service whether a newer release exists, fetches and checks
// its package in the background, unpacks it into a folder of its own when the program closes (never
// while streaming or recording), and learns at the next start whether the switch to it took place.
//
//   Updater::configure (data folder, version, install allowed, log sink)   once at start-up
//   Updater::checkLastInstall ()                                           right after it
//   Updater::startCheck (autoDownload)   at most one check at a time, on its own thread
//   Updater::setOnAir / tick (now)       every frame: a fetch that waits for the show is retried each 60 s
//   Updater::downloadLatest ()           the operator asked for the offered release
//   Updater::install (relaunch, interactive)  re-checks the package and unpacks it into
//                                        <data>/versions/<version>; the "current" link moves to it at
//                                        the next start (switchAtStart, install.h)
//   Updater::status / releaseAnswer / revision / checkStarted   what the frame copies on a change
//
// Packages: the release's "url" is fetched into <data>/updates as a ".part" file, then its size, its
// SHA-512 and its detached signature ("signature": base64 of a signature made with the maker's release
// key over the release's statement (signedStatement) followed by the package, checked with the public
// key built into the program) are verified before it is put in place and recorded in pending.json.
// Nothing from a package is ever run: it is only unpacked, and only after the same three checks have
// passed once more.
//
// Only a release newer than the running version is fetched or installed: an answer that offers this
// version or an older one is held as "no update" (logged once per check), and a fetch of one is
// refused before anything is downloaded. No page asks for a named older version, so there is no way
// back through the release service; a rollback is the "previous" version kept beside the current.
//
// Test aids: TAVONEL_UPDATE_TEST_KEY names a PEM public key that is trusted in place of the built-in
// release key; TAVONEL_BASE_SERVICE is the release service's base address (net/service.h).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::net {
struct ServiceResult;
}

namespace tavonel::updates {

inline constexpr const char* kPlatformWord = "linux-x64";

// The order of two version texts: -1, 0 or 1.
struct ParsedVersion {
  int32_t major = 0, minor = 0, patch = 0;
  std::string prerelease;
};
ParsedVersion parseVersion(const std::string& text);
int compareVersions(const std::string& a, const std::string& b);
// A query value: letters, digits and * - . _ as they are, a space as "+", any other byte as %XX.
std::string formEncode(const std::string& text);
// The version with every character removed that is not an ASCII letter, digit, "-" or ".".
std::string safeVersion(const std::string& version);
// "Tavonel-Setup-<safe>.tar.gz", or "Tavonel-Update-<safe>.tar.gz" for a package of changed files.
std::string packageName(const std::string& version, bool patch);
// What a package's signature covers ahead of its bytes: "Tavonel <version> linux-x64\n", or for a
// package of changed files "Tavonel <version> linux-x64 from <version it applies to>\n".
std::string signedStatement(const std::string& version, const std::string& patchFrom);
// The statement of a release as the check answered it (a taken patch carries "from").
std::string signedStatement(const nlohmann::json& release);

enum class CheckOutcome { nothingNew, alreadyFetched, offer, fetch };

class Updater {
 public:
  struct Status {
    std::string state = "idle";
    std::string version;
    std::string notes;
    std::string error;
    std::string file;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int32_t percent = 0;
    bool updateRequired = false;
    bool installAllowed = false;
    std::string lastInstallFailure;
  };

  // How the release service is asked (the web-service client by default); tests hand in their own.
  using Ask = std::function<net::ServiceResult(const std::string& path)>;

  Updater();
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  void configure(const std::filesystem::path& dataFolder, const std::string& currentVersion, bool installAllowed,
                 std::function<void(const std::string&)> logSink, Ask ask = {});
  void checkLastInstall();

  void startCheck(bool autoDownload);
  bool checkStarted() const { return checking_.load(); }
  bool fetchRunning() const { return fetching_.load(); }
  uint32_t revision() const { return revision_.load(); }
  Status status() const;
  nlohmann::json releaseAnswer() const;
  void setOnAir(bool onAir) { onAir_.store(onAir); }
  void tick(double now);
  void downloadLatest();
  bool install(bool relaunch, bool interactive);
  bool installOnExit() const;
  // Whether the operator asked for the program to start again after an install (read at the exit).
  bool relaunchAsked() const { return relaunch_.load(); }
  void log(const std::string& text) const;

  const std::filesystem::path& updatesFolder() const { return updates_; }
  const std::filesystem::path& dataFolder() const { return data_; }

  // Steps of the check and the fetch, open for the tests.
  nlohmann::json preferPatch(nlohmann::json latest) const;
  std::string downloadedFileFor(const nlohmann::json& latest) const;
  void downloadOrWait(const nlohmann::json& release);
  void startDownload(const nlohmann::json& release);
  void runCheck(bool autoDownload);
  void runDownload(const nlohmann::json& release);
  // The package's path, or the reason in `reason`.
  std::optional<std::string> downloadAndVerify(const nlohmann::json& release, std::string& reason);

 private:
  void raise() { revision_.fetch_add(1); }
  void publishProgress(int64_t total, int64_t size);
  // Runs `work` on a thread of its own, counted while it runs, unless `busy` says one runs already.
  // When no thread can be had `busy` is cleared again (the next request may start one) and `failure`
  // goes to the log.
  void startWorker(std::atomic<bool>& busy, std::function<void()> work, const char* failure);

  mutable std::mutex lock_;
  Status status_;
  nlohmann::json answer_;
  nlohmann::json remembered_;
  nlohmann::json verified_;  // the release the package in `file` was checked against
  double retryAt_ = -1;
  double lastTick_ = 0;
  std::atomic<bool> checking_{false};
  std::atomic<bool> fetching_{false};
  std::atomic<bool> onAir_{false};
  std::atomic<bool> relaunch_{false};
  std::atomic<uint32_t> revision_{0};
  std::atomic<int> threads_{0};
  std::atomic<bool> abort_{false};  // the updater goes away: a fetch under way ends
  std::filesystem::path data_, updates_;
  std::string current_;
  bool installAllowed_ = false;
  std::function<void(const std::string&)> sink_;
  Ask ask_;
};

}  // namespace tavonel::updates
