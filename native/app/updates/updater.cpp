// The updater's state, the release check and the fetch of a package.
#include "app/updates/updater.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/net/download.h"
#include "app/net/service.h"
#include "app/shell/json_read.h"
#include "app/updates/files.h"
#include "app/updates/texts.h"
#include "app/updates/verify.h"
#include "sys/clock.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel::updates {

namespace {

// In the same unit as the `now` handed to `tick`, since downloadOrWait adds it to the last tick's
// time.
constexpr double kRetrySeconds = 60;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Gives 0 for a size that is missing, not a number or too large for int64_t, so callers can treat
// anything not above 0 as "no size". A negative integer comes back as it is and fails the same
// test.
int64_t sizeOf(const json& release) {
  if (!release.is_object()) return 0;
  const auto it = release.find("size");
  if (it == release.end() || !it->is_number()) return 0;
  if (it->is_number_float()) {
    // The limit of 9e18 lies below INT64_MAX (about 9.22e18), so the cast cannot overflow. NaN
    // fails both comparisons and gives 0; 1500.7 becomes 1500.
    const double d = it->get<double>();
    return d > 0 && d < 9e18 ? static_cast<int64_t>(d) : 0;
  }
  if (it->is_number_unsigned()) {
    const auto u = it->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
  }
  return it->get<int64_t>();
}

// Counts a detached thread for as long as it runs, so the updater waits for it before it goes.
struct Running {
  std::atomic<int>& n;
  // Only binds the counter. The count was already raised by startWorker before the thread existed;
  // the destructor takes it back even if the work throws.
  explicit Running(std::atomic<int>& count) : n(count) {}
  ~Running() { n.fetch_sub(1); }
};

}  // namespace

Updater::Updater() = default;

// Waits until the count of running threads is 0, because they use this object through `this`. A
// check that starts a fetch raises the count before its own thread lowers it, so the count cannot
// touch 0 between the two.
Updater::~Updater() {
  abort_.store(true);
  while (threads_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void Updater::configure(const fs::path& dataFolder, const std::string& currentVersion, bool installAllowed,
                        std::function<void(const std::string&)> logSink, Ask ask) {
  std::lock_guard<std::mutex> g(lock_);
  data_ = dataFolder;
  updates_ = dataFolder / "updates";
  current_ = currentVersion;
  installAllowed_ = installAllowed;
  status_.installAllowed = installAllowed;
  sink_ = std::move(logSink);
  // An empty `ask` falls back to a plain GET through the web-service client, so runCheck can call
  // ask_ without testing it.
  ask_ = ask ? std::move(ask) : Ask([](const std::string& path) {
    return net::ServiceApiClient{}.request("GET", path, std::nullopt, false);
  });
}

// Takes no lock, which lets runDownload call it while holding lock_. The sink therefore runs under
// that lock at times and must not call `status` or `releaseAnswer`, since the mutex is not
// recursive.
void Updater::log(const std::string& text) const {
  if (sink_) sink_("[update] " + text);
}

Updater::Status Updater::status() const {
  std::lock_guard<std::mutex> g(lock_);
  return status_;
}

json Updater::releaseAnswer() const {
  std::lock_guard<std::mutex> g(lock_);
  return answer_;
}

// On success `busy` stays set when this returns; the work itself has to clear it as its last step,
// as runCheck and runDownload do.
void Updater::startWorker(std::atomic<bool>& busy, std::function<void()> work, const char* failure) {
  // Testing and claiming the flag is one atomic step, so of two simultaneous requests only one
  // gets a thread and the other is dropped.
  if (busy.exchange(true)) return;
  // Counted here and not inside the thread, so the destructor cannot see 0 while a new thread has
  // yet to run its first line.
  threads_.fetch_add(1);
  try {
    std::thread([this, work = std::move(work)] {
      Running r(threads_);
      work();
    }).detach();
  } catch (const std::exception&) {
    threads_.fetch_sub(1);
    busy.store(false);  // no thread: the next request may start one
    log(failure);
  }
}

void Updater::startCheck(bool autoDownload) {
  startWorker(checking_, [this, autoDownload] { runCheck(autoDownload); }, "the release check could not be started");
}

// Swaps the full package's address, checksum, size and signature for those of the patch when the
// patch applies to exactly the running version. Running 1.4.0, a patch with "from" 1.4.0 is taken,
// while one from 1.3.0 leaves the release as it came. Version and notes stay those of the release.
json Updater::preferPatch(json latest) const {
  if (!latest.is_object()) return latest;
  const auto it = latest.find("patch");
  if (it == latest.end() || !it->is_object()) return latest;
  const json& patch = *it;
  const bool takes = jsonStr(patch, "from") == current_ && !jsonStr(patch, "url").empty() &&
                     !jsonStr(patch, "sha512").empty() && sizeOf(patch) > 0;
  std::error_code ec;
  // A "patch-failed-<version>" entry in the updates folder rules the patch out for that release,
  // so the full package is used instead.
  if (!takes || fs::exists(updates_ / ("patch-failed-" + safeVersion(jsonStr(latest, "version"))), ec)) return latest;
  // The changes go into a copy because `patch` refers into `latest`, and "patch" itself is
  // overwritten with `true` below.
  json taken = latest;
  taken["url"] = patch["url"];
  taken["sha512"] = patch["sha512"];
  taken["size"] = patch["size"];
  // A package of changed files carries its own signature; the full package's never stands for it.
  if (patch.contains("signature")) taken["signature"] = patch["signature"];
  else taken.erase("signature");
  taken["patch"] = true;
  taken["from"] = patch["from"];  // the base its signature names
  return taken;
}

// Finds the package recorded in pending.json if it belongs to this very release. Version and
// checksum must both match, so a recorded full package does not stand in for a patch of the same
// version. The contents are not checked here; runCheck does that.
std::string Updater::downloadedFileFor(const json& latest) const {
  const json pending = readJsonFile(updates_ / "pending.json");
  if (!pending.is_object()) return "";
  if (jsonStr(pending, "version") != jsonStr(latest, "version") || jsonStr(pending, "sha512") != jsonStr(latest, "sha512"))
    return "";
  const std::string file = jsonStr(pending, "file");
  // The path comes from a file on disk, so it counts only if it lies inside the updates folder.
  if (!insideFolder(updates_, file)) return "";
  std::error_code ec;
  // symlink_status does not follow links: a link lying where the package should be is not a
  // regular file and is passed over, as is a missing file.
  return fs::is_regular_file(fs::symlink_status(file, ec)) ? file : "";
}

// Runs on the check's thread: asks the service, narrows the answer, re-checks a package already on
// disk, then decides and publishes under one lock. The slow steps, the request and the hashing,
// stay outside that lock.
void Updater::runCheck(bool autoDownload) {
  const std::string query = "version=" + formEncode(current_) + "&platform=" + kPlatformWord + "&channel=stable";
  const net::ServiceResult reply = ask_("/updates?" + query);
  // A failed request becomes an answer of its own with "ok" false and a code, so the steps below
  // and the readers of releaseAnswer handle one shape only.
  json answer = reply.ok ? reply.json : json{{"ok", false}, {"code", reply.code.empty() ? "E_NETWORK" : reply.code}};
  if (answer.is_object() && answer.contains("latest") && answer["latest"].is_object()) {
    answer["latest"] = preferPatch(answer["latest"]);
    // The service's word is not enough: a release that is not newer than this one is no update, so it
    // is neither offered nor fetched, and the texts built from the answer say so.
    const std::string offered = jsonStr(answer["latest"], "version");
    if (jsonIsTrue(answer, "update_available") && compareVersions(offered, current_) <= 0) {
      log("the release service offers " + (offered.empty() ? std::string("no version") : "Tavonel " + offered) +
          ", which is not newer than this version (" + current_ + "); it is not fetched");
      answer["update_available"] = false;
    }
  }
  // Read after preferPatch has done its work, so the size, checksum and signature used from here
  // on are those of the package that would really be fetched.
  const json latest = latestRelease(answer);
  // A package on disk counts only once it passes its checks again; hashing it happens before the
  // lock is taken, so the frame never waits for it.
  std::string fetched = latest.is_null() ? std::string() : downloadedFileFor(latest);
  if (!fetched.empty()) {
    std::string why;
    std::error_code ec;
    const auto size = fs::file_size(fetched, ec);
    const auto digest = ec ? std::nullopt : sha512OfFile(fetched);
    // `ec` is tested first because `size` means nothing when it is set. A package that fails any
    // check is only forgotten, not reported: the outcome then falls through to an offer or a new
    // fetch.
    if (ec || static_cast<int64_t>(size) != sizeOf(latest) || !digest ||
        !sha512Matches(*digest, jsonStr(latest, "sha512")) ||
        !verifySignature(fetched, jsonStr(latest, "signature"), signedStatement(latest), why))
      fetched.clear();
  }
  CheckOutcome outcome = CheckOutcome::nothingNew;
  bool fetchWasRunning = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    answer_ = answer;
    const bool alreadyFetched = !latest.is_null() && !fetched.empty();
    // The order of the tests matters. A failed answer or one without an update ends first; a
    // package already fetched comes before the question whether installing is allowed; a release
    // without an address can only be offered.
    if (!jsonIsTrue(answer, "ok") || !jsonIsTrue(answer, "update_available") || latest.is_null()) outcome = CheckOutcome::nothingNew;
    else if ((status_.state == "ready" && status_.version == jsonStr(latest, "version")) || alreadyFetched)
      outcome = CheckOutcome::alreadyFetched;
    else if (!installAllowed_ || jsonStr(latest, "url").empty()) outcome = CheckOutcome::offer;
    else outcome = autoDownload ? CheckOutcome::fetch : CheckOutcome::offer;

    // Read under lock_, where runDownload also clears it, so this sees either a fetch still
    // running or its final state already in status_.
    fetchWasRunning = fetching_.load();
    if (outcome != CheckOutcome::nothingNew) {
      status_.version = jsonStr(latest, "version");
      status_.notes = jsonStr(latest, "notes");
      status_.updateRequired = isUpdateRequired(answer, current_);
    }
    switch (outcome) {
      case CheckOutcome::alreadyFetched:
        // A state of "ready" keeps its file and verified_ as they are; only a package found again
        // on disk, say after a restart, is filled in here.
        if (status_.state != "ready" && !fetched.empty()) {
          status_.state = "ready";
          status_.file = fetched;
          status_.percent = 100;
          verified_ = latest;
        }
        break;
      case CheckOutcome::offer:
        if (!fetchWasRunning) status_.state = "available";
        break;
      case CheckOutcome::fetch:
        break;
      case CheckOutcome::nothingNew:
        // A failed or empty check does not disturb a running fetch or a package that is ready. Any
        // other state returns to "idle", including "waiting", which also ends the retries in
        // `tick`.
        if (!fetchWasRunning && status_.state != "ready") {
          status_.state = "idle";
          status_.version.clear();
          status_.updateRequired = false;
        }
        break;
    }
    raise();
  }
  // Called after the lock is released, because downloadOrWait may take it itself.
  if (outcome == CheckOutcome::fetch && !fetchWasRunning) downloadOrWait(latest);
  // Cleared last, so a second check cannot start before this one has handed over its fetch.
  checking_.store(false);
}

// While on air the release is put aside and a retry is set; otherwise the fetch starts at once.
// With the last tick at 100 the retry falls at 160; if the show still runs then, `tick` has stored
// 160 and the next retry is at 220.
void Updater::downloadOrWait(const json& release) {
  if (onAir_.load()) {
    std::lock_guard<std::mutex> g(lock_);
    status_.state = "waiting";
    status_.version = jsonStr(release, "version");
    remembered_ = release;
    retryAt_ = lastTick_ + kRetrySeconds;
    raise();
    return;
  }
  startDownload(release);
}

// Does nothing unless a release is waiting and its time has come. The release is copied out so
// that downloadOrWait, which locks again, runs without the lock.
void Updater::tick(double now) {
  json copy;
  {
    std::lock_guard<std::mutex> g(lock_);
    lastTick_ = now;
    if (status_.state != "waiting" || retryAt_ < 0 || now < retryAt_ || remembered_.is_null()) return;
    copy = remembered_;
    // Disarms the retry. The state stays "waiting" until the fetch's thread changes it, and
    // without this the next frames would ask for the same download again.
    retryAt_ = -1;
  }
  downloadOrWait(copy);
}

// Goes directly to startDownload, so the on-air wait does not apply to a download the operator
// asks for.
void Updater::downloadLatest() {
  json latest;
  {
    std::lock_guard<std::mutex> g(lock_);
    latest = latestRelease(answer_);
  }
  if (!latest.is_null()) startDownload(latest);
}

void Updater::startDownload(const json& release) {
  // The release is captured by value, since the caller's copy may be gone before the thread reads
  // it.
  startWorker(fetching_, [this, release] { runDownload(release); }, "the download could not be started");
}

void Updater::runDownload(const json& release) {
  std::string reason;
  std::optional<std::string> file;
  // An exception leaving a thread would end the program, so it is turned into a reason and shown
  // as the "error" state.
  try {
    file = downloadAndVerify(release, reason);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  std::lock_guard<std::mutex> g(lock_);
  if (file) {
    status_.state = "ready";
    status_.file = *file;
    status_.percent = 100;
    // Kept together with status_.file: it is the release whose size, checksum and signature that
    // file has just passed.
    verified_ = release;
  } else {
    log("download failed: " + reason);
    status_.state = "error";
    status_.error = reason;
  }
  raise();
  // Cleared while lock_ is still held, so runCheck cannot find the flag down and the final state
  // not yet set.
  fetching_.store(false);
}

void Updater::publishProgress(int64_t total, int64_t size) {
  std::lock_guard<std::mutex> g(lock_);
  status_.bytesDone = total;
  // Whole percent, rounded down: 50 of 200 bytes gives 25, and 199 of 200 gives 99.
  status_.percent = size > 0 ? static_cast<int32_t>(total * 100 / size) : 0;
  raise();
}

// Refuses unusable releases first, then streams the package to a ".part" file while hashing it,
// verifies it and only then gives it its final name. The early refusals return before the state
// changes or a file is made; later failures go through `fail`, which removes the partial file.
std::optional<std::string> Updater::downloadAndVerify(const json& release, std::string& reason) {
  const std::string url = jsonStr(release, "url"), version = jsonStr(release, "version"),
                    expected = jsonStr(release, "sha512"), signature = jsonStr(release, "signature");
  const int64_t size = sizeOf(release);
  if (!usableFolderName(safeVersion(version))) {
    reason = "the release has no version to install under";
    return std::nullopt;
  }
  // Checked again here because downloadLatest and startDownload reach this point without passing
  // through runCheck's comparison.
  if (compareVersions(version, current_) <= 0) {
    reason = "Tavonel " + version + " is not newer than this version (" + current_ + ")";
    return std::nullopt;
  }
  if (!isHttpsOrLocalUrl(url)) {
    reason = "the download link is not HTTPS";
    return std::nullopt;
  }
  if (size <= 0 || expected.empty()) {
    reason = "the release has no size or checksum to verify against";
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(updates_, ec);
  const bool isPatch = jsonIsTrue(release, "patch");
  const fs::path target = updates_ / packageName(version, isPatch);
  // Kept in the same folder as the target, so the closing rename is a change of name within one
  // folder and no copy of unchecked bytes bears the final name.
  const fs::path partial = target.string() + ".part";
  {
    std::lock_guard<std::mutex> g(lock_);
    status_.state = "downloading";
    status_.version = version;
    status_.bytesDone = 0;
    status_.bytesTotal = size;
    status_.percent = 0;
    status_.error.clear();
    raise();
  }
  auto fail = [&](std::string why) -> std::optional<std::string> {
    std::error_code ignored;
    fs::remove(partial, ignored);
    reason = std::move(why);
    return std::nullopt;
  };

  Sha512 hash;
  std::ofstream out;
  int64_t total = 0;
  std::string sinkFailure;
  auto lastPublished = sys::realClock().now();
  net::DownloadRequest request;
  request.url = url;
  request.headers = {{"Cache-Control", "no-store"}};
  request.connectMs = 15000;
  request.receiveMs = 60000;
  request.abort = &abort_;
  // Every hop of a redirect keeps to the same rule as the release's own address.
  request.allowed = [](const std::string& address) { return isHttpsOrLocalUrl(address); };
  // Returning false stops the download, and each such return sets sinkFailure first, which becomes
  // the reason in the Stopped case below.
  request.sink = [&](const char* data, size_t n) {
    if (!out.is_open()) {
      // Opened with the first block; truncating drops whatever an interrupted earlier fetch left
      // under this name.
      out.open(partial, std::ios::binary | std::ios::trunc);
      if (!out) {
        sinkFailure = "the file could not be written";
        return false;
      }
    }
    total += static_cast<int64_t>(n);
    // Tested before writing, so the file never grows past the promised size. With 1000 bytes
    // promised and 900 received, a block of 200 makes 1100 and ends the download.
    if (total > size) {
      sinkFailure = "the download is larger than the release says";
      return false;
    }
    hash.add(data, n);
    out.write(data, static_cast<std::streamsize>(n));
    if (!out) {
      sinkFailure = "the disk is full or the file could not be written";
      return false;
    }
    const auto now = sys::realClock().now();
    if (now - lastPublished > kProgressEvery) {
      lastPublished = now;
      publishProgress(total, size);
    }
    return true;
  };
  const net::DownloadResult got = net::download(request);
  // Closing flushes the last buffered bytes before the file is read back. If that fails, the
  // stream's fail bit is set and caught below.
  if (out.is_open()) out.close();
  switch (got.end) {
    case net::DownloadEnd::Done:
      break;
    case net::DownloadEnd::NotAllowed:
    case net::DownloadEnd::RedirectRefused:
      return fail("the download link is not HTTPS");
    case net::DownloadEnd::NoAnswer:
      return fail(net::unreachableReason(got.errorNumber));
    case net::DownloadEnd::Stopped:
      return fail(sinkFailure);
    case net::DownloadEnd::BodyFailed:
    case net::DownloadEnd::Aborted:
      // A status other than 200 explains more than a broken-off body, so it is named first.
      if (got.status != 200) return fail("the server answered " + std::to_string(got.status));
      return fail("the download stopped");
  }
  if (got.status != 200) return fail("the server answered " + std::to_string(got.status));
  // The size was required to be above 0, so an empty file goes on to fail the size check with
  // "size is 0 bytes".
  if (!out.is_open() && total == 0) {
    // An empty body still leaves a (short) file to judge.
    std::ofstream empty(partial, std::ios::binary | std::ios::trunc);
    if (!empty) return fail("the file could not be written");
  }
  if (out.fail()) return fail("the disk is full or the file could not be written");
  {
    std::lock_guard<std::mutex> g(lock_);
    status_.state = "verifying";
    status_.bytesDone = total;
    status_.percent = 100;
    raise();
  }
  if (total != size) return fail("size is " + std::to_string(total) + " bytes, the release says " + std::to_string(size));
  // `ok` comes first: without a working context `finish` returns a digest that was never computed.
  if (!hash.ok() || !sha512Matches(hash.finish(), expected)) return fail("SHA-512 does not match the release");
  std::string why;
  if (!verifySignature(partial.string(), signature, signedStatement(release), why))
    return fail("the package failed its signature check (" + why + ")");
  // The file on disk is what will be unpacked: it is checked once more, as it lies there, before it
  // counts as ready.
  if (const auto again = sha512OfFile(partial.string());
      !again || fs::file_size(partial, ec) != static_cast<uintmax_t>(size) || !sha512Matches(*again, expected))
    return fail("SHA-512 does not match the release");
  fs::rename(partial, target, ec);
  if (ec) return fail("the file could not be moved into place");
  // Written after the rename, so the record names a package already in place. downloadedFileFor
  // reads it at later checks and compares the version and checksum stored here.
  writePending(updates_ / "pending.json", target.string(), isPatch, expected, version);
  log("Tavonel " + version + (isPatch ? " update (changed files only)" : "") + " downloaded and verified (" +
      std::to_string(total) + " bytes).");
  return target.string();
}

}  // namespace tavonel::updates
