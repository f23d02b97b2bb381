// The phone page and the receiver page in real headless Chromium browsers with a fake camera: the
// phone offers over HTTPS, the receiver page answers over the loopback server, the phone gets the
// answer, and it keeps pinging.
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app/phones/phone_cams.h"
#include "app/phones/tests/phone_kit.h"
#include "app/web/tests/browser_kit.h"
#include "app/shell/helpers.h"

using nlohmann::json;

namespace {

// The phone side is reached by the code alone, in the path; the receiver side also needs the
// token, in the t parameter.
const char kCode[] = "abcdefghjk";
const char kToken[] = "0123456789abcdef0123456789abcdef";

std::string chromium() { return webtest::Browser::program(); }

// Owns one browser process for the length of a test: spawned in the constructor, its process group
// ended in the destructor.
struct Chromium {
  pid_t pid = -1;
  Chromium(const std::filesystem::path& profile, const std::string& url) {
    // The fake device and fake UI switches give the page a camera without a permission prompt.
    // Certificate errors are ignored because the service makes its own certificate, and debugging
    // port 0 takes any free port.
    std::vector<std::string> args{chromium(), "--headless=new", "--user-data-dir=" + profile.string(), "--no-first-run",
                                  "--disable-gpu", "--mute-audio", "--use-fake-device-for-media-stream",
                                  "--use-fake-ui-for-media-stream", "--ignore-certificate-errors",
                                  "--allow-file-access-from-files", "--remote-debugging-port=0",
                                  gfx::kNoAddressBarPages, url};
    // Chromium does not start as root with its sandbox on. Inserting at begin() + 1 keeps the
    // program path first.
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    pid = webtest::spawnQuietly(std::move(args));
  }
  ~Chromium() { webtest::endGroup(pid); }
};

TEST(PhoneBrowsers, APhoneOffersTheReceiverPageAnswersAndThePhoneKeepsPinging) {
  if (chromium().empty()) GTEST_SKIP() << "no Chromium";
  // Declared first and so destroyed last, after the service and the browsers that use paths inside
  // it.
  phonetest::KeyFolder dir;
  const std::filesystem::path pages = std::filesystem::path(TAVONEL_PHONE_ASSETS);
  tavonel::PhoneCams service;
  ASSERT_TRUE(service.start(0, pages, dir.path / "certs")) << service.status();
  // Has to come after start, which begins with an empty table, and before the browser opens, so
  // that its first call finds the code.
  service.setLinks({{kCode, kToken}});

  Chromium phone(dir.path / "phone", "https://127.0.0.1:" + std::to_string(service.phonePort()) + "/p/" + kCode);
  ASSERT_GT(phone.pid, 0);

  // The phone's offer carries its camera.
  json offer;
  // The server holds each poll for up to 20 s and then replies 204, so the 12 tries can span up to
  // four minutes for a slow browser start. The first offer gets seq 1, which is what after=0 waits
  // for.
  for (int i = 0; i < 12 && offer.is_null(); ++i) {
    phonetest::Answer a = phonetest::plain(service.localPort(), "GET",
                                           std::string("/api/s/") + kCode + "/offer?after=0&t=" + kToken);
    if (a.status == 200) offer = json::parse(a.body);
  }
  ASSERT_TRUE(offer.is_object()) << "no offer from the phone page";
  // In SDP a video stream is described by a section that begins with m=video.
  EXPECT_NE(offer["sdp"].get<std::string>().find("m=video"), std::string::npos);

  // The receiver page answers it, given its link as the renderer gives it: before its own script runs.
  const std::string link = json{{"code", kCode}, {"port", service.localPort()}, {"token", kToken}}.dump();
  // A profile of its own keeps this browser separate: Chromium started on a profile in use hands
  // over to the running instance.
  webtest::Browser receiver(dir.path / "receiver", {"--allow-file-access-from-files", "--use-fake-ui-for-media-stream"});
  ASSERT_TRUE(receiver.started());
  const std::string page = receiver.open("file://" + (std::filesystem::path(TAVONEL_GFX_PAGES) / "phone-studio.html").string(),
                                         "window.tavonelLink = " + link + ";");
  ASSERT_FALSE(page.empty());
  // Makes sure the injected link is still there once the page has loaded; on failure the message
  // prints what the page holds instead.
  EXPECT_TRUE(receiver.waitTrue(page, "!!window.tavonelLink && window.tavonelLink.code === '" + std::string(kCode) + "'"))
      << receiver.eval(page, "JSON.stringify(window.tavonelLink)");
  json answer;
  for (int i = 0; i < 12 && answer.is_null(); ++i) {
    // Asks as the phone would. The reply comes once an answer to offer 1 or a later one is in the
    // table.
    phonetest::Answer a = phonetest::tls(service.phonePort(), "GET", std::string("/api/p/") + kCode + "/answer?seq=1");
    if (a.status == 200) answer = json::parse(a.body);
  }
  ASSERT_TRUE(answer.is_object()) << "no answer from the receiver page";
  EXPECT_NE(answer["sdp"].get<std::string>().find("m=video"), std::string::npos);
  // A page that offered twice would be answered with seq 2, so only the lower bound is fixed.
  EXPECT_GE(answer["seq"].get<int>(), 1);

  // The phone keeps pinging: it stays heard from.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_LT(service.phones().at(kCode).secondsSinceSeen, 12.0);
  // Stops the service while both browsers still run; the destructors alone would end the browsers
  // first.
  service.stop();
}

TEST(PhoneBrowsers, ThePhonePageShowsItsTallyAndNameAndARemovedLink) {
  if (webtest::Browser::program().empty()) GTEST_SKIP() << "no Chromium";
  phonetest::KeyFolder dir;
  tavonel::PhoneCams service;
  ASSERT_TRUE(service.start(0, std::filesystem::path(TAVONEL_PHONE_ASSETS), dir.path / "certs")) << service.status();
  service.setLinks({{kCode, kToken}});
  // Needs the link from the line above, since a tally for a code outside the table is dropped.
  service.setTally({{kCode, {"program", "Phone 1"}}});

  webtest::Browser browser(dir.path / "profile");
  ASSERT_TRUE(browser.started());
  // This PC's own certificate, accepted once as the operator does on the phone.
  browser.call("Security.setIgnoreCertificateErrors", {{"ignore", true}});
  const std::string page = browser.open("https://127.0.0.1:" + std::to_string(service.phonePort()) + "/p/" + kCode);
  ASSERT_FALSE(page.empty());
  // The tally and the name travel in the reply to a ping, so the test waits for them instead of
  // reading the page once.
  EXPECT_TRUE(browser.waitTrue(page, "document.body.className === 'program'"));
  EXPECT_TRUE(browser.waitTrue(page, "document.getElementById('name').textContent === 'Phone 1'"));
  // Only the tally changes, on a page that is already open, so it has to be picked up without a
  // reload.
  service.setTally({{kCode, {"preview", "Phone 1"}}});
  EXPECT_TRUE(browser.waitTrue(page, "document.body.className === 'preview'"));
  // An empty map erases the record, and the phone's next API call gets a 404.
  service.setLinks({});
  EXPECT_TRUE(browser.waitTrue(page, "document.getElementById('state').textContent.indexOf('removed') >= 0"));
}

}  // namespace
