// The real `tavonel` with the real engine and renderer on a private Xvfb, with a phone input on Program
// and a headless Chromium with a fake camera as the phone: the phone opens its link on this PC's phone
// server (its certificate trusted for the run), offers, the receiver page in the renderer answers, the
// Program monitor shows the camera's moving picture, the phone shows that it is on air, and removing
// the input stops the server; the renderer's browser profile keeps neither the link's token nor its code.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/net/server/local_certificate.h"
#include "app/web/tests/browser_kit.h"
#include "app/window/tests/program_screen.h"

namespace {

using namespace tavonel::testing::screen;

const char kCode[] = "abcdefghjk";
const char kToken[] = "0123456789abcdef0123456789abcdef";

// The base64 SHA-256 of the certificate's public key, as Chromium takes it to trust one certificate.
std::string publicKeyPin(const fs::path& der) {
  const std::string bytes = tavonel::platform::readWholeFile(der);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
  if (!cert) return {};
  unsigned char* spki = nullptr;
  const int n = i2d_PUBKEY(X509_get0_pubkey(cert), &spki);
  X509_free(cert);
  if (n <= 0) return {};
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(spki, static_cast<size_t>(n), digest);
  OPENSSL_free(spki);
  unsigned char text[64] = {};
  EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return reinterpret_cast<char*>(text);
}

class PhoneProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool"}; }
  // The number after `prefix` in the first log line that has it, 0 when none.
  int logNumber(const std::string& prefix) {
    const std::string text = log();
    const size_t at = text.find(prefix);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + prefix.size());
  }
};

TEST_F(PhoneProgram, AFakeCameraPhoneOnProgramIsSeenOnAirAndRemovingItStopsTheServer) {
  if (webtest::Browser::program().empty()) GTEST_SKIP() << "no Chromium";
  json inputs = json::array();
  inputs.push_back({{"id", "ph1"}, {"kind", "phone"}, {"name", "Phone 1"}, {"code", kCode}, {"token", kToken}});
  inputs.push_back({{"id", "blue"}, {"kind", "test"}, {"name", "blue"}, {"graph", "color=c=blue:size=320x180:rate=25"}});
  const fs::path show = dir / "work" / "Phone.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  pastFirstRun();
  // Removing the input asks first: the test copy answers with the first button ("Remove"), and again at
  // the close ("Save", into the test's folder).
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "0"}, {"TAVONEL_KEY_DIR", (dir / "keys").string()}}));
  const std::string serving = "Phone camera: serving phones on port ";
  ASSERT_TRUE(waitForLog(serving)) << log();
  const int port = logNumber(serving);
  ASSERT_GT(port, 0) << log();
  // The splash is a window named Tavonel too: the main window is where it says once the splash is gone.
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << log();
  // The Program monitor, upper right of the 1600 x 900 window.
  const int x0 = left + 880, y0 = top + 40, x1 = left + 1600, y1 = top + 420;
  // The fake camera's picture is green (its moving shapes a lighter green).
  auto green = [](int r, int g, int b) { return g > 90 && g > r + 40 && g > b + 40; };

  Shot before;
  ASSERT_TRUE(screenshot(before));
  EXPECT_LT(before.countIf(green, x0, y0, x1, y1), 2000) << "no picture before the phone connects";

  const std::string pin = publicKeyPin(dir / "data" / "local-pages.cer");
  ASSERT_FALSE(pin.empty());
  webtest::Browser phone(dir / "phone", {"--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                                         "--ignore-certificate-errors-spki-list=" + pin});
  ASSERT_TRUE(phone.started());
  const std::string page = phone.open("https://127.0.0.1:" + std::to_string(port) + "/p/" + kCode);
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(phone.waitTrue(page, "document.getElementById('state').textContent === 'Live to Tavonel'", 90000))
      << phone.eval(page, "document.getElementById('state').textContent") << "\n" << log();
  EXPECT_TRUE(phone.waitTrue(page, "document.body.className === 'program'", 30000)) << "the tally reaches the phone";
  EXPECT_TRUE(waitForLog("Phone camera \"Phone 1\": live - Phone live")) << log();

  // The fake camera's picture moves on the Program monitor.
  Shot a, b;
  const bool moving = waitUntil([&] {
    if (!screenshot(a)) return false;
    std::this_thread::sleep_for(700ms);
    if (!screenshot(b)) return false;
    return a.countIf(green, x0, y0, x1, y1) > 100000 && tavonel::testing::differing(a, b, x0, y0, x1, y1) > 500;
  }, 90s);
  EXPECT_TRUE(moving) << "window at " << left << "," << top << ": green " << a.countIf(green, x0, y0, x1, y1) << ", moved "
                      << tavonel::testing::differing(a, b, x0, y0, x1, y1) << "\n" << log();
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) keepShot(keep);

  // The trash of the first card (the window is 1600 x 900, the inputs panel below the GFX strip).
  run({"xdotool", "mousemove", std::to_string(left + 210), std::to_string(top + 606), "click", "1"});
  EXPECT_TRUE(waitForLog("Phone camera: server stopped (no phone inputs)")) << log();
  EXPECT_TRUE(phone.waitTrue(page, "document.getElementById('state').textContent !== 'Live to Tavonel'", 60000))
      << "the phone is told its link is gone";

  // The renderer's browser profile, read once the program has closed: neither the token nor the link
  // code is kept there (the settings keep them sealed).
  stopProgram();
  std::vector<std::string> holding;
  for (const auto& folder : fs::directory_iterator(dir / "data")) {
    if (folder.path().filename().string().rfind("gfx-cache", 0) != 0) continue;
    for (const auto& f : fs::recursive_directory_iterator(folder.path())) {
      if (!f.is_regular_file()) continue;
      const std::string bytes = tavonel::platform::readWholeFile(f.path());
      if (bytes.find(kToken) != std::string::npos || bytes.find(kCode) != std::string::npos)
        holding.push_back(fs::relative(f.path(), dir / "data").string());
    }
  }
  EXPECT_EQ(holding, std::vector<std::string>{});
}

}  // namespace
