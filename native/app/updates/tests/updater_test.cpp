// The updater against a fake release service and package host on 127.0.0.1: the check's outcomes, a
// fetch that verifies and is recorded, the wait while on air, and every bad package ending in "error"
// with its reason, no partial file and nothing unpacked.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/net/service.h"
#include "app/net/tests/local_server.h"
#include "app/updates/files.h"
#include "app/updates/tests/fake_release.h"
#include "app/updates/texts.h"
#include "app/updates/updater.h"
#include "sys/tests/loopback.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel::updates {
namespace {

using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

// Runs the real Updater against a release service played by a lambda and a package host on the
// loopback address. A test builds an answer, calls configure() and startCheck(), waits with
// settled(), and then compares the status, the log, the requests the host saw and the files under
// the data folder. That folder outlives an Updater, so a second one configured on it acts as the
// program's next run. Check and download go on in the background, which is why results are polled
// for with a time limit.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  // The steady clock keeps the limit right even if the system time is set during the test.
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, so that a condition met during the final sleep still counts.
  return done();
}

// Gives each test its own temporary folder and a signed package; `lines` and `asked` collect the
// updater's log and the paths it asked the service for.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops here when no key could be made; otherwise the tests would fail later with signature
    // errors that hide the cause.
    ASSERT_FALSE(test::testKey().publicKey.empty()) << "openssl could not make the test key";
    // Has to be set before an Updater verifies a package, since the test packages are signed with
    // this key and not the release key.
    setenv("TAVONEL_UPDATE_TEST_KEY", test::testKey().publicKey.c_str(), 1);
    fs::create_directories(dir / "data");
    package = test::makePackage(dir, {{"bin/tavonel", "new program"}, {"assets/whats-new.json", "{}"}});
    ASSERT_FALSE(package.signature.empty());
  }

  // An updater that asks `answer` of the release service, with its log in `lines`.
  void configure(Updater& u, std::function<json(const std::string&)> answer, bool allowed = true,
                 const std::string& version = "3.0.2") {
    u.configure(dir / "data", version, allowed, [this](const std::string& l) { lines += l + "\n"; },
                [this, answer](const std::string& path) {
                  // Runs in the background with the check, so a test should read `asked` only once
                  // settled() has returned.
                  asked.push_back(path);
                  net::ServiceResult r;
                  const json a = answer(path);
                  // A null answer plays the unreachable service, which lets a test switch between
                  // online and offline by changing one variable.
                  if (a.is_null()) return net::serviceFailure("E_NETWORK");
                  r.ok = true;
                  r.json = a;
                  return r;
                });
  }
  // The state alone is not enough: it can still be "idle" just after startCheck(), or between the
  // check and the fetch. Both running flags have to be clear as well. "waiting", "available" and
  // "error" count as settled.
  bool settled(const Updater& u) {
    return waitFor([&] {
      const std::string s = u.status().state;
      return !u.checkStarted() && !u.fetchRunning() && s != "downloading" && s != "verifying";
    });
  }
  // Looks for traces of a package that was not accepted: a partial download (.part) or the
  // "versions" folder that unpacking would create.
  bool leftovers() {
    for (const auto& e : fs::recursive_directory_iterator(dir / "data"))
      if (e.path().extension() == ".part" || e.path().filename() == "versions") return true;
    return false;
  }

  systest::TempFolder folder{"tavonel-updater"};
  fs::path dir = folder.path;
  test::Package package;
  std::string lines;
  std::vector<std::string> asked;
};

TEST_F(UpdaterTest, ANewerReleaseIsFetchedVerifiedAndRecorded) {
  LocalServer host([this](const Seen& s) {
    if (s.target == "/pkg") return Answer{200, package.bytes};
    return Answer{404, ""};
  });
  Updater u;
  const json answer = test::releaseAnswer("3.1.0", host.base() + "/pkg", package);
  configure(u, [&](const std::string&) { return answer; });
  u.startCheck(true);
  ASSERT_TRUE(settled(u));
  const Updater::Status s = u.status();
  ASSERT_EQ(s.state, "ready") << s.error << lines;
  EXPECT_EQ(s.version, "3.1.0");
  EXPECT_EQ(s.percent, 100);
  EXPECT_EQ(s.notes, "# New\n- Faster start.");
  const fs::path file = dir / "data" / "updates" / "Tavonel-Setup-3.1.0.tar.gz";
  EXPECT_EQ(s.file, file.string());
  EXPECT_EQ(systest::readFile(file), package.bytes);
  // The record that lets the next run find the package. The keys stand in alphabetical order
  // because the json library sorts them, so the text can be compared whole.
  EXPECT_EQ(systest::readFile(dir / "data" / "updates" / "pending.json"),
            "{\"file\":\"" + file.string() + "\",\"patch\":false,\"sha512\":\"" + package.sha512Hex +
                "\",\"version\":\"3.1.0\"}");
  ASSERT_EQ(asked.size(), 1u);
  // The version, platform and channel travel in the query; one entry means the service was asked
  // once.
  EXPECT_EQ(asked[0], "/updates?version=3.0.2&platform=linux-x64&channel=stable");
  ASSERT_EQ(host.seen().size(), 1u);
  EXPECT_NE(host.seen()[0].head.find("\r\nCache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(lines.find("[update] Tavonel 3.1.0 downloaded and verified (" + std::to_string(package.bytes.size()) +
                       " bytes)."),
            std::string::npos);

  // The next run finds it on disk, checked again, and fetches nothing.
  Updater again;
  configure(again, [&](const std::string&) { return answer; });
  again.startCheck(true);
  ASSERT_TRUE(settled(again));
  EXPECT_EQ(again.status().state, "ready");
  EXPECT_EQ(again.status().file, file.string());
  // Still the one request from the first run: the package was taken from disk.
  EXPECT_EQ(host.seen().size(), 1u);
  // ... unless the file changed since: then it is fetched once more.
  std::string tampered = package.bytes;
  // One bit changed and the length kept, so only hashing the file again can reveal it.
  tampered[tampered.size() / 2] ^= 1;
  std::ofstream(file, std::ios::binary) << tampered;
  Updater third;
  configure(third, [&](const std::string&) { return answer; });
  third.startCheck(true);
  ASSERT_TRUE(settled(third));
  EXPECT_EQ(third.status().state, "ready");
  // The second request proves that the changed file was refused, and the next line that it was
  // replaced.
  EXPECT_EQ(host.seen().size(), 2u);
  EXPECT_EQ(systest::readFile(file), package.bytes);
}

// A package host that sends its body in small pieces over about two seconds, so progress is published
// several times.
class DribblingHost {
 public:
  explicit DribblingHost(std::string body) : body_(std::move(body)) {
    // Listening starts before the thread does, so url() has its port at once and an early
    // connection waits in the queue until it is accepted.
    fd_ = systest::listenOnLoopback(port_, 4);
    thread_ = std::thread([this] {
      // Serves a single connection and then ends; a second fetch would get no answer.
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      // The full length is announced up front, so the slow body still counts as one complete
      // download. MSG_NOSIGNAL keeps a client that hangs up early from ending the test process
      // with SIGPIPE.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
      (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      // For 400000 bytes a piece is 10001, which gives 40 pieces 50 ms apart, about 2 s. The + 1
      // keeps the step above zero for a short body, where the loop would otherwise never advance.
      const size_t piece = body_.size() / 40 + 1;
      for (size_t at = 0; at < body_.size(); at += piece) {
        (void)::send(c, body_.data() + at, std::min(piece, body_.size() - at), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::close(c);
    });
  }
  // The shutdown wakes a thread still blocked in accept() when no client ever came; without it
  // join() would wait forever.
  ~DribblingHost() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pkg"; }

 private:
  std::string body_;
  int fd_ = -1, port_ = 0;
  std::thread thread_;
};

TEST_F(UpdaterTest, ProgressIsPublishedNoMoreOftenThanEveryQuarterSecond) {
  std::string big(400000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  test::Package p{big, test::sha512Hex(big), test::sign(big, test::testKey().privateKey)};
  DribblingHost host(big);
  Updater u;
  configure(u, [&](const std::string&) { return test::releaseAnswer("3.1.0", host.url(), p); });
  u.startCheck(true);
  std::vector<std::chrono::steady_clock::time_point> published;
  int64_t last = -1;
  // Polls every 10 ms and notes the time whenever bytesDone has changed, which is how a
  // publication is seen from outside.
  ASSERT_TRUE(waitFor([&] {
    const Updater::Status s = u.status();
    if (s.state == "downloading" && s.bytesDone != last && s.bytesDone > 0) {
      last = s.bytesDone;
      published.push_back(std::chrono::steady_clock::now());
    }
    return s.state == "ready" || s.state == "error";
  }));
  ASSERT_EQ(u.status().state, "ready") << u.status().error;
  // With fewer than two entries the loop below would compare nothing and pass. About 2 s of
  // sending at one publication per 250 ms leaves ample room for three.
  ASSERT_GE(published.size(), 3u);
  // Seen here a little after each publication, so two in a row are at least about 250 ms apart.
  for (size_t i = 1; i < published.size(); ++i)
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(published[i] - published[i - 1]).count(), 200);
}

TEST_F(UpdaterTest, WhileOnAirTheFetchWaitsAndIsRetriedEveryMinute) {
  LocalServer host([this](const Seen&) { return Answer{200, package.bytes}; });
  Updater u;
  configure(u, [&](const std::string&) { return test::releaseAnswer("3.1.0", host.base() + "/pkg", package); });
  // On air has to be set before the check, or the fetch would start at once.
  u.setOnAir(true);
  // Sets the updater's clock, so the retry falls due at 100 + 60 = 160.
  u.tick(100);
  u.startCheck(true);
  ASSERT_TRUE(settled(u));
  EXPECT_EQ(u.status().state, "waiting");
  EXPECT_EQ(u.status().version, "3.1.0");
  EXPECT_EQ(updateStatusLine(u.status()).first,
            "Tavonel 3.1.0 will download when streaming and recording have stopped.");
  u.tick(159);
  EXPECT_EQ(u.status().state, "waiting");
  // The state stays "waiting" across the retry, so the growing revision is the only sign that it
  // took place.
  const uint32_t before = u.revision();
  u.tick(160);  // due, still on air: waits another minute
  EXPECT_GT(u.revision(), before);
  EXPECT_EQ(u.status().state, "waiting");
  u.setOnAir(false);
  // Going off air does not start the fetch by itself; it begins at the next due time, 160 + 60 =
  // 220.
  u.tick(219);
  EXPECT_EQ(u.status().state, "waiting");
  // Not one request went out during the wait, so the show's bandwidth was left alone.
  EXPECT_TRUE(host.seen().empty());
  u.tick(220);
  ASSERT_TRUE(settled(u));
  EXPECT_EQ(u.status().state, "ready");
  EXPECT_EQ(host.seen().size(), 1u);
}

TEST_F(UpdaterTest, BadPackagesEndInErrorWithTheirReason) {
  std::string tampered = package.bytes;
  // The length stays the same, so this case gets past the size check and fails at the checksum.
  tampered[tampered.size() / 3] ^= 0x20;
  // A well-formed signature over the right bytes, but made with a key the updater does not accept.
  const std::string otherSignature = test::sign(package.bytes, test::testKey().otherPrivateKey);
  // Signed by the release key, but for another version, or over the bytes alone.
  const std::string asAnother = test::signRelease("3.2.0", "", package.bytes, test::testKey().privateKey);
  LocalServer host([&](const Seen& s) {
    if (s.target == "/tampered") return Answer{200, tampered};
    if (s.target == "/short") return Answer{200, package.bytes.substr(0, package.bytes.size() - 5)};
    if (s.target == "/long") return Answer{200, package.bytes + "extra"};
    // The address rule holds for redirects too: the first request goes to a permitted local
    // address, and its target is plain HTTP to another host.
    if (s.target == "/away") return Answer{302, "", {"Location: http://192.0.2.7/pkg"}};
    if (s.target == "/near") return Answer{302, "", {"Location: /pkg"}};
    if (s.target == "/pkg") return Answer{200, package.bytes};
    return Answer{404, "gone"};
  });
  // `change` edits the release after it was built and signed, so each row breaks one thing.
  // `requested` tells whether the host may be contacted: a bad link or a missing size or checksum
  // is refused before a request goes out, while the other faults show only in the response.
  struct Case {
    std::string path;
    std::function<void(json&)> change;
    std::string reason;
    bool requested;
  } cases[] = {
      {"/tampered", {}, "SHA-512 does not match the release", true},
      {"/pkg", [](json& l) { l.erase("signature"); }, "the package failed its signature check (signature missing)", true},
      {"/pkg", [&](json& l) { l["signature"] = otherSignature; },
       "the package failed its signature check (signature HashMismatch)", true},
      {"/pkg", [&](json& l) { l["signature"] = asAnother; },
       "the package failed its signature check (signature HashMismatch)", true},
      {"/pkg", [&](json& l) { l["signature"] = package.signature; },
       "the package failed its signature check (signature HashMismatch)", true},
      {"/short", {}, "size is " + std::to_string(package.bytes.size() - 5) + " bytes, the release says " +
                         std::to_string(package.bytes.size()), true},
      {"/long", {}, "the download is larger than the release says", true},
      {"/missing", {}, "the server answered 404", true},
      {"/away", {}, "the download link is not HTTPS", true},
      {"/pkg", [](json& l) { l["url"] = "http://updates.example.com/pkg"; }, "the download link is not HTTPS", false},
      {"/pkg", [](json& l) { l.erase("size"); }, "the release has no size or checksum to verify against", false},
      {"/pkg", [](json& l) { l["sha512"] = ""; }, "the release has no size or checksum to verify against", false},
  };
  for (const Case& c : cases) {
    // The host is shared by all rows, so a request is recognised by the count rising within the
    // row.
    const size_t before = host.seen().size();
    json answer = test::releaseAnswer("3.1.0", host.base() + c.path, package);
    // Rows without an edit hold an empty function, and calling that would throw.
    if (c.change) c.change(answer["latest"]);
    Updater u;
    lines.clear();
    configure(u, [&](const std::string&) { return answer; });
    u.startCheck(true);
    ASSERT_TRUE(settled(u)) << c.reason;
    EXPECT_EQ(u.status().state, "error") << c.reason;
    EXPECT_EQ(u.status().error, c.reason);
    EXPECT_NE(lines.find("[update] download failed: " + c.reason), std::string::npos) << lines;
    EXPECT_EQ(host.seen().size() > before, c.requested) << c.reason;
    EXPECT_FALSE(leftovers()) << c.reason;
    // No record is written for a refused package, so the next run cannot take it for a verified
    // one.
    EXPECT_FALSE(fs::exists(dir / "data" / "updates" / "pending.json")) << c.reason;
    // install() has to refuse in the "error" state as well.
    EXPECT_FALSE(u.install(false, false));
  }
  // A redirect to the same local host is followed.
  Updater u;
  configure(u, [&](const std::string&) { return test::releaseAnswer("3.1.0", host.base() + "/near", package); });
  u.startCheck(true);
  ASSERT_TRUE(settled(u));
  EXPECT_EQ(u.status().state, "ready") << u.status().error;
}

TEST_F(UpdaterTest, TheCheckDecidesByTheAnswerAndTheState) {
  LocalServer host([this](const Seen&) { return Answer{200, package.bytes}; });
  const json newer = test::releaseAnswer("3.1.0", host.base() + "/pkg", package);
  json answer;
  Updater u;
  configure(u, [&](const std::string&) { return answer; });
  // Runs one check to its end and returns the state it leaves. The same Updater is used
  // throughout, so each result also depends on the checks before it.
  auto check = [&](bool autoDownload = true) {
    u.startCheck(autoDownload);
    EXPECT_TRUE(settled(u));
    return u.status();
  };
  // Four answers that offer nothing: no update, "ok" as a string instead of a boolean, no
  // `latest`, and an array where an object belongs.
  for (const json& nothing : {json{{"ok", true}, {"update_available", false}, {"latest", newer["latest"]}},
                              json{{"ok", "true"}, {"update_available", true}, {"latest", newer["latest"]}},
                              json{{"ok", true}, {"update_available", true}}, json::array()}) {
    answer = nothing;
    const Updater::Status s = check();
    EXPECT_EQ(s.state, "idle") << nothing.dump();
    EXPECT_EQ(s.version, "");
  }
  answer = newer;
  // Without automatic download the check stops at the offer.
  EXPECT_EQ(check(false).state, "available");
  answer = nullptr;  // the service cannot be reached
  // A failed check takes back the earlier "available", since the offer can no longer be confirmed.
  EXPECT_EQ(check().state, "idle");
  // The failure is kept in the form of an answer, so the text functions can read it like a real
  // one.
  EXPECT_EQ(u.releaseAnswer(), (json{{"code", "E_NETWORK"}, {"ok", false}}));
  answer = newer;
  EXPECT_EQ(check().state, "ready");
  // Ready stays ready whatever a later answer says.
  answer = json{{"ok", true}, {"update_available", false}};
  EXPECT_EQ(check().state, "ready");
  answer = nullptr;
  // An unreachable service must not cost the user a package that is already verified: state,
  // version and file all stay.
  const Updater::Status kept = check();
  EXPECT_EQ(kept.state, "ready");
  EXPECT_EQ(kept.version, "3.1.0");
  EXPECT_FALSE(kept.file.empty());
  EXPECT_EQ(host.seen().size(), 1u);

  // A copy that may not install only offers.
  Updater dev;
  configure(dev, [&](const std::string&) { return newer; }, false);
  dev.startCheck(true);
  ASSERT_TRUE(settled(dev));
  EXPECT_EQ(dev.status().state, "ready");  // the package on disk is found, checked, and counts
  // With the package gone from disk, the same answer now leads to "available": a copy that may not
  // install starts no download.
  fs::remove_all(dir / "data" / "updates");
  Updater dev2;
  configure(dev2, [&](const std::string&) { return newer; }, false);
  dev2.startCheck(true);
  ASSERT_TRUE(settled(dev2));
  EXPECT_EQ(dev2.status().state, "available");
  EXPECT_EQ(host.seen().size(), 1u);
}

TEST_F(UpdaterTest, AReleaseThatIsNotNewerIsNeitherOfferedNorFetched) {
  LocalServer host([this](const Seen&) { return Answer{200, package.bytes}; });
  // The same version, an older one, a pre-release of the running one, an empty one and one that is
  // not a number.
  for (const std::string version : {"3.0.2", "2.9.0", "3.0.2-rc.1", "", "x"}) {
    SCOPED_TRACE(version);
    lines.clear();
    // Validly signed for the version it is offered as.
    const json answer = test::releaseAnswer(version, host.base() + "/pkg", package);
    Updater u;
    configure(u, [&](const std::string&) { return answer; });
    u.startCheck(true);
    ASSERT_TRUE(settled(u));
    EXPECT_EQ(u.status().state, "idle");
    EXPECT_EQ(u.status().version, "");
    // The service said true; the updater turns it to false in its stored answer but keeps the
    // version, so the texts can still name the latest release.
    EXPECT_EQ(u.releaseAnswer()["update_available"], false) << "the texts built from the answer offer nothing";
    EXPECT_EQ(u.releaseAnswer()["latest"]["version"], version);
    EXPECT_NE(lines.find("[update] the release service offers " +
                         (version.empty() ? std::string("no version") : "Tavonel " + version) +
                         ", which is not newer than this version (3.0.2); it is not fetched"),
              std::string::npos)
        << lines;
    // Asked for all the same (the About page's button): refused before anything is downloaded.
    u.downloadLatest();
    ASSERT_TRUE(settled(u));
    EXPECT_EQ(u.status().state, "error");
    EXPECT_EQ(u.status().error, version.empty() ? "the release has no version to install under"
                                                : "Tavonel " + version + " is not newer than this version (3.0.2)");
    EXPECT_FALSE(u.install(false, false));
    EXPECT_TRUE(host.seen().empty());
    EXPECT_FALSE(leftovers());
  }
  // The same package is fetched once it is offered, signed, as a newer version.
  Updater u;
  // The counterpart: 3.0.3 is just above 3.0.2 and goes through, so the version was what stopped
  // the rows above.
  configure(u, [&](const std::string&) { return test::releaseAnswer("3.0.3", host.base() + "/pkg", package); });
  u.startCheck(true);
  ASSERT_TRUE(settled(u));
  EXPECT_EQ(u.status().state, "ready") << u.status().error;
}

TEST_F(UpdaterTest, OneCheckAtATime) {
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  Updater u;
  // Holds the first check open until `release` is set, which guarantees that the second
  // startCheck() arrives while one is running.
  configure(u, [&](const std::string&) {
    ++calls;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return json{{"ok", true}, {"update_available", false}};
  });
  u.startCheck(true);
  u.startCheck(true);
  // startCheck() returned although the service is still blocked, so the check does not hold up its
  // caller.
  EXPECT_TRUE(u.checkStarted());
  release = true;
  ASSERT_TRUE(settled(u));
  EXPECT_EQ(calls.load(), 1);
  // The second call was dropped, not queued; a new check starts only when asked for after the
  // first has ended.
  u.startCheck(true);
  ASSERT_TRUE(settled(u));
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(UpdaterTest, APatchIsTakenOnlyFromThisVersionAndNotAfterItFailed) {
  Updater u;
  configure(u, [](const std::string&) { return json(); });
  json latest = test::releaseAnswer("3.1.0", "https://h/full", package)["latest"];
  latest["patch"] = {{"from", "3.0.2"}, {"url", "https://h/patch"}, {"sha512", "ab"}, {"size", 10}, {"signature", "c2ln"}};
  // The patch's url, sha512, size and signature replace those of the full package, and `patch`
  // turns from an object into the flag true. The version stays that of the release.
  const json taken = u.preferPatch(latest);
  EXPECT_EQ(taken["url"], "https://h/patch");
  EXPECT_EQ(taken["sha512"], "ab");
  EXPECT_EQ(taken["size"], 10);
  EXPECT_EQ(taken["signature"], "c2ln");
  EXPECT_EQ(taken["patch"], true);
  EXPECT_EQ(taken["from"], "3.0.2");
  // Because the base version is part of the signed text, a signature for a patch from one version
  // does not fit a patch from another, nor the full package.
  EXPECT_EQ(signedStatement(taken), "Tavonel 3.1.0 linux-x64 from 3.0.2\n") << "its signature names its base";
  EXPECT_EQ(signedStatement(latest), "Tavonel 3.1.0 linux-x64\n");
  json other = latest;
  // A patch made for 3.0.1 does not apply to the running 3.0.2, so the release comes back
  // unchanged and the full package is used.
  other["patch"]["from"] = "3.0.1";
  EXPECT_EQ(u.preferPatch(other), other);
  json unsized = latest;
  // Without a size the download could not be verified, so the patch is passed over.
  unsized["patch"]["size"] = 0;
  EXPECT_EQ(u.preferPatch(unsized), unsized);
  fs::create_directories(dir / "data" / "updates");
  // This marker, named after the target version, records that the patch failed before; from then
  // on the full package is taken instead of repeating the failure.
  std::ofstream(dir / "data" / "updates" / "patch-failed-3.1.0") << "failed";
  EXPECT_EQ(u.preferPatch(latest), latest);
}

TEST_F(UpdaterTest, APendingPathIsUsedOnlyInsideTheUpdatesFolder) {
  Updater u;
  configure(u, [](const std::string&) { return json(); });
  const json latest = {{"version", "3.1.0"}, {"sha512", "ab"}};
  fs::create_directories(dir / "data" / "updates");
  std::ofstream(dir / "outside.tar.gz") << "x";
  std::ofstream(dir / "data" / "updates" / "inside.tar.gz") << "x";
  // The second row begins with the updates folder and climbs out again through "..", so comparing
  // the start of the text would not be enough. The third is relative and would depend on the
  // current folder.
  struct Case {
    std::string file;
    bool used;
  } cases[] = {{(dir / "outside.tar.gz").string(), false},
               {(dir / "data" / "updates" / ".." / ".." / "outside.tar.gz").string(), false},
               {"inside.tar.gz", false},
               {(dir / "data" / "updates" / "inside.tar.gz").string(), true}};
  for (const Case& c : cases) {
    // The checksum and version equal those in `latest`, so the path alone decides. The file holds
    // "x", whose hash is not "ab": this lookup matches the record and does not hash the file.
    writePending(dir / "data" / "updates" / "pending.json", c.file, false, "ab", "3.1.0");
    // An empty result means that no usable package is on disk.
    EXPECT_EQ(u.downloadedFileFor(latest).empty(), !c.used) << c.file;
  }
}

}  // namespace
}  // namespace tavonel::updates
