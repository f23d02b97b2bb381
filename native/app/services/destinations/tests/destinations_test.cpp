// The destinations section: new records per preset kind, the managed preset added once, fields stored
// with their secrets protected and read back, refusals that keep what was stored, the summary line,
// and the connection test against a real local listener and a closed port.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/session/app_state.h"
#include "app/services/destinations/destinations.h"
#include "app/shell/secret.h"
#include "app/services/streaming/presets.h"
#include "app/settings_pages/tests/private_key.h"
#include "sys/tests/loopback.h"

using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::destinations;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using tavonel::test::PrivateKey;

// An unknown id gives the size of the preset list, one past the last valid index.
size_t presetIndex(const std::string& id) {
  const auto& p = streaming::platformPresets();
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].id == id) return i;
  }
  return p.size();
}

// Stands in for the settings page: the context works on this object's own settings, and each
// announced change is recorded in saves. The context keeps a pointer to settings and the callback
// captures this, so a Section must stay where it was constructed and not be copied or moved.
struct Section {
  AppState app;
  json settings = json::object();
  std::vector<std::string> saves;
  HtmlPage page;
  PageContext ctx{app};
  Section() {
    ctx.settings = &settings;
    ctx.settingsChanged = [this](const std::string& w) { saves.push_back(w); };
  }
  // The returned reference points into the destinations array. A further add can reallocate that
  // array and leave the reference dangling, so finish with one record before adding the next.
  json& add(const std::string& presetId) {
    EXPECT_TRUE(addDestinationFromPreset(page, ctx, presetIndex(presetId))) << presetId;
    return settings["destinations"].back();
  }
};

}  // namespace

// The three presets differ in the members they bring: srt has the latency group, udp the transport
// stream numbers, and tiktok neither of them but a portrait picture.
TEST(Destinations, NewRecordsCarryTheMembersOfTheirKindAndAProtectedServer) {
  PrivateKey key;
  Section s;
  json& srt = s.add("srt");
  // With no server to start from, the member is a plain empty text and not a protected one.
  EXPECT_EQ(srt["server"], "");
  EXPECT_EQ(srt["latency"], 200);
  EXPECT_TRUE(srt["latency"].is_number_integer());
  EXPECT_EQ(srt["srtMode"], "caller");
  EXPECT_EQ(srt["pbkeylen"], 0);
  EXPECT_FALSE(srt.contains("muxrate"));

  json& udp = s.add("udp");
  ASSERT_TRUE(udp["server"].is_string());
  EXPECT_TRUE(isProtectedSecret(udp["server"].get<std::string>()));
  // Reading through destFieldText undoes the protection, so the preset's template comes back as it
  // was.
  EXPECT_EQ(destFieldText(udp, "server"), streaming::findPlatformPreset("udp").urlTemplate);
  // operator[] on a member that is absent inserts null, and null does not equal 0, so this fails
  // for a missing member as well as for a wrong value.
  for (const char* k : {"muxrate", "ttl", "tsServiceId"}) EXPECT_EQ(udp[k], 0) << k;
  EXPECT_EQ(udp["tsService"], "");

  json& tiktok = s.add("tiktok");
  EXPECT_EQ(tiktok["picture"], "portrait");
  EXPECT_FALSE(tiktok.contains("latency"));
  EXPECT_FALSE(tiktok.contains("muxrate"));

  const json& list = s.settings["destinations"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(s.page.selectedDest, list[2]["id"]);
  // Two adds can fall within the same millisecond; the random part of the id is then what keeps
  // them apart.
  EXPECT_NE(list[0]["id"], list[1]["id"]);
  for (const json& d : list) {
    const std::string id = d["id"].get<std::string>();
    EXPECT_EQ(id[0], 'd');
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), std::string::npos) << id;
  }
  // One announcement per add, three in all.
  EXPECT_EQ(s.saves, std::vector<std::string>(3, "destinations"));
}

TEST(Destinations, TheManagedPresetIsAddedOnceThenSelected) {
  PrivateKey key;
  Section s;
  const auto& presets = streaming::platformPresets();
  // The list's size serves as "not found", and the assertion after the loop stops the test before
  // it could be used as an index.
  size_t managed = presets.size();
  for (size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].managed) managed = i;
  }
  ASSERT_LT(managed, presets.size());
  EXPECT_TRUE(addDestinationFromPreset(s.page, s.ctx, managed));
  const std::string first = s.page.selectedDest;
  // Adding another destination moves the selection away from the managed one, so the next call has
  // to bring it back for the check on selectedDest to hold.
  s.add("custom");
  EXPECT_FALSE(addDestinationFromPreset(s.page, s.ctx, managed));
  EXPECT_EQ(s.page.selectedDest, first);
  EXPECT_EQ(s.settings["destinations"].size(), 2u);
  EXPECT_TRUE(platformTaken(s.settings["destinations"], presets[managed]));
  // A list that was not an array is made one before anything is added.
  Section t;
  t.settings["destinations"] = "broken";
  t.add("custom");
  EXPECT_EQ(t.settings["destinations"].size(), 1u);
}

TEST(Destinations, FieldsReadAndStoreAsTheEditorShowsThem) {
  PrivateKey key;
  // One member for each way a field can be read: whole number, fraction, null and plain text.
  json r = {{"latency", 200}, {"muxrate", 2.5}, {"ttl", nullptr}, {"server", "rtmp://plain.example/live"}};
  EXPECT_EQ(destFieldText(r, "latency"), "200");
  // A fraction is shown with six decimals, a whole number with none.
  EXPECT_EQ(destFieldText(r, "muxrate"), "2.500000");
  EXPECT_EQ(destFieldText(r, "ttl"), "");
  EXPECT_EQ(destFieldText(r, "missing"), "");
  // A server typed by hand into the file is used as it is; the next edit stores it protected.
  EXPECT_EQ(destFieldText(r, "server"), "rtmp://plain.example/live");

  struct Case {
    const char* key;
    const char* typed;
    bool numeric;
    json stored;  // null: a protected text whose plain value is `typed`
  };
  // The cases run in order on the same record. Numbers are read from the front of the text and
  // stored as floats: "3.5Mbps" gives 3.5, and "abc", with no number in front, gives 0.
  const Case cases[] = {
      {"latency", "250", true, 250.0},   {"latency", "abc", true, 0.0},       {"muxrate", "3.5Mbps", true, 3.5},
      {"name", "Main feed", false, "Main feed"},                                {"server", "rtmp://127.0.0.1/live", false, nullptr},
      {"key", "abc-123", false, nullptr}, {"passphrase", "short", false, nullptr}, {"streamid", "publish:x", false, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setDestField(r, c.key, c.typed, c.numeric), "") << c.key;
    if (c.stored.is_null()) {
      ASSERT_TRUE(r[c.key].is_string());
      EXPECT_TRUE(isProtectedSecret(r[c.key].get<std::string>())) << c.key;
      // The stored text must not contain the typed one anywhere, not even as a part of it.
      EXPECT_EQ(r[c.key].get<std::string>().find(c.typed), std::string::npos) << c.key;
      EXPECT_EQ(destFieldText(r, c.key), c.typed) << c.key;
    } else {
      EXPECT_EQ(r[c.key], c.stored) << c.key;
      // JSON numbers compare by value, so an integer 250 would equal 250.0 above; the type has to
      // be checked separately.
      EXPECT_TRUE(r[c.key].is_number_float() || r[c.key].is_string()) << c.key;
    }
  }
  // The "abc" case left latency at the float 0.0, which reads as "0" and not "0.000000".
  EXPECT_EQ(destFieldText(r, "latency"), "0");
  // Clearing a secret stores a plain empty text, so an empty member still means that nothing is
  // set.
  EXPECT_EQ(setDestField(r, "key", "", false), "");
  EXPECT_EQ(r["key"], "");
}

TEST(Destinations, RefusedFieldsKeepWhatWasStored) {
  PrivateKey key;
  json r = json::object();
  ASSERT_EQ(setDestField(r, "server", "rtmp://good.example/app", false), "");
  const json before = r;
  // Covers line feed, carriage return, tab, bell and delete. A tab is refused like the others, and
  // so is 0x7f, which lies outside the range below 0x20.
  for (const char* bad : {"rtmp://a\nb", "key\r", "tab\there", "bell\x07", "del\x7f"}) {
    EXPECT_EQ(setDestField(r, "server", bad, false), "Line breaks and control characters are not allowed in this field.")
        << bad;
    // The rule holds for plain fields too, not just for the protected ones.
    EXPECT_NE(setDestField(r, "name", bad, false), "");
  }
  // The copy has no "name", so equality also proves that the refused names did not create that
  // member.
  EXPECT_EQ(r, before);
}

TEST(Destinations, AProtectionFailureIsReportedAndNeverStoresAnEmptyServer) {
  PrivateKey key;
  // A key file that others can read is refused, so nothing can be protected with it.
  const fs::path file = secretKeyFile();
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // mode is changed. The mode is set explicitly because the one given at creation depends on the
  // umask.
  std::ofstream(file, std::ios::binary) << std::string(32, 'k');
  ::chmod(file.c_str(), 0644);

  Section s;
  EXPECT_FALSE(addDestinationFromPreset(s.page, s.ctx, presetIndex("custom")));
  // empty() is true for a null value and for an empty array, so it does not matter whether the
  // refused add created the list.
  EXPECT_TRUE(s.settings["destinations"].empty());
  ASSERT_EQ(s.app.notices.size(), 1u);
  EXPECT_EQ(s.app.notices[0].level, 3);
  EXPECT_NE(s.app.notices[0].title.find("could not be stored protected"), std::string::npos);
  EXPECT_TRUE(s.saves.empty());

  json r = {{"server", "rtmp://kept.example/live"}};
  EXPECT_NE(setDestField(r, "server", "rtmp://new.example/live", false), "");
  // A failed edit leaves the old value, here even an unprotected one, instead of clearing it.
  EXPECT_EQ(r["server"], "rtmp://kept.example/live");
  // An SRT destination has no server to protect and is still added.
  s.add("srt");
}

TEST(Destinations, SummaryCountsWhatGoLiveWillDo) {
  PrivateKey key;
  json ready = {{"platform", "custom"}, {"server", "rtmp://127.0.0.1/live"}, {"key", "k"}};
  json notReady = {{"platform", "custom"}, {"server", ""}};
  json off = ready;
  off["enabled"] = false;
  struct Case {
    json list;
    const char* text;
  };
  // In the mixed list, "of 3" counts every record, "to 2" counts those switched on whether ready
  // or not, and "1 still needs" counts those switched on that lack settings. The record that is
  // off adds to the total alone.
  const Case cases[] = {
      {json::array(), "Go Live has nowhere to stream yet."},
      {json::array({ready}), "Go Live streams to 1 of 1 destination."},
      {json::array({off, off}), "Every destination is off: Go Live has nowhere to stream."},
      {json::array({ready, notReady, off}),
       "Go Live streams to 2 of 3 destinations. 1 still needs its settings (orange dot)."},
      {json::array({notReady, notReady}), "Go Live streams to 2 of 2 destinations. 2 still need its settings (orange dot)."},
  };
  for (const Case& c : cases) EXPECT_EQ(goLiveSummary(c.list), c.text) << c.list.dump();
  EXPECT_TRUE(destinationReady(ready));
  EXPECT_FALSE(destinationReady(notReady));
}

namespace {

// Waits (polling) until the one test of the process has ended; its message and result.
std::pair<std::string, bool> awaitProbe(const std::string& id) {
  auto probe = destinationProbe();
  // 400 polls of 25 ms allow about ten seconds, twice the default timeout of a connection test.
  for (int i = 0; i < 400; ++i) {
    {
      // The lock ends with the inner block, before the sleep, so the worker can store its result
      // between two polls. Tag, message and result are read under one hold and so belong together.
      std::lock_guard<std::mutex> hold(probe->lock);
      if (!probe->running) {
        EXPECT_EQ(probe->destinationId, id);
        return {probe->message, probe->ok};
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ADD_FAILURE() << "the connection test never ended";
  return {};
}

}  // namespace

TEST(Destinations, ConnectionTestReachesAListenerAndReportsAClosedPortOneAtATime) {
  PrivateKey key;
  int port = 0;
  // Nothing here calls accept: the kernel completes the TCP handshake for a listening socket by
  // itself, so connecting succeeds.
  const int fd = systest::listenOnLoopback(port, 4);
  json open = {{"id", "dOpen"}, {"platform", "custom"}, {"key", "k"}};
  ASSERT_EQ(setDestField(open, "server", "rtmp://127.0.0.1:" + std::to_string(port) + "/live", false), "");
  ASSERT_TRUE(startDestinationTest(open));
  auto [message, ok] = awaitProbe("dOpen");
  EXPECT_TRUE(ok) << message;

  // While a test runs, a start for any destination is refused and leaves the running one's tag.
  auto probe = destinationProbe();
  {
    std::lock_guard<std::mutex> hold(probe->lock);
    // Setting the flag by hand makes the refusal independent of how fast a real test would end.
    // The block releases the mutex before the start below, as one thread cannot lock a std::mutex
    // twice.
    probe->running = true;
  }
  json other = {{"id", "dOther"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/x"}, {"key", "k"}};
  EXPECT_FALSE(startDestinationTest(other));
  {
    std::lock_guard<std::mutex> hold(probe->lock);
    EXPECT_EQ(probe->destinationId, "dOpen");
    // The flag has to be cleared again, since no worker exists to do it and further starts in this
    // process would be refused.
    probe->running = false;
  }

  ::close(fd);  // the port is closed now
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(startDestinationTest(open));
  auto [closedMessage, closedOk] = awaitProbe("dOpen");
  // The first run left ok true, so false here shows that the second run replaced the result.
  EXPECT_FALSE(closedOk);
  EXPECT_FALSE(closedMessage.empty());
  // The default timeout of 5000 ms plus one second for starting the worker and polling.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));

  // A destination that fails its check is answered at once, without a network test.
  json empty = {{"id", "dEmpty"}, {"platform", "custom"}, {"server", ""}};
  // The call returns true although no test begins: false is kept for the case that another one is
  // running. The answer is already in the probe on return, so no waiting is needed.
  ASSERT_TRUE(startDestinationTest(empty));
  std::lock_guard<std::mutex> hold(probe->lock);
  EXPECT_FALSE(probe->running);
  EXPECT_FALSE(probe->ok);
  EXPECT_EQ(probe->destinationId, "dEmpty");
  EXPECT_FALSE(probe->message.empty());
}

// A destination whose address comes from its account at Go Live has no address to test before then: it
// says so at once, never "This address has no protocol", also when an address from before the sign-in
// is still in the record.
TEST(Destinations, ConnectionTestOfAnAccountDestinationSaysTheAddressComesAtGoLive) {
  PrivateKey key;
  struct Case {
    json record;
    std::string message;
  };
  // The twitch record has a server and a key that could be tested, yet the account decides. The
  // tavonel-tv record needs no account member for its answer. The last record lacks the sign-in
  // members and gets the sentence of the failed check instead.
  const Case cases[] = {
      {{{"id", "yt"}, {"platform", "youtube"}, {"account", 42}},
       "Tavonel fetches where to stream from your YouTube Live account each time you go live, so there is no address "
       "to test yet."},
      {{{"id", "tw"}, {"platform", "twitch"}, {"account", 7}, {"server", "rtmp://127.0.0.1:1/app/{key}"}, {"key", "old"}},
       "Tavonel fetches where to stream from your Twitch account each time you go live, so there is no address to "
       "test yet."},
      {{{"id", "sc"}, {"platform", "streamingchurch"}, {"sctvUser", "u"}, {"sctvPass", "p"}, {"sctvChannel", "c1"}},
       "Tavonel fetches where to stream from your StreamingChurch account each time you go live, so there is no "
       "address to test yet."},
      {{{"id", "tv"}, {"platform", "tavonel-tv"}},
       "Tavonel fetches where to stream from Tavonel Live TV each time you go live, so there is no address to test "
       "yet."},
      {{{"id", "sc2"}, {"platform", "streamingchurch"}}, "not signed in to StreamingChurch"},
  };
  auto probe = destinationProbe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.dump());
    ASSERT_TRUE(startDestinationTest(c.record));
    // Held to the end of the loop body and released before the next start. The probe is shared by
    // all tests, so the tag check below proves that this call wrote the answer.
    std::lock_guard<std::mutex> hold(probe->lock);
    EXPECT_FALSE(probe->running) << "nothing is tested over the network";
    EXPECT_FALSE(probe->ok);
    EXPECT_EQ(probe->destinationId, c.record["id"]);
    EXPECT_EQ(probe->message, c.message);
  }
}
