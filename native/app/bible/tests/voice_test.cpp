// The show's voice follow: what the recogniser hears becomes the heard line and, after the delay, the
// passage on Preview or on air; and the frame's step that drives the "bible voice" recogniser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/bible/show.h"
#include "sys/tests/temp_folder.h"
#include "app/bible/voice_feed.h"
#include "app/services/speech/speech.h"
#include "app/session/app_state.h"

namespace tavonel {
namespace {

using nlohmann::json;

// John 3 (36 verses), Psalms 23 (6 verses) and Romans 8 (39 verses).
std::string sermonBible() {
  // The verse counts set what the tests can ask for: John 3 ends at 36 and Romans has no chapter
  // but 8, so "john chapter three verse ninety" and "romans chapter nine" lead nowhere.
  json verses = json::array();
  auto add = [&](int b, int c, int n, const char* name) {
    for (int v = 1; v <= n; ++v)
      verses.push_back({{"book", b}, {"chapter", c}, {"verse", v}, {"text", "verse " + std::to_string(v)}, {"book_name", name}});
  };
  add(19, 23, 6, "Psalms");
  add(43, 3, 36, "John");
  add(45, 8, 39, "Romans");
  return json{{"name", "King James Version"}, {"shortname", "KJV"}, {"verses", verses}}.dump();
}

// A show with its own folder, state and settings, on a clock that moves just by tick, so seconds
// of delay cost no real time. attach gets the addresses of app and settings; both are declared
// before show and so outlive it.
struct Rig {
  systest::TempFolder folder;
  AppState app;
  json settings = json::object();
  BibleShow show;
  double t = 1;

  explicit Rig(json voice = json::object()) {
    folder.write("kjv.json", sermonBible());
    settings["bible"] = {{"tr", "kjv"}, {"book", 43}, {"chapter", 3}, {"verse", 1}, {"voice", voice}};
    app.reloadGraphics();
    show.folders = {folder.path};
    show.attach(&app, &settings, [] {});
    show.ensureStarted();
    // The show is ticked until the translation has loaded, for at most 2000 rounds of 5 ms, about
    // 10 s. The clock may move by up to 20 s meanwhile, so the tests count from r.t and not from
    // 1.
    for (int i = 0; i < 2000 && show.loadRunning(); ++i) {
      tick(0.01);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void tick(double dt) {
    t += dt;
    show.tick(t);
  }
  void hear(const std::string& text, bool final = true) { show.onHeard(text, final, t); }
  bool logged(const std::string& line) {
    for (const std::string& l : show.logQueue)
      if (l == line) return true;
    return false;
  }
};

TEST(BibleVoice, SettingsAreReadWithinTheirRange) {
  struct Case {
    json stored;
    VoiceSettings expected;
  };
  // A value of the wrong type gives the default: delay "3" becomes 2 and on "yes" becomes false.
  // Numbers are rounded and kept within 0 to 5: 2.6 gives 3, 9 gives 5, -1 gives 0. The mode is
  // matched with its case, so "Preview" falls back to "air".
  const std::vector<Case> cases = {
      {json::object(), {false, "program", 2, "air", "focus"}},
      {{{"on", true}, {"source", "in3"}, {"delay", 9}, {"mode", "preview"}, {"vocab", "open"}},
       {true, "in3", 5, "preview", "open"}},
      {{{"delay", -1}, {"mode", "Preview"}, {"vocab", "every"}}, {false, "program", 0, "air", "focus"}},
      {{{"delay", 2.6}}, {false, "program", 3, "air", "focus"}},
      {{{"delay", "3"}, {"on", "yes"}}, {false, "program", 2, "air", "focus"}},
  };
  for (const Case& c : cases) {
    Rig r(c.stored);
    EXPECT_EQ(r.show.voiceSettings(), c.expected) << c.stored.dump();
  }
  Rig r;
  r.show.setVoiceSettings({true, "ch1", 4, "preview", "open"});
  EXPECT_EQ(r.settings["bible"]["voice"],
            (json{{"on", true}, {"source", "ch1"}, {"delay", 4}, {"mode", "preview"}, {"vocab", "open"}}));
  EXPECT_EQ(r.settings["bible"]["tr"], "kjv") << "the rest of the section stays";
}

TEST(BibleVoice, TheHeardLine) {
  Rig r;
  r.hear("for god so loved", false);
  EXPECT_EQ(r.show.heardText, "for god so loved");
  EXPECT_TRUE(r.show.heardPartial);
  r.hear(" [unk]  [unk] ");
  EXPECT_EQ(r.show.heardText, "for god so loved") << "only unknown words change nothing";
  // A run of unknown words becomes one ellipsis. The space before the second [unk] and the one
  // after it both stay, hence the two spaces.
  r.hear("one [unk] [unk] two");
  EXPECT_EQ(r.show.heardText, "one \u2026  two");
  EXPECT_FALSE(r.show.heardPartial);

  // A long final line keeps its end, cut where a character begins, and goes 12 s later.
  std::string longText = "x";
  while (longText.size() < 300) longText += " \u00e9\u00e9";
  // longText is 1 + 60 x 5 = 301 bytes, as each accented letter takes two. At most 110 of them
  // stay, behind an ellipsis of 3 bytes.
  r.hear(longText);
  const std::string& shown = r.show.heardText;
  ASSERT_EQ(shown.compare(0, 3, "\u2026"), 0);
  EXPECT_LE(shown.size(), 3u + 110u);
  EXPECT_GE(shown.size(), 3u + 109u);
  EXPECT_NE(static_cast<unsigned char>(shown[3]) & 0xC0, 0x80) << "no half character after the ellipsis";
  EXPECT_EQ(longText.compare(longText.size() - (shown.size() - 3), std::string::npos, shown, 3), 0);
  r.tick(11.9);
  EXPECT_FALSE(r.show.heardText.empty());
  r.tick(0.2);
  EXPECT_TRUE(r.show.heardText.empty());
}

TEST(BibleVoice, AHeardReferenceGoesToPreviewAfterItsDelay) {
  Rig r({{"on", true}, {"mode", "preview"}, {"delay", 2}});
  r.hear("turn with me to john chapter three verse sixteen");
  ASSERT_TRUE(r.show.heardPending);
  EXPECT_EQ(r.show.heardPending->text, "John 3:16");
  EXPECT_DOUBLE_EQ(r.show.heardPending->delay, 2);
  r.tick(1.9);
  EXPECT_TRUE(r.show.heardPending) << "still waiting";
  EXPECT_FALSE(r.show.shown && r.show.shown->ref == "John 3:16");
  r.tick(0.2);
  EXPECT_FALSE(r.show.heardPending);
  ASSERT_TRUE(r.show.shown);
  EXPECT_EQ(r.show.shown->ref, "John 3:16");
  EXPECT_FALSE(r.show.isOnAir());
  EXPECT_EQ(r.app.previewGfx, r.show.bibleGraphicId());
  // Without this, the comparison above would also hold for two empty ids.
  EXPECT_FALSE(r.app.previewGfx.empty());
  EXPECT_TRUE(r.logged("Bible: heard John 3:16"));

  // The same reference again within 20 s is not taken again; after that it is.
  r.tick(5);
  // John 3:16 was shown 5 s ago, still within the 20 s. The next tick makes it 21 s, and 23.1 s
  // since it was first heard, so the limit is past by either count.
  r.hear("john three sixteen");
  EXPECT_FALSE(r.show.heardPending);
  r.tick(16);
  r.hear("john three sixteen");
  EXPECT_TRUE(r.show.heardPending);
  // A different one replaces it with a fresh delay; Cancel drops it.
  r.tick(1);
  r.hear("romans eight twenty eight");
  ASSERT_TRUE(r.show.heardPending);
  EXPECT_EQ(r.show.heardPending->text, "Romans 8:28");
  EXPECT_DOUBLE_EQ(r.show.heardPending->dueAt, r.t + 2);
  r.show.dismissHeard();
  // 3 s is longer than the 2 s delay, so Romans 8:28 would be shown by now had it not been
  // dropped.
  r.tick(3);
  EXPECT_EQ(r.show.shown->ref, "John 3:16");
}

TEST(BibleVoice, OnAirModeAndWhatIsNotTaken) {
  Rig r({{"on", true}, {"mode", "air"}, {"delay", 0}});
  r.hear("psalm twenty three");
  ASSERT_TRUE(r.show.shown) << "delay 0 shows it at once";
  EXPECT_EQ(r.show.shown->ref, "Psalms 23:1") << "a chapter alone shows its first verse";
  EXPECT_TRUE(r.show.isOnAir());
  // 25 s is past the 20 s in which a repeat is ignored, so the refusal that follows comes from the
  // verse being on air.
  r.tick(25);
  r.hear("psalm twenty three verse one");
  EXPECT_FALSE(r.show.heardPending) << "already on air";
  for (const char* text : {"john chapter three verse ninety", "romans chapter nine verse one", "john three",
                           "[unk]", "romans eight twenty eight"}) {
    SCOPED_TRACE(text);
    // The last text goes in as a partial line, the others as final ones. Further down the same
    // words are taken once they arrive as final, so it is the open end that holds them back here.
    r.hear(text, std::string(text) != "romans eight twenty eight");
    EXPECT_EQ(r.show.shown->ref, "Psalms 23:1") << "a partial line waits for a word after the verse";
  }
  r.hear("romans eight twenty eight and", false);
  EXPECT_EQ(r.show.shown->ref, "Psalms 23:1") << "the verse may go on";
  r.hear("romans eight twenty eight");
  EXPECT_EQ(r.show.shown->ref, "Romans 8:28");
  EXPECT_TRUE(r.show.isOnAir());

  r.show.setVoiceSettings({true, "program", 3, "air", "focus"});
  r.hear("john three sixteen");
  EXPECT_TRUE(r.show.heardPending);
  r.show.setVoiceSettings({false, "program", 3, "air", "focus"});
  EXPECT_FALSE(r.show.heardPending) << "switching off drops what waits";
  EXPECT_TRUE(r.show.heardText.empty());
}

TEST(BibleVoiceFeed, SoundKeysOfTheVoiceSources) {
  AppState app;
  Input in;
  in.id = "in2";
  in.sourceId = "s7";
  app.inputs.push_back(in);
  // This copy keeps the sourceId s7 but has no source, so it falls back to master, as an empty or
  // unknown name does. A mixer channel gets "ch:" before its id.
  Input gone = in;
  gone.id = "in3";
  gone.hasSource = false;
  app.inputs.push_back(gone);
  app.setup = {{"mixer", {{"channels", json::array({{{"id", "mic1"}, {"kind", "mic"}}})}}}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"program", "master"}, {"master", "master"}, {"", "master"},      {"in2", "s7"},
      {"in3", "master"},     {"mic1", "ch:mic1"}, {"removed", "master"}};
  for (const auto& [source, key] : cases) EXPECT_EQ(voiceTapKey(source, app), key) << source;
}

TEST(BibleVoiceFeed, DrivesTheRecogniserAndReportsItsFailureOnce) {
  Rig r({{"on", true}, {"vocab", "open"}});
  systest::TempFolder empty;
  // No recogniser library in its folder: the engine fails at once.
  LiveCaptions voice((empty.path / "speech").string(), (empty.path / "models").string(), "", "bible voice");
  // The same feed goes through every step. However many steps run while voice is on, the tap is
  // set once, to "master", and the failure gives one notice.
  VoiceFeed feed;
  std::vector<std::string> taps;
  VoiceLinks links;
  links.setTap = [&](const std::string& k) { taps.push_back(k); };
  links.takeTap = [](std::vector<float>& out) { out.assign(960, 0.f); };
  VoiceStatus st;
  // The failure may take several steps to show, so state 5 is waited for, up to 500 rounds of 10
  // ms, about 5 s.
  for (int i = 0; i < 500 && st.state != 5; ++i) {
    st = runBibleVoiceStep(r.show, voice, feed, links, r.app, r.t);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(st.state, 5);
  EXPECT_EQ(st.statusText.rfind("the speech engine is not installed", 0), 0u) << st.statusText;
  for (int i = 0; i < 3; ++i) runBibleVoiceStep(r.show, voice, feed, links, r.app, r.t);
  int stopped = 0;
  for (const Notice& n : r.app.notices)
    if (n.title == "Voice detection stopped: " + st.statusText) {
      ++stopped;
      EXPECT_EQ(n.level, 3);
      EXPECT_FLOAT_EQ(n.seconds, 8);
    }
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(taps, (std::vector<std::string>{"master"}));
  // A failure leaves the recogniser enabled. It is the setting switched off below that disables
  // it, and one step is enough for that and for releasing the tap.
  EXPECT_TRUE(voice.enabled());

  r.show.setVoiceSettings({false, "program", 2, "air", "focus"});
  runBibleVoiceStep(r.show, voice, feed, links, r.app, r.t);
  EXPECT_FALSE(voice.enabled());
  EXPECT_EQ(taps.back(), "") << "the tap is released";
  EXPECT_EQ(voice.currentState(), CaptionState::Off);
}

}  // namespace
}  // namespace tavonel
