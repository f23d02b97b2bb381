// The runtime loader against the project's own runtime and its cut-down copies.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
// read the tokens or announce a source in place of ours: the runtime then does not initialise (the
// Part's sentence for a runtime that cannot start), announces nothing and finds nothing.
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
    EXPECT_EQ(send.reason, kNdiUnsupportedCpu) << what;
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

