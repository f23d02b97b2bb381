// The renderer's pure parts: page messages, web-view commands, input flags, the texture pool, pictures and base64.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>
#include <thread>

#include "gfx/devtools.h"
#include "gfx/options.h"
#include "gfx/picture.h"
#include "gfx/renderer.h"
#include "sys/base64.h"
#include "sys/lines.h"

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

// A page's silent sound block is sent as its length, so the mixer's copy of the page's sound runs on
// through a pause; anything else in that shape is not silence.
TEST(PageMessages, ASilentBlockIsADashAndItsLength) {
  const std::pair<std::string, int> cases[] = {
      {"-512", 512}, {"-1", 1}, {"-16384", 16384}, {"-16385", 0}, {"-0", 0},  {"-", 0},
      {"512", 0},    {"-5a2", 0}, {"--512", 0},   {"-9999999", 0}, {"AAAA", 0}, {"", 0},
  };
  for (const auto& [payload, frames] : cases) EXPECT_EQ(gfx::silentFrames(payload), frames) << payload;
}

// The rows a program page says its crawls take, and those of a picture the band's rows are laid over:
// a text that is not two whole numbers says nothing, and rows outside the picture are left out.
TEST(PageMessages, BandRowsAreTwoWholeNumbersAndStayInsideThePicture) {
  const std::pair<std::string, std::optional<std::pair<int, int>>> said[] = {
      {"259 21", std::make_pair(259, 21)}, {"0 0", std::make_pair(0, 0)}, {"-1 20", std::nullopt},
      {"12", std::nullopt},                {"1 2 3", std::nullopt},       {"1.5 20", std::nullopt},
      {"", std::nullopt},                  {"999999 1", std::nullopt},    {"4 x", std::nullopt},
  };
  for (const auto& [text, rows] : said) EXPECT_EQ(gfx::bandRows(text), rows) << text;
  struct Case {
    int y, h, height, from, count;
  } cases[] = {
      {259, 21, 360, 259, 21}, {350, 21, 360, 350, 10}, {400, 21, 360, 360, 0},
      {0, 0, 360, 0, 0},       {-5, 21, 360, 0, 16},
  };
  for (const auto& c : cases) {
    const gfx::Rows r = gfx::bandOverlap(c.y, c.h, c.height);
    EXPECT_EQ(std::make_pair(r.from, r.count), std::make_pair(c.from, c.count)) << c.y << " " << c.h << " " << c.height;
  }
}

// A page that settled gets a still of itself; a screencast picture the browser drew before that still
// was asked for, but sent after its answer, must not put the page's earlier look back on the view.
TEST(PageMessages, ScreencastPicturesDrawnBeforeTheStillAreOlderThanIt) {
  struct Case {
    json metadata;
    double stillAsked;
    bool older;
  } cases[] = {
      {{{"monotonicTimestamp", 1000.25}}, 1000.5, true},   // drawn before the still was asked
      {{{"monotonicTimestamp", 1000.75}}, 1000.5, false},  // drawn after it: newer than the still
      {{{"monotonicTimestamp", 1000.25}}, 0, false},  // no still yet
      {json::object(), 1000.5, false},            // a browser that does not stamp its pictures
      {{{"monotonicTimestamp", "1000.25"}}, 1000.5, false},
      {{{"monotonicTimestamp", 12.5}}, 1000.5, false},  // a stamp on another clock than ours
  };
  for (const Case& c : cases) EXPECT_EQ(gfx::drawnBeforeStill(c.metadata, c.stillAsked), c.older) << c.metadata;
}

TEST(WebOpen, AddressesAndSizes) {
  std::string why;
  EXPECT_EQ(*gfx::webViewAddress(json{{"id", "a"}, {"url", "https://example.org/x"}}, why), "https://example.org/x");
  // A program page's link never goes into its address (the browser keeps addresses in its profile):
  // it is handed to the page by a script that runs before the page's own.
  std::string link = "before";
  EXPECT_EQ(*gfx::webViewAddress(json{{"id", "a"}, {"url", "phone-studio.html#%7B%22token%22%3A%22t0k%22%7D"}, {"app", true}},
                                 why, &link),
            std::string(gfx::kAppOrigin) + "/app/phone-studio.html");
  EXPECT_EQ(link, "{\"token\":\"t0k\"}");
  EXPECT_EQ(*gfx::webViewAddress(json{{"id", "a"}, {"url", "call-studio.html"}, {"app", true}}, why, &link),
            std::string(gfx::kAppOrigin) + "/app/call-studio.html");
  EXPECT_EQ(link, "");
  EXPECT_EQ(gfx::pageLinkScript("{\"token\":\"t0k\",\"room\":\"\u2028</script>\u00e9\"}"),
            "window.tavonelLink = {\"room\":\"\\u2028</script>\\u00e9\",\"token\":\"t0k\"};");
  EXPECT_EQ(gfx::pageLinkScript("not json"), "window.tavonelLink = {};");
  EXPECT_EQ(gfx::pageLinkScript("[1]"), "window.tavonelLink = {};");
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

TEST(WebInput, ForwardedKeysCarryTheNamesPagesListenFor) {
  struct Case {
    int64_t vk;
    bool shift;
    const char *key, *code;
  };
  const Case cases[] = {{13, false, "Enter", "Enter"},     {8, false, "Backspace", "Backspace"},
                        {40, false, "ArrowDown", "ArrowDown"}, {116, false, "F5", "F5"},
                        {65, false, "a", "KeyA"},            {90, true, "Z", "KeyZ"},
                        {200, false, "", ""}};
  for (const Case& c : cases) {
    const gfx::DomKey k = gfx::domKeyOf(c.vk, c.shift);
    EXPECT_EQ(k.key, c.key) << c.vk;
    EXPECT_EQ(k.code, c.code) << c.vk;
  }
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
  // So is a picture a receiver still maps, the one out longest first (a receiver that died holding it
  // never gives its mapping back); whoever maps it keeps a readable copy.
  pool.lend(again);
  pool.lend(fresh);
  auto held = sys::openSharedTexture(again->id()), newer = sys::openSharedTexture(fresh->id());
  ASSERT_TRUE(held && newer);
  std::memset((*held)->data(), 7, 4);
  EXPECT_FALSE(pool.acquire(8, 4, err)) << "nothing is free before the stale time";
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  auto replaced = pool.acquire(8, 4, err);
  ASSERT_TRUE(replaced) << err;
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_NE(replaced->id(), again->id());
  EXPECT_NE(replaced->id(), fresh->id());
  EXPECT_EQ((*held)->data()[0], 7);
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

namespace {

// A PNG made by libpng's own writer with the filters asked for, its IDAT data split into small chunks.
std::string writePng(uint32_t w, uint32_t h, int colour, int depth, int filters, const std::vector<uint8_t>& pixels) {
  std::string out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return {};
  }
  png_set_write_fn(p, &out, [](png_structp p, png_bytep d, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
  }, nullptr);
  png_set_IHDR(p, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(p, 0, filters);
  png_set_compression_buffer_size(p, 512);
  png_write_info(p, info);
  size_t stride = pixels.size() / h;
  for (uint32_t y = 0; y < h; ++y) png_write_row(p, const_cast<uint8_t*>(pixels.data() + y * stride));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

// What libpng itself reads from a PNG, as RGBA.
std::vector<uint8_t> libpngRgba(const std::string& png) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(size_t(img.width) * img.height * 4);
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
  return out;
}

}  // namespace

TEST(Pictures, DecodeAsLibpngDoesForEveryFilterAndLayout) {
  struct Case {
    const char* name;
    int colour, depth, filters;
  };
  const Case cases[] = {
      {"RGBA, no filter", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_NONE},
      {"RGBA, sub", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_SUB},
      {"RGBA, up", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_UP},
      {"RGBA, average", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_AVG},
      {"RGBA, paeth", PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_PAETH},
      {"RGBA, chosen per row", PNG_COLOR_TYPE_RGBA, 8, PNG_ALL_FILTERS},
      {"RGB, chosen per row", PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS},
      {"RGB, paeth", PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH},
      {"RGBA, 16 bits", PNG_COLOR_TYPE_RGBA, 16, PNG_ALL_FILTERS},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, PNG_ALL_FILTERS},
  };
  // An odd width, a transparent band, gradients and noise, so every filter meets carries and edges.
  const uint32_t w = 37, h = 23;
  uint32_t seed = 7;
  for (const auto& c : cases) {
    int channels = c.colour == PNG_COLOR_TYPE_RGBA ? 4 : c.colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
    size_t sampleBytes = c.depth / 8;
    std::vector<uint8_t> pixels(size_t(w) * h * channels * sampleBytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      size_t y = i / (w * channels * sampleBytes);
      pixels[i] = y < 4 ? 0 : y < 12 ? static_cast<uint8_t>(i * 7 + y * 13) : static_cast<uint8_t>(seed >> 16);
    }
    std::string png = writePng(w, h, c.colour, c.depth, c.filters, pixels);
    ASSERT_FALSE(png.empty()) << c.name;
    auto want = libpngRgba(png);
    ASSERT_EQ(want.size(), size_t(w) * h * 4) << c.name;
    // Rows a little longer than the picture's, as a texture's may be.
    const uint32_t pitch = w * 4 + 12;
    std::vector<uint8_t> got(size_t(pitch) * h, 0xee);
    std::string err;
    ASSERT_TRUE(gfx::decodePng(png, got.data(), w, h, pitch, err)) << c.name << ": " << err;
    for (uint32_t y = 0; y < h; ++y)
      ASSERT_EQ(0, std::memcmp(got.data() + size_t(y) * pitch, want.data() + size_t(y) * w * 4, w * 4))
          << c.name << ", row " << y;
  }
}

TEST(Pictures, DamagedOrCutPicturesAreRefusedWithAReason) {
  std::vector<uint8_t> pixels(16 * 8 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);
  std::string png = writePng(16, 8, PNG_COLOR_TYPE_RGBA, 8, PNG_ALL_FILTERS, pixels);
  ASSERT_FALSE(png.empty());
  std::vector<uint8_t> dst(16 * 8 * 4);
  std::string err;
  size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::string flipped = png;
  flipped[idat + 10] ^= 0x5a;
  std::string lying = png;
  lying[idat + 4 + 1] ^= 0x01;  // the zlib header's check fails (and so does the chunk's CRC)
  const std::pair<const char*, std::string> bad[] = {
      {"cut in its data", png.substr(0, idat + 20)},
      {"a flipped byte", flipped},
      {"a broken header", lying},
      {"not a PNG", std::string("GIF89a") + std::string(40, '\0')},
  };
  for (const auto& [name, bytes] : bad) {
    err.clear();
    EXPECT_FALSE(gfx::decodePng(bytes, dst.data(), 16, 8, 64, err)) << name;
    EXPECT_FALSE(err.empty()) << name;
  }
  err.clear();
  EXPECT_FALSE(gfx::decodePng(png, dst.data(), 16, 9, 64, err));
  EXPECT_EQ(err, "the picture changed size");
}

namespace {

// The browser's end of a DevTools pipe pair: what the renderer writes, split at its NUL bytes.
struct FakeBrowser {
  int commands[2], events[2];
  FakeBrowser() {
    if (::pipe(commands) != 0 || ::pipe(events) != 0) std::abort();
  }
  ~FakeBrowser() {
    ::close(commands[0]);
    if (events[1] >= 0) ::close(events[1]);
  }
  void emit(const std::string& text) {
    std::string m = text + '\0';
    ASSERT_TRUE(sys::writeAll(events[1], m.data(), m.size()));
  }
  // The next command the renderer wrote, or null after the time-out.
  json nextCommand(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    pollfd p{commands[0], POLLIN, 0};
    for (;;) {
      if (auto end = pending.find('\0'); end != std::string::npos) {
        json j = json::parse(pending.substr(0, end), nullptr, false);
        pending.erase(0, end + 1);
        return j;
      }
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return nullptr;
      char buf[4096];
      ssize_t n = ::read(commands[0], buf, sizeof buf);
      if (n <= 0) return nullptr;
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  std::string pending;
};

}  // namespace

TEST(DevToolsPipe, PicturesAreAcknowledgedOnArrivalInTurnAndNoFasterThanTheRate) {
  FakeBrowser b;
  std::mutex mu;
  std::vector<json> got;
  auto* dev = new gfx::DevTools(b.commands[1], b.events[0], [&](json&& m) {
    std::lock_guard lk(mu);
    got.push_back(std::move(m));
  }, nullptr);
  const double rate = 20;  // at most one acknowledgement each 50 ms per page
  dev->acknowledgeFramesOnArrival(rate);
  dev->start();
  // Eight pictures at once on one page, one on another; a picture whose text the browser escaped
  // (never so for base64, but JSON allows it) still arrives whole.
  const std::string pic(300000, 'A');
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 8; ++i)
    b.emit(R"({"method":"Page.screencastFrame","params":{"data":")" + pic + std::to_string(i) +
           R"(","metadata":{"offsetTop":0},"sessionId":)" + std::to_string(i) + R"(},"sessionId":"S1"})");
  b.emit(R"({"method":"Page.screencastFrame","params":{"data":"QU\/B","metadata":{},"sessionId":1},"sessionId":"S2"})");
  std::vector<int> s1;
  bool s2 = false;
  while (s1.size() < 8 || !s2) {
    json c = b.nextCommand();
    ASSERT_TRUE(c.is_object()) << "an acknowledgement is missing";
    EXPECT_EQ(c.value("method", ""), "Page.screencastFrameAck");
    if (c.value("sessionId", "") == "S2") s2 = true;
    else s1.push_back(c["params"].value("sessionId", 0));
  }
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s1, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The first two at once (a page may be one picture ahead, so a late one does not cost a picture),
  // then one a period (a busy machine only adds).
  EXPECT_GE(took, std::chrono::milliseconds(6 * 50 - 10));
  ::close(b.events[1]);  // the browser's side ends, and with it the reader
  b.events[1] = -1;
  delete dev;
  std::lock_guard lk(mu);
  ASSERT_EQ(got.size(), 9u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got[i]["params"]["data"], pic + std::to_string(i + 1));
    EXPECT_EQ(got[i]["params"]["metadata"], json({{"offsetTop", 0}}));
    EXPECT_EQ(got[i]["sessionId"], "S1");
  }
  EXPECT_EQ(got[8]["params"]["data"], "QU/B");
}

TEST(DevToolsPipe, APageHeldToItsOwnRateWakesAtOnceWhenItsRateRises) {
  FakeBrowser b;
  auto* dev = new gfx::DevTools(b.commands[1], b.events[0], [](json&&) {}, nullptr);
  dev->acknowledgeFramesOnArrival(1000);
  dev->start();
  dev->limitPage("S1", 0.1);  // a page that rests: one picture each 10 s
  auto frame = [&](const char* session, int n) {
    b.emit(R"({"method":"Page.screencastFrame","params":{"data":"QUJD","metadata":{},"sessionId":)" +
           std::to_string(n) + R"(},"sessionId":")" + session + R"("})");
  };
  auto ack = [&](std::chrono::milliseconds wait) {
    json c = b.nextCommand(wait);
    if (!c.is_object()) return std::string();
    EXPECT_EQ(c.value("method", ""), "Page.screencastFrameAck");
    return c.value("sessionId", "") + "#" + std::to_string(c["params"].value("sessionId", 0));
  };
  // A page may be one picture ahead, so the resting page's first two go at once, its third waits.
  for (int n = 1; n <= 3; ++n) frame("S1", n);
  frame("S2", 1);
  std::set<std::string> first;
  for (int i = 0; i < 3; ++i) first.insert(ack(std::chrono::seconds(30)));
  EXPECT_EQ(first, (std::set<std::string>{"S1#1", "S1#2", "S2#1"}));
  // The other pages keep the renderer's rate while the resting one's third picture waits its period.
  frame("S2", 2);
  EXPECT_EQ(ack(std::chrono::seconds(30)), "S2#2");
  EXPECT_EQ(ack(std::chrono::milliseconds(500)), "");
  // Shown again: the held picture goes now, not when the old period is up, and the next at the full rate.
  dev->limitPage("S1", 0);
  EXPECT_EQ(ack(std::chrono::seconds(5)), "S1#3");
  frame("S1", 4);
  EXPECT_EQ(ack(std::chrono::seconds(5)), "S1#4");
  ::close(b.events[1]);
  b.events[1] = -1;
  delete dev;
}
