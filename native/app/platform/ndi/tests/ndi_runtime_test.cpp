// The runtime loader against the project's own runtime and its cut-down copies.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sys/lines.h"
#include "sys/process.h"

#include "app/platform/ndi/ndi_runtime.h"
#include "app/platform/ndi/tests/ndi_rig.h"

using namespace tavonel::platform;
using ndi_test::lookupWith;
using ndi_test::runtimeFolder;

TEST(NdiRuntime, TheFirstFolderWithTheLibraryWinsInVersionOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> vars;
    bool loaded;
  };
  const std::string none = "/nonexistent/ndi";
  const std::vector<Case> cases = {
      {"V6 only", {{"NDI_RUNTIME_DIR_V6", runtimeFolder()}}, true},
      {"V6 without the library, V5 with it", {{"NDI_RUNTIME_DIR_V6", none}, {"NDI_RUNTIME_DIR_V5", runtimeFolder()}}, true},
      {"only V4", {{"NDI_RUNTIME_DIR_V4", runtimeFolder() + "/"}}, true},
      {"folders without the library", {{"NDI_RUNTIME_DIR_V6", none}, {"NDI_RUNTIME_DIR_V4", none}}, false},
      {"nothing set", {}, false},
  };
  for (const Case& c : cases) {
    const NdiRuntime r = loadNdiReceiveRuntime(lookupWith(c.vars));
    const NdiSendRuntime s = loadNdiSendRuntime(lookupWith(c.vars));
    EXPECT_EQ(r.loaded, c.loaded) << c.what << ": " << r.reason;
    EXPECT_EQ(s.loaded, c.loaded) << c.what;
    if (c.loaded) {
      EXPECT_TRUE(r.reason.empty()) << c.what;
      EXPECT_TRUE(r.recvCreate && r.recvCapture && r.ptzPanTilt && r.ptzRecall) << c.what;
      EXPECT_TRUE(s.sendCreate && s.connections) << c.what;
    } else {
      EXPECT_EQ(r.reason, "The NDI runtime is not installed (install the NDI runtime).") << c.what;
      EXPECT_EQ(s.reason, r.reason) << c.what;
    }
  }
}

TEST(NdiRuntime, TheNormalLibrarySearchIsTriedLast) {
  NdiLookup l = lookupWith({{"NDI_RUNTIME_DIR_V6", "/nonexistent/ndi"}});
  l.searchName = runtimeFolder() + "/" + kNdiLibraryName;  // as the loader would find it on the search path
  EXPECT_TRUE(loadNdiReceiveRuntime(l).loaded);
}

TEST(NdiRuntime, AnOldRuntimeStillSendsAndOneWithoutPtzStillReceives) {
  const auto old = lookupWith({{"NDI_RUNTIME_DIR_V6", runtimeFolder("old")}});
  const NdiRuntime r = loadNdiReceiveRuntime(old);
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.reason, "The NDI runtime is too old for Tavonel.");
  EXPECT_TRUE(loadNdiSendRuntime(old).loaded);

  const NdiRuntime plain = loadNdiReceiveRuntime(lookupWith({{"NDI_RUNTIME_DIR_V6", runtimeFolder("noptz")}}));
  EXPECT_TRUE(plain.loaded);
  EXPECT_FALSE(plain.ptzSupported || plain.ptzPanTilt || plain.ptzZoom || plain.ptzStore || plain.ptzRecall);
}

TEST(NdiRuntime, TheNotInstalledSentenceNamesTheDownloadPageOnlyWhenOneIsSet) {
  setNdiDownloadAddress("https://downloads.example.org/ndi");
  EXPECT_EQ(loadNdiSendRuntime(lookupWith({})).reason,
            "The NDI runtime is not installed (install the NDI runtime for Linux from https://downloads.example.org/ndi).");
  setNdiDownloadAddress("");
  EXPECT_EQ(ndiNotInstalledText(), "The NDI runtime is not installed (install the NDI runtime).");
}

// A folder for the announcements that is another user's, or that others may enter, would let them
// read the tokens or announce a source in place of ours. Named by TAVONEL_NDI_STANDIN_DIR, it is the
// only place there is: the runtime then does not initialise, says why, announces nothing and finds
// nothing.
TEST(NdiRuntime, AnAnnouncementFolderOthersMayUseIsRefused) {
  char tmpl[] = "/tmp/tavonel-ndi-open-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  const char* before = std::getenv("TAVONEL_NDI_STANDIN_DIR");
  const std::string kept = before ? before : "";
  ::setenv("TAVONEL_NDI_STANDIN_DIR", folder.c_str(), 1);
  const auto refused = [&](const char* what) {
    const NdiSendRuntime send = loadNdiSendRuntime(ndi_test::lookupWith({{"NDI_RUNTIME_DIR_V6", ndi_test::runtimeFolder()}}));
    const NdiRuntime receive = loadNdiReceiveRuntime(ndi_test::lookupWith({{"NDI_RUNTIME_DIR_V6", ndi_test::runtimeFolder()}}));
    EXPECT_FALSE(send.loaded) << what;
    EXPECT_EQ(send.reason.rfind(folder + " (TAVONEL_NDI_STANDIN_DIR) cannot hold the announcements: ", 0), 0u) << send.reason;
    EXPECT_TRUE(send.reason.ends_with("; network video is not available.")) << send.reason;
    EXPECT_FALSE(receive.loaded) << what;
    ASSERT_NE(send.sendCreate, nullptr);
    const NdiSendSettings settings{"Refused", nullptr, true, false};
    EXPECT_EQ(send.sendCreate(&settings), nullptr) << what;
    NdiFindSettings find{true, nullptr, nullptr};
    void* finder = receive.findCreate(&find);
    uint32_t n = 5;
    receive.findSources(finder, &n);
    EXPECT_EQ(n, 0u) << what;
  };
  ::chmod(folder.c_str(), 0777);
  refused("a folder anyone may write to");
  EXPECT_NE(loadNdiSendRuntime(ndi_test::lookupWith({{"NDI_RUNTIME_DIR_V6", ndi_test::runtimeFolder()}})).reason.find(": other users may open it;"),
            std::string::npos);
  ::chmod(folder.c_str(), 0750);
  refused("a folder the group may read");
  if (::geteuid() == 0) {
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    refused("a folder of another user");
  }
  ::rmdir(folder.c_str());
  if (before) ::setenv("TAVONEL_NDI_STANDIN_DIR", kept.c_str(), 1);
  else ::unsetenv("TAVONEL_NDI_STANDIN_DIR");
}


namespace {

// The environment variables a test sets, put back as they were when it ends.
struct EnvironmentScope {
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* v = std::getenv(name.c_str());
    kept.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~EnvironmentScope() {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
};

std::string hostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

}  // namespace

// Without TAVONEL_NDI_STANDIN_DIR the announcements go to the user's runtime folder, else to a folder
// of the user's in the temporary folder. Another user can make that name first: the folder is then
// passed over for one in the home, and the runtime says so; network video goes on, between processes
// too. A runtime folder that is not the user's is passed over the same way.
TEST(NdiRuntime, AnAnnouncementFolderAnotherUserMadeFirstIsPassedOverAndSaid) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user takes root (chown)";
  char tmpl[] = "/tmp/tavonel-ndi-squat-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  const std::string tmp = base + "/tmp", home = base + "/home", run = base + "/run";
  for (const std::string& d : {tmp, home, run}) ASSERT_EQ(::mkdir(d.c_str(), 0700), 0) << d;
  const std::string squatted = tmp + "/tavonel-ndi-" + std::to_string(::geteuid());
  ASSERT_EQ(::mkdir(squatted.c_str(), 0700), 0);
  ASSERT_EQ(::chown(squatted.c_str(), 65534, 65534), 0);
  const std::string instead = home + "/.cache/tavonel-ndi-" + hostName();

  EnvironmentScope env;
  env.set("TAVONEL_NDI_STANDIN_DIR", std::nullopt);
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  env.set("TMPDIR", tmp);
  env.set("HOME", home);
  const auto lookup = ndi_test::lookupWith({{"NDI_RUNTIME_DIR_V6", ndi_test::runtimeFolder()}});
  const NdiSendRuntime send = loadNdiSendRuntime(lookup);
  const NdiRuntime receive = loadNdiReceiveRuntime(lookup);
  ASSERT_TRUE(send.loaded) << send.reason;
  ASSERT_TRUE(receive.loaded) << receive.reason;
  EXPECT_EQ(send.note, squatted + " cannot hold the announcements: it belongs to another user (uid 65534); network video "
                                  "announces in " + instead + " instead");
  EXPECT_EQ(receive.note, send.note);

  // A sender in another process says the same and is found here.
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Pipe};
  auto sender = sys::spawn({sys::exeFolder() + "/tavonel-ndi-sender", "--name", "Passed over", "--size", "64x36", "--seconds", "60"}, o);
  ASSERT_TRUE(sender) << sender.error;
  sys::LineReader said((*sender)->stdoutFd());
  std::string line;
  ASSERT_EQ(said.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line.rfind("ready ", 0), 0u) << line;
  sys::LineReader told((*sender)->stderrFd());
  ASSERT_EQ(told.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line, "tavonel-ndi: " + send.note);
  NdiFindSettings find{true, nullptr, nullptr};
  void* finder = receive.findCreate(&find);
  uint32_t n = 0;
  const NdiSourceDesc* found = receive.findSources(finder, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_NE(std::string(found[0].name).find("(Passed over)"), std::string::npos) << found[0].name;
  EXPECT_FALSE(std::filesystem::is_empty(instead));
  EXPECT_TRUE(std::filesystem::is_empty(squatted)) << "nothing goes into the other user's folder";
  (*sender)->kill();
  (*sender)->wait();

  // The user's own runtime folder comes first and needs nothing said; one that is not the user's is
  // passed over.
  env.set("XDG_RUNTIME_DIR", run);
  EXPECT_EQ(loadNdiSendRuntime(lookup).note, "");
  struct stat st {};
  EXPECT_EQ(::stat((run + "/tavonel-ndi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
  const NdiSendRuntime passed = loadNdiSendRuntime(lookup);
  EXPECT_TRUE(passed.loaded);
  EXPECT_EQ(passed.note.rfind("the runtime folder " + run + " is passed over: it belongs to another user (uid 65534); " +
                                  squatted + " cannot hold",
                              0),
            0u)
      << passed.note;
  std::filesystem::remove_all(base);
}
