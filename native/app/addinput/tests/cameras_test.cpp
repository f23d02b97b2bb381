// The camera side of the add-input page: tiles from a scan, the set-up panel's choices and document,
// formats that arrive late, a microphone unplugged while chosen, and the text shortening of tiles.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "app/addinput/add_input.h"
#include "decklink/session.h"
#include "decklink/simulated_card.h"

using namespace tavonel::addinput;
using nlohmann::json;
using tavonel::platform::CaptureMode;

TEST(AddInputCameras, TilesLeaveOutNdiAndNumberNamesakes) {
  const std::vector<FoundSource> tiles =
      cameraTiles({"NDI Webcam Input", "Cam", "Sandisk Cam", "Cam", "HD Webcam C920"},
                  {"Built-in Audio", "HD Webcam C920 Analog Stereo"});
  std::vector<std::string> ids;
  for (const FoundSource& t : tiles) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"camera:Cam", "camera:Sandisk Cam", "camera:Cam #2", "camera:HD Webcam C920"}));
  EXPECT_EQ(tiles[3].audio, "HD Webcam C920 Analog Stereo");
  EXPECT_EQ(tiles[3].detail, "Microphone found");
  EXPECT_EQ(tiles[0].detail, "Video only unless you pick a mic");

  struct {
    const char* name;
    bool ndi;
  } words[] = {{"NDI Audio", true}, {"NewTek-Out", true}, {"newtek ndi audio", true}, {"Sandisk Extreme", false},
               {"Andi's mic", false}, {"(NDI)", true}};
  for (const auto& w : words) EXPECT_EQ(hasNdiWord(w.name), w.ndi) << w.name;
}

// A capture card has no V4L2 node: its inputs join the list from the card layer, under names that the
// card capture reads back as a card and its input's ordinal. A card that only plays is no input.
TEST(AddInputCameras, CaptureCardInputsJoinTheCameraList) {
  const auto driver = tavonel::platform::dl::simulatedDriver(json::parse(R"({"version": "16.1.0", "cards": [
      {"name": "Duo 1", "capture": true, "playback": true}, {"name": "Out", "capture": false, "playback": true},
      {"name": "Duo 2", "capture": true}]})"));
  ASSERT_TRUE(driver);
  tavonel::platform::SourceListers machine;
  machine.cameras = [] { return std::vector<std::string>{"Desk Cam"}; };
  const std::vector<std::string> names =
      withCardInputs(machine, [&] { return tavonel::platform::dl::listInputs(driver.get()); }).cameras();
  ASSERT_EQ(names, (std::vector<std::string>{"Desk Cam", "DeckLink Video Capture", "DeckLink Video Capture (2)"}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(tavonel::platform::isDeckLinkCaptureName(names[1 + i])) << names[1 + i];
    EXPECT_EQ(tavonel::platform::deviceOrdinal(names[1 + i]), i) << names[1 + i];
  }
  // No driver here: the cameras alone.
  EXPECT_EQ(withCardInputs(machine, [] { return tavonel::platform::dl::listInputs(nullptr); }).cameras(),
            std::vector<std::string>{"Desk Cam"});
}

// The sidebar's live counts: what the scan found, the microphones with the desktop sound once a scan was
// taken, NDI sources only while NDI can receive.
TEST(AddInputCameras, SidebarCountsFollowTheScan) {
  AddInputPage s;
  EXPECT_EQ(sourceCount(s, "audio", true, 4), 0);  // nothing scanned yet
  EXPECT_EQ(sourceCount(s, "ndi", false, 4), 0);
  EXPECT_EQ(sourceCount(s, "ndi", true, 4), 4);
  EXPECT_EQ(sourceCount(s, "srt", true, 4), std::nullopt);
  s.screens.resize(2);
  s.windows.resize(5);
  s.cameras = cameraTiles({"Cam A"}, {});
  s.microphones = {"Desk Mic", "Cam A Microphone"};
  s.scanTaken = true;
  EXPECT_EQ(sourceCount(s, "screen", false, 0), 2);
  EXPECT_EQ(sourceCount(s, "window", false, 0), 5);
  EXPECT_EQ(sourceCount(s, "camera", false, 0), 1);
  EXPECT_EQ(sourceCount(s, "audio", false, 0), 3);
}

TEST(AddInputCameras, PickingPresetsTheSoundChoices) {
  AddInputPage s;
  s.microphones = {"Desk Mic", "USB Mic"};
  FoundSource withMic{"camera:A", "A"};
  withMic.audio = "USB Mic";
  FoundSource noMic{"camera:B", "B"};
  s.cameraFormat = "1280x720@30";
  s.cameraPanelHeight = 200;
  pickCamera(s, withMic);
  EXPECT_EQ(s.selectedCamera, "camera:A");
  EXPECT_TRUE(s.cameraSoundOn);
  EXPECT_EQ(s.cameraMic, "USB Mic");
  EXPECT_EQ(s.cameraFormat, "");
  EXPECT_EQ(s.cameraPanelHeight, 0);
  pickCamera(s, noMic);
  EXPECT_FALSE(s.cameraSoundOn);
  EXPECT_EQ(s.cameraMic, "Desk Mic");
  pickCamera(s, noMic);
  EXPECT_EQ(s.selectedCamera, "") << "a click on the open tile closes its panel";
  s.microphones.clear();
  pickCamera(s, noMic);
  EXPECT_EQ(s.cameraMic, "");
}

TEST(AddInputCameras, PanelDocumentAndAMicrophoneThatWasUnplugged) {
  AddInputPage s;
  s.microphones = {"Desk Mic", "USB Mic"};
  FoundSource cam{"camera:Cam", "Cam"};
  cam.audio = "USB Mic";
  pickCamera(s, cam);
  int index = -1;
  EXPECT_EQ(microphoneChoices(s, cam, &index), (std::vector<std::string>{"Desk Mic", "USB Mic  (this camera's microphone)"}));
  EXPECT_EQ(index, 1);
  std::string label;
  EXPECT_EQ(cameraDocument(s, cam, &label), (json{{"kind", "camera"}, {"name", "Cam"}, {"device", "Cam"}, {"audio", "USB Mic"}}));
  EXPECT_EQ(label, "Cam with sound");

  // The chosen microphone vanishes from the next scan: it stays the choice, says so, and is used.
  s.microphones = {"Desk Mic"};
  const auto choices = microphoneChoices(s, cam, &index);
  EXPECT_EQ(choices.back(), "USB Mic (not connected)");
  EXPECT_EQ(index, static_cast<int>(choices.size()) - 1);
  EXPECT_EQ(cameraDocument(s, cam, &label)["audio"], "USB Mic");

  s.cameraSoundOn = false;
  s.cameraFormat = "1920x1080@30";
  EXPECT_EQ(cameraDocument(s, cam, &label), (json{{"kind", "camera"}, {"name", "Cam"}, {"device", "Cam"}, {"camFormat", "1920x1080@30"}}));
  EXPECT_EQ(label, "Cam");

  s.microphones.clear();
  s.cameraMic.clear();
  EXPECT_EQ(microphoneChoices(s, cam, &index), std::vector<std::string>{"No microphones found"});
}

TEST(AddInputCameras, FormatsArriveLateAndAnEarlyChoiceStaysSelectable) {
  // The probe answers "not yet" until it has read the camera; the page asks it every frame.
  bool probed = false;
  std::vector<std::string> asked;
  FormatReader reader([&](const std::string& name, std::vector<CaptureMode>& out) {
    asked.push_back(name);
    if (!probed) return false;
    out.clear();
    if (name == "Cam") out = {{1920, 1080, 30, true}, {1280, 720, 59.94, true}, {1920, 1080, 30, true}, {0, 0, 0, false}};
    return true;
  });
  AddInputPage s;
  CameraFormats f = reader.get("Cam");
  EXPECT_FALSE(f.known);
  // Until the real list is in, the common formats stand in; a choice made from them is kept as its
  // own entry when the real list does not have it.
  auto entries = formatChoices(s, f);
  ASSERT_GT(entries.size(), 1u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"", "Automatic (recommended)"}));
  EXPECT_EQ(entries[1].first, "1280x720@25");
  s.cameraFormat = "3840x2160@25";
  probed = true;
  f = reader.get("Cam");
  ASSERT_TRUE(f.known);
  entries = formatChoices(s, f);
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "1920x1080@30", "1280x720@59.94", "3840x2160@25"}));
  EXPECT_EQ(entries[2].second, "1280 × 720 · 59.94 fps");
  EXPECT_EQ(asked, (std::vector<std::string>{"Cam", "Cam"}));
  // A camera that offers nothing keeps the common formats.
  EXPECT_TRUE(reader.get("Other").known);
  EXPECT_EQ(formatChoices(s, reader.get("Other")).size(), tavonel::platform::fallbackCaptureModes().size());
}

TEST(AddInputCameras, GridColumnsAndShortenedNames) {
  EXPECT_EQ(gridColumns(500, 1), 2);
  EXPECT_EQ(gridColumns(400, 1), 1);
  EXPECT_EQ(gridColumns(10, 1), 1);
  EXPECT_EQ(gridColumns(1000, 2), 2);
  const auto bytes = [](const std::string& t) { return static_cast<float>(t.size()); };
  EXPECT_EQ(elideText("short", 10, bytes), "short");
  // "…" is three bytes; what is kept never ends inside a UTF-8 sequence.
  const std::string cut = elideText("Kamera Größe über alles", 12, bytes);
  EXPECT_LE(cut.size(), 12u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  const std::string kept = cut.substr(0, cut.size() - 3);
  EXPECT_TRUE(kept.empty() || (static_cast<unsigned char>(kept.back()) & 0xC0) != 0xC0);
  for (size_t w = 0; w < 30; ++w) {
    const std::string t = elideText("ääääääääää", static_cast<float>(w), bytes);
    const std::string body = t.size() >= 3 && t.substr(t.size() - 3) == "…" ? t.substr(0, t.size() - 3) : t;
    EXPECT_EQ(body.size() % 2, 0u) << w;
  }
}

TEST(AddInputNdi, TheSetUpPanelsChoicesMakeTheDocumentAndLabel) {
  const std::vector<FoundSource> tiles = ndiTiles({{"DESK (Cam 1)", "127.0.0.1:5961", false}});
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].id, "ndi:DESK (Cam 1)");
  EXPECT_EQ(tiles[0].detail, "NDI on your LAN \u2014 audio included");
  struct Case {
    const char* what;
    bool withSound, highQuality, audioOnly;
    const char* bandwidth;
    bool audio, lowLatency;
    const char* label;
  };
  const Case cases[] = {
      {"start values", true, true, false, "high", true, false, "DESK (Cam 1) with sound"},
      {"low bandwidth, video only", false, false, false, "low", false, true, "DESK (Cam 1)"},
      {"audio only", true, true, true, "audio", true, false, "DESK (Cam 1) (audio)"},
      // "No sound" after "Audio only" keeps audio only, and with it the sound.
      {"audio only, then no sound", false, false, true, "audio", true, false, "DESK (Cam 1) (audio)"},
  };
  for (const Case& c : cases) {
    AddInputPage state;
    state.ndiWithSound = c.withSound;
    state.ndiHighQuality = c.highQuality;
    state.ndiAudioOnly = c.audioOnly;
    std::string label;
    const json doc = ndiDocument(state, tiles[0], &label);
    EXPECT_EQ(doc, (json{{"device", "DESK (Cam 1)"}, {"kind", "camera"}, {"name", "DESK (Cam 1)"}, {"ndi", true},
                         {"ndiAudio", c.audio}, {"ndiBandwidth", c.bandwidth}, {"ndiBuffer", 3},
                         {"ndiLowLatency", c.lowLatency}, {"ndiName", "DESK (Cam 1)"}, {"ndiUrl", "127.0.0.1:5961"}}))
        << c.what;
    EXPECT_EQ(label, c.label) << c.what;
  }
  EXPECT_EQ(AddInputPage().ndiWithSound, true);
  EXPECT_EQ(AddInputPage().ndiHighQuality, true);
  EXPECT_EQ(AddInputPage().ndiAudioOnly, false);
}
