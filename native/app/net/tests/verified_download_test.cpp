// A verified download against a local server: only a whole file of the right size and digest is moved
// into place; every failure leaves neither the file nor its ".part".
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/net/tests/local_server.h"
#include "app/net/verified_download.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::net {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::LocalServer;
using test::Seen;

using Folder = systest::TempFolder;

// Gives 204817 bytes, deliberately no multiple of 64 KiB, so a download ends with a partial block.
// The factor 31 is odd, so the pattern runs through all 256 byte values (7, 38, 69 and so on)
// before it repeats.
std::string body() {
  std::string b(200 * 1024 + 17, '\0');
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 31 + 7);
  return b;
}

// Hashes through a probe file, since fileSha256 takes a path. The probe is removed again because
// the failure test expects the folder to be empty.
std::string sha256Of(const std::string& bytes, const std::string& folder) {
  const std::string p = folder + "/probe";
  std::ofstream(p, std::ios::binary) << bytes;
  const std::string d = fileSha256(p);
  fs::remove(p);
  return d;
}

TEST(VerifiedDownload, AWholeFileIsMovedIntoPlaceWithProgressInBlocks) {
  Folder f;
  const std::string b = body();
  LocalServer server([&b](const Seen&) { return Answer{200, b}; });
  std::vector<uint64_t> progress;
  std::string error;
  ASSERT_TRUE(downloadVerified(server.base() + "/model.tar.gz", (f / "model.tar.gz"), b.size(), sha256Of(b, f.path),
                               [&](uint64_t got, uint64_t total) {
                                 EXPECT_EQ(total, b.size());
                                 progress.push_back(got);
                               },
                               &error))
      << error;
  std::stringstream got;
  got << std::ifstream((f / "model.tar.gz"), std::ios::binary).rdbuf();
  EXPECT_EQ(got.str(), b);
  EXPECT_FALSE(fs::exists(f / "model.tar.gz.part"));
  ASSERT_EQ(progress.size(), 4u);  // three whole blocks of 64 KiB and the rest
  EXPECT_EQ(progress[0], 65536u);
  // The calls report 65536, 131072, 196608 and finally 204817 bytes.
  EXPECT_EQ(progress.back(), b.size());
  EXPECT_EQ(server.seen().at(0).head.find("User-Agent: Tavonel\r\n") != std::string::npos, true);
}

TEST(VerifiedDownload, EveryFailureHasItsSentenceAndLeavesNothing) {
  Folder f;
  const std::string b = body();
  const std::string digest = sha256Of(b, f.path);
  std::string changed = b;
  // Flips one bit and keeps the size, so only the digest can tell the difference.
  changed[5] ^= 1;
  struct Case {
    const char* what;
    Answer answer;
    // An empty url stands for the row's own server. The short answer announces its 100 bytes
    // correctly, so the transfer itself ends well and only the size check catches it; the 404 body
    // is short too, but the status is reported first.
    std::string url, sentence;
  } cases[] = {
      {"changed", {200, changed}, "", "the file's checksum does not match (a damaged or changed download)"},
      {"short", {200, b.substr(0, 100)}, "", "the file is cut short (100 of " + std::to_string(b.size()) + " bytes)"},
      {"long", {200, b + "!"}, "", "the file is larger than expected"},
      {"missing", {404, "gone"}, "", "the server answered 404"},
      {"refused", {}, "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/m", "nothing answered at the server's address; this computer may be offline or the server down"},
      {"plain http elsewhere", {}, "http://example.com/m", "bad address"},
      {"not an address", {}, "model.tar.gz", "bad address"},
  };
  for (const Case& c : cases) {
    LocalServer server([&c](const Seen&) { return c.answer; });
    std::string error;
    const std::string url = c.url.empty() ? server.base() + "/m" : c.url;
    EXPECT_FALSE(downloadVerified(url, (f / "m"), b.size(), digest, nullptr, &error)) << c.what;
    EXPECT_EQ(error, c.sentence) << c.what;
    // An empty folder proves that both the file and its ".part" are gone.
    EXPECT_TRUE(fs::is_empty(f.path)) << c.what;
  }
  std::string error;
  // The address is acceptable, but the ".part" file cannot be created in a folder that does not
  // exist, so the call fails before anything is sent to port 1.
  EXPECT_FALSE(downloadVerified("http://127.0.0.1:1/m", (f / "no/such/folder/m"), 1, digest, nullptr, &error));
  EXPECT_EQ(error, "the file could not be written");
}

}  // namespace
}  // namespace tavonel::net
