// The renderer's pure parts: page messages, web-view commands, input flags, the texture pool and base64.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "gfx/options.h"
#include "gfx/picture.h"
#include "gfx/renderer.h"
#include "sys/base64.h"

namespace {

using nlohmann::json;

TEST(PageMessages, BecomeTheirEventsOrLogLines) {
  struct Case {
    std::string view;
    bool web;
    std::string text;
    std::string expected;  // compact JSON, or "" for nothing
  };
  const Case cases[] = {
      {"program", false, "tavonel:ready", R"({"event":"ready","view":"program"})"},
      {"editor", false, "tavonel:bg #000|dark stage", R"({"bg":"#000","event":"bg","view":"editor","why":"dark stage"})"},
      {"library", false, "tavonel:bg none", R"({"bg":"none","event":"bg","view":"library","why":""})"},
      {"thumbs", false, "tavonel:tilebg 12 #fff", R"({"bg":"#fff","event":"tilebg","tile":12,"view":"thumbs"})"},
      {"program", false, "tavonel:off g17x3", R"({"event":"off","id":"g17x3","view":"program"})"},
      {"bible", false, "tavonel:biblepages {\"key\":\"k\",\"pages\":[\"a\"]}",
       R"({"data":{"key":"k","pages":["a"]},"event":"pages","view":"bible"})"},
      {"program", false, "tavonel:pgfx {\"w\":2}", R"({"data":{"w":2},"event":"pgfx","view":"program"})"},
      // pgfx carries an object only; broken JSON is a log line, not an event.
      {"program", false, "tavonel:pgfx [1]", R"({"event":"log","line":"program: tavonel:pgfx [1]"})"},
      {"editor", false, "tavonel:boxes {oops", R"({"event":"log","line":"editor: tavonel:boxes {oops"})"},
      {"web:a", true, "tavonel:call {\"dur\":12.5}", R"({"data":{"dur":12.5},"event":"call","view":"web:a"})"},
      // An outside page cannot speak for the program's own views.
      {"web:a", true, "tavonel:off g1", R"({"event":"log","line":"web:a: tavonel:off g1"})"},
      {"program", false, "hello", R"({"event":"log","line":"program: hello"})"},
      {"program", false, "tavonel:tilebg x y", R"({"event":"log","line":"program: tavonel:tilebg x y"})"},
      {"program", false, "", ""},
  };
  for (const auto& c : cases) {
    auto e = gfx::consoleEvent(c.view, c.web, c.text);
    EXPECT_EQ(e ? e->dump() : "", c.expected) << c.text;
  }
  auto longLine = gfx::consoleEvent("program", false, std::string(10000, 'x'));
  ASSERT_TRUE(longLine);
  EXPECT_LT((*longLine)["line"].get<std::string>().size(), 4100u);
}

TEST(WebOpen, AddressesAndSizes) {
  std::string why;
  EXPECT_EQ(*gfx::webViewAddress(json{{"id", "a"}, {"url", "https://example.org/x"}}, why), "https://example.org/x");
  EXPECT_EQ(*gfx::webViewAddress(json{{"id", "a"}, {"url", "phone-studio.html#%7B%22a%22%7D"}, {"app", true}}, why),
            std::string(gfx::kAppOrigin) + "/app/phone-studio.html#%7B%22a%22%7D");
  for (json bad : {json{{"id", "a"}, {"url", "../secret.html"}, {"app", true}},
                   json{{"id", "a"}, {"url", "sub/page.html"}, {"app", true}},
                   json{{"id", "a"}, {"url", "javascript:alert(1)"}}, json{{"id", ""}, {"url", "https://x"}},
                   json{{"id", "a"}, {"url", ""}}}) {
    why.clear();
    EXPECT_FALSE(gfx::webViewAddress(bad, why)) << bad.dump();
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(gfx::webViewSize(json::object()), std::make_pair(1920, 1080));
  EXPECT_EQ(gfx::webViewSize(json{{"width", 10}, {"height", 99999}}), std::make_pair(320, 2160));
  EXPECT_EQ(gfx::webViewSize(json{{"width", 5000}, {"height", 100}}), std::make_pair(3840, 180));
}

TEST(WebInput, ModifiersAndButtonsMapToTheBrowsersFlags) {
  EXPECT_EQ(gfx::browserModifiers(2), 8);            // Shift
  EXPECT_EQ(gfx::browserModifiers(4), 2);            // Ctrl
  EXPECT_EQ(gfx::browserModifiers(8), 1);            // Alt
  EXPECT_EQ(gfx::browserModifiers(2 + 4 + 8 + 16), 11);
  EXPECT_EQ(gfx::browserButtons(16), 1);             // left
  EXPECT_EQ(gfx::browserButtons(32), 4);             // middle
  EXPECT_EQ(gfx::browserButtons(64), 2);             // right
}

TEST(Options, SwitchesWithEqualsOrSeparateValues) {
  auto o = gfx::parseOptions({"--page=/x/gfx-host.html", "--width", "1280", "--height=720", "--fps=90",
                              "--logos=/a|/b", "--cache", "/c"});
  ASSERT_TRUE(o) << o.error;
  EXPECT_EQ(o->page, "/x/gfx-host.html");
  EXPECT_EQ(o->width, 1280);
  EXPECT_EQ(o->height, 720);
  EXPECT_EQ(o->fps, 60);
  EXPECT_EQ(o->logos, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(o->cache, "/c");
  EXPECT_FALSE(gfx::parseOptions({"--width=wide", "--page=/p"}));
  EXPECT_FALSE(gfx::parseOptions({"--width=1280"}));
  auto d = gfx::parseOptions({"--page", "/p"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->width, 1920);
  EXPECT_EQ(d->height, 1080);
  EXPECT_EQ(d->fps, 30);
}

TEST(TexturePool, ReusesOnlyPicturesNobodyHolds) {
  gfx::TexturePool pool(2, std::chrono::milliseconds(50));
  std::string err;
  auto a = pool.acquire(8, 4, err);
  ASSERT_TRUE(a) << err;
  uint64_t id = pool.lend(a);
  auto b = pool.acquire(8, 4, err);
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);
  pool.lend(b);
  // Both lent and the pool is full: nothing free until a receiver takes one over and lets go.
  EXPECT_FALSE(pool.acquire(8, 4, err));
  { auto opened = sys::openSharedTexture(id); ASSERT_TRUE(opened); }
  auto again = pool.acquire(8, 4, err);
  EXPECT_EQ(again, a);
  // A handle lost by its receiver is given up after the stale time, and a fresh texture takes its place.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  auto fresh = pool.acquire(8, 4, err);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_NE(fresh->id(), b->id());
}

TEST(Base64, DecodesPaddedAndWrappedTextAlike) {
  const uint8_t raw[] = {0, 1, 2, 250, 251, 252, 9};
  std::string enc = sys::base64Encode(raw, sizeof raw);
  EXPECT_EQ(enc, "AAEC+vv8CQ==");
  auto plain = sys::base64Decode(enc);
  auto wrapped = sys::base64Decode("AAEC\r\n+vv8\nCQ");
  EXPECT_EQ(plain, std::vector<uint8_t>(raw, raw + sizeof raw));
  EXPECT_EQ(wrapped, plain);
}

}  // namespace
