// The runtime loader against the project's own runtime and its cut-down copies.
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
            "The NDI runtime is not installed (install NDI Tools from https://downloads.example.org/ndi).");
  setNdiDownloadAddress("");
  EXPECT_EQ(ndiNotInstalledText(), "The NDI runtime is not installed (install the NDI runtime).");
}
