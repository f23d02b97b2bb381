// The phone camera list: the link and other networks a card offers, its state line, and the drawn
// list on the shipped page (the QR code read back from the drawn modules).
#include <gtest/gtest.h>

#include "app/addinput/add_input.h"
#include "app/addinput/phone_list.h"
#include "app/pages/tests/described_fixture.h"
#include "app/ui/kit/theme.h"

using namespace tavonel;
using namespace tavonel::addinput;

namespace {

// Builds a phone input as the list expects it. `id` is the key under which deviceNames and
// recentlyOpened are looked up, while `code` is the last part of the link, as in /p/abc.
Input phone(const std::string& id, const std::string& name, const std::string& code) {
  Input in;
  in.id = id;
  in.name = name;
  in.kind = "phone";
  in.settings = {{"kind", "phone"}, {"code", code}, {"token", "0123456789abcdef0123456789abcdef"}};
  return in;
}

// A service that is up, with `links` in order of preference: the first becomes the card's link and
// the rest its other networks. Error, device names and opened flags start at their defaults.
PhoneServiceState running(std::vector<std::string> links) {
  PhoneServiceState s;
  s.running = true;
  s.phonePort = 7791;
  s.localPort = 40000;
  s.links = std::move(links);
  return s;
}

TEST(PhoneList, LinksOfACard) {
  struct Case {
    PhoneServiceState service;
    std::string link, others;
  };
  PhoneServiceState stopped = running({"https://10.0.0.2:7791"});
  stopped.running = false;
  // The first link is the card's own and at most three more are listed: with five links a to e, a
  // is the link, b, c and d follow, and e is dropped. A service with no links or one not running
  // gives an empty link.
  const std::vector<Case> cases = {
      {running({"https://10.0.0.2:7791"}), "https://10.0.0.2:7791/p/abc", ""},
      {running({"https://10.0.0.2:7791", "https://192.168.1.5:7791"}), "https://10.0.0.2:7791/p/abc",
       "Other networks of this PC:  https://192.168.1.5:7791/p/abc"},
      {running({"https://a:1", "https://b:1", "https://c:1", "https://d:1", "https://e:1"}), "https://a:1/p/abc",
       "Other networks of this PC:  https://b:1/p/abc  https://c:1/p/abc  https://d:1/p/abc"},
      {running({}), "", ""},
      {stopped, "", "Other networks of this PC:  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phoneLink(c.service, "abc"), c.link);
    // The other networks are compared just for rows that have a link, so in the last two rows the
    // empty link is the whole check.
    if (!c.link.empty()) { EXPECT_EQ(otherNetworks(c.service, "abc"), c.others); }
  }
}

TEST(PhoneList, StateLine) {
  PhoneServiceState s = running({"https://10.0.0.2:7791"});
  const Input in = phone("in1", "Phone 1", "abc");
  EXPECT_EQ(phoneCardState(s, in, false).text, "Waiting for the phone");
  EXPECT_EQ(phoneCardState(s, in, false).dot, ui::kit::tokens.textFaint);
  s.deviceNames["in1"] = "iPhone";
  // A known device name alone does not change the line; it takes the opened flag to leave the
  // waiting state.
  s.recentlyOpened["in1"] = false;
  EXPECT_EQ(phoneCardState(s, in, false).text, "Waiting for the phone");
  s.recentlyOpened["in1"] = true;
  EXPECT_EQ(phoneCardState(s, in, false).text, "Phone opened the link \u00b7 iPhone");
  EXPECT_EQ(phoneCardState(s, in, false).dot, ui::kit::tokens.warn);
  // The third argument wins over the opened flag, which is still true here.
  EXPECT_EQ(phoneCardState(s, in, true).text, "Live \u00b7 iPhone");
  EXPECT_EQ(phoneCardState(s, in, true).dot, ui::kit::tokens.live);
}

struct Page : tavonel::testing::DescribedPage {
  std::shared_ptr<AddInputPage> state = std::make_shared<AddInputPage>();
  Page() : DescribedPage(Layout{"add-input"}) {
    spot = Spot::FirstRun;
    EXPECT_TRUE(ui::loadPageSpec(page, "add-input", ui::describedPagesFolder()));
    registerAddInputPage(pages, state);
    // The page keeps a pointer into `pages`, so `pages` has to stay alive for as long as frames
    // are drawn.
    page.extensions = &pages.extensions("add-input");
  }
  ui::PageHost pages;
};

TEST(PhoneList, DrawnOnThePhoneTab) {
  Page p;
  ImVec2 at;
  p.selectTab("phone");
  EXPECT_TRUE(p.find("Add a phone camera below. Its QR code appears here.", &at));
  // Showing the tab asks for the service even with no phone added yet.
  EXPECT_TRUE(p.app.phoneServiceWanted);

  p.app.phoneService.error = "this PC's certificate could not be made: no key";
  p.app.inputs = {phone("in1", "Desk phone", "abcdefghjk")};
  p.frames(2);
  EXPECT_TRUE(p.find("The phone server could not start: this PC's certificate could not be made: no key", &at));
  EXPECT_TRUE(p.find("Starting…", &at));
  EXPECT_FALSE(p.find("Copy link", &at));

  // Replacing the whole state also clears the error set above, which is why the failure text must
  // be gone after the next frames.
  p.app.phoneService = running({"https://10.0.0.2:7791", "https://192.168.1.5:7791"});
  p.app.phoneService.deviceNames["in1"] = "Pixel";
  p.app.phoneService.recentlyOpened["in1"] = true;
  p.frames(2);
  EXPECT_FALSE(p.find("The phone server could not start", &at));
  EXPECT_TRUE(p.find("Desk phone", &at));
  EXPECT_TRUE(p.find("Phone opened the link · Pixel", &at));
  EXPECT_TRUE(p.find("https://10.0.0.2:7791/p/abcdefghjk", &at));
  EXPECT_TRUE(p.find("Other networks of this PC:", &at));
  // An assert, because the click below needs the position that find writes to `at`.
  ASSERT_TRUE(p.find("Copy link", &at));
  p.click(at);
  ASSERT_FALSE(p.app.notices.empty());
  EXPECT_EQ(p.app.notices.back().title, "Phone link copied");
}

}  // namespace
