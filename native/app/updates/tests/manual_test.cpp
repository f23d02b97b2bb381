// The owner's manual: online at the topic's section when the site answers (after a redirect), the PDF
// beside the program otherwise, through a recording opener; an opener that fails falls back or says
// so, and the upward search for the PDF stops at a folder another user owns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/net/tests/local_server.h"
#include "app/updates/manual.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;

namespace tavonel::platform::manual {
namespace {

using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

// The run's CA is trusted before the first exchange of this process reads the setting.
const bool kTrusted = [] {
  setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1);
  return true;
}();

class ManualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kTrusted);
    ASSERT_FALSE(net::test::testPki().caFile.empty());
    program = dir / "src" / "native" / "build" / "bin";
    fs::create_directories(program);
  }
  void pdf(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / kPdfName) << "%PDF-1.4\n";
  }
  Options options(const std::string& base, bool opens = true) {
    Options o;
    o.base = base;
    o.exeFolder = program.string();
    o.opener = [this, opens](const std::string& target) {
      opened.push_back(target);
      return opens;
    };
    return o;
  }
  systest::TempFolder folder{"tavonel-manual"};
  fs::path dir = folder.path, program;
  std::vector<std::string> opened;
};

TEST_F(ManualTest, ARedirectedProbeOpensTheOnlineManualAtTheTopic) {
  LocalServer site(
      [](const Seen& s) {
        if (s.target == "/manual/") return Answer{301, "", {"Location: /manual/v3/"}};
        return Answer{200, ""};
      },
      true);
  const Result r = open("index", options(site.base()));
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.where, "online");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], site.base() + "/manual/#ch3");
  const auto seen = site.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[1].target, "/manual/v3/");
  // A topic without a section opens the manual's start.
  opened.clear();
  open("no-such-topic", options(site.base()));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], site.base() + "/manual/");
}

TEST_F(ManualTest, WithoutTheSiteThePdfBesideTheProgramOpens) {
  LocalServer site([](const Seen&) { return Answer{404, "no"}; }, true);
  pdf(dir / "src" / "docs" / "user-manual");
  Result r = open("mixer-window", options(site.base()));
  EXPECT_EQ(r.where, "pdf");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (dir / "src" / "docs" / "user-manual" / kPdfName).string());  // found going up
  pdf(program / "docs");
  opened.clear();
  r = open("mixer-window", options(site.base()));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (program / "docs" / kPdfName).string());  // the copy beside the program wins

  // A site that answers but no browser that opens: the PDF, and then the sentence when that fails too.
  LocalServer up([](const Seen&) { return Answer{200, ""}; }, true);
  opened.clear();
  r = open("index", options(up.base(), false));
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.error, "The manual could not be opened (no PDF reader?).");
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(ManualTest, NoSiteAndNoPdfSaysWhereToReadIt) {
  const std::string base = "https://127.0.0.1:" + std::to_string(net::test::closedPort());
  Options o = options(base);
  o.probeMs = 2000;
  const Result r = open("index", o);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.error, "The manual is not installed. Open 127.0.0.1:" + base.substr(base.rfind(':') + 1) +
                         "/manual when you are online.");
  EXPECT_TRUE(opened.empty());
}

TEST_F(ManualTest, TheUpwardSearchStopsAtAFolderAnotherUserOwns) {
  pdf(dir / "docs" / "user-manual");
  EXPECT_EQ(localPdf(program.string()), (dir / "docs" / "user-manual" / kPdfName).string());
  if (::getuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  ASSERT_EQ(::chown((dir / "src").c_str(), 65534, 65534), 0);
  EXPECT_EQ(localPdf(program.string()), "");
  // Only a regular file counts.
  fs::create_directories(program / "docs" / kPdfName);
  EXPECT_EQ(localPdf(program.string()), "");
}

}  // namespace
}  // namespace tavonel::platform::manual
