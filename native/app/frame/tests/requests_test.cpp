// Page requests, added inputs, dropped files and the project requests on a real application state,
// real settings and the real project host in a private folder, with the request keys of the frame and
// of the features that own the pages and inputs asked for: the dispatch chain and its owners, the input
// descriptions and their places, playlist files, the drop limit and refusals, and New / Open / Save /
// Save As / recent projects with the host's prompts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/addinput/feature.h"
#include "app/services/add_inputs/add_inputs.h"
#include "app/frame/frame.h"
#include "app/frame/requests.h"
#include "app/frame/tests/requests_rig.h"
#include "app/graphics/page/feature.h"
#include "app/host/tests/view_rig.h"
#include "app/inputsettings/feature.h"
#include "app/layers/feature.h"
#include "app/mixer/feature.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/services/captures/captures.h"
#include "app/platform/capture/media_probe.h"
#include "app/playlists_page/feature.h"
#include "app/portrait/page/feature.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/files.h"
#include "app/session/project_host/desktop_services.h"
#include "app/session/project_host/project_host.h"
#include "app/session/session_defaults.h"
#include "app/session/settings.h"
#include "app/settings_pages/feature.h"
#include "app/squeeze/feature.h"
#include "app/syscheck/feature.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/log.h"
#include "app/window/file_drop.h"
#include "sys/clock.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavonel;

namespace {

struct Requests : ::testing::Test, frametest::RequestsRig {
  EngineView engine;
  std::vector<std::string> picks;
  std::vector<std::string> pickTitles;
  std::vector<std::string> sent;

  void SetUp() override {
    ASSERT_TRUE(openProject());
    for (void (*install)(host::FeatureHost&) :
         {addinput::install, graphics_page::install, inputsettings::install, layers::install, mixer::install,
          playlists_page::install, portrait_page::install, settings_pages::install, squeeze::install, syscheck::install})
      install(rig.host);
    rig.host.pickFiles.claim([this](const std::string& title, const std::vector<platform::FileType>&, bool) {
      pickTitles.push_back(title);
      return std::exchange(picks, {});
    });
    engine.ready = true;
    engine.send = [this](const json& c) { sent.push_back(c.dump()); };
  }
  void TearDown() override { closeLog(); }

  void request(const std::string& r) {
    app.requests.open(r);
    step();
  }
  void step(double now = 1) {
    host::FrameView view = rig.view();
    RequestStep st{app, settings, *project, drop, engine, view, memory, now, [] { return 2; }, dropTest};
    runRequestSteps(st);
    rig.host.run(host::Phase::Requests, view);
  }
  void ask(ProjectRequest::Ask a) { app.requests.post(ProjectRequest{a}); }
  std::string log() { return systest::readFile(tmp / "tavonel.log"); }
  std::string file(const std::string& name, const std::string& text = "x") {
    systest::writeFile(tmp / name, text);
    return (tmp / name).string();
  }
  void addGen(const std::string& name) { app.addInput({{"kind", "gen"}, {"name", name}}); }
  std::string dropTest;
};

TEST_F(Requests, EveryKeyHasTheOneOwnerThatInstalledItAndASecondIsRefused) {
  EXPECT_EQ(log().find("has an owner already"), std::string::npos) << "the frame and the features share no key";
  for (const char* key : {"playlists:", "layers:edit:", "action:addInputDoc:", "action:sc:", "tour:", "url:"})
    EXPECT_TRUE(rig.host.handles(key)) << key;
  std::vector<std::string> second;
  for (const char* key : {"playlists:", "action:sc:", "url:"})
    EXPECT_FALSE(rig.host.request(key, [&](const std::string& rest, host::FrameView&) { second.push_back(rest); })) << key;
  EXPECT_NE(log().find("the request key \"playlists:\" has an owner already"), std::string::npos);
  request("playlists:breaks");
  request("action:sc:run");
  EXPECT_TRUE(second.empty()) << "the first owner still serves";
  EXPECT_EQ(app.pages.playlistsTab, "breaks");
  EXPECT_TRUE(app.systemCheck.run);
}

TEST_F(Requests, AFolderButtonHandsTheFilesFolderToTheFileManagerAsOnePathOrSaysWhyNot) {
  systest::ScopedEnv env{"PATH"};
  const fs::path bin = tmp / "bin", record = tmp / "opened.txt";
  fs::create_directories(bin);
  // The stand-in opener writes how many arguments it got and each on a line of its own.
  systest::writeFile(bin / "xdg-open", "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                                           record.string() + ".tmp' && mv '" + record.string() + ".tmp' '" +
                                           record.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  const auto opened = [&] {
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string text = systest::readFile(record);
    fs::remove(record);
    return text;
  };
  fs::create_directories(tmp / "-n show; ls" / "clips");
  fs::create_directories(tmp / "-x");
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path);  // a relative path, as a hand-edited project may hold
  struct Case {
    std::string path, folder;
  };
  const Case cases[] = {
      {(tmp / "-n show; ls" / "clips" / "a b.mp4").string(), (tmp / "-n show; ls" / "clips").string()},
      {"-x/clip.mp4", (tmp / "-x").string()},
  };
  for (const Case& c : cases) {
    app.requests.post(RevealFile{c.path});
    step();
    EXPECT_EQ(opened(), "1\n" + c.folder + "\n") << c.path;
  }
  fs::current_path(before);
  EXPECT_TRUE(app.notices.empty());

  // A folder that is not there (a drive taken out), and no file manager: said, nothing started.
  app.requests.post(RevealFile{(tmp / "gone" / "clip.mp4").string()});
  step();
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "The folder " + (tmp / "gone").string() + " is not there.");
  ::setenv("PATH", (tmp / "nowhere").c_str(), 1);
  app.requests.post(RevealFile{(tmp / "-x" / "clip.mp4").string()});
  step();
  ASSERT_EQ(app.notices.size(), 1u) << "the same notice, replaced";
  EXPECT_EQ(app.notices[0].title, "No file manager to open " + (tmp / "-x").string() + ".");
  EXPECT_FALSE(fs::exists(record));

  // An opener that starts but finds nothing on this desktop to open folders with ends with 3 (others
  // with 4): said once it has ended, in a later frame.
  for (const auto& [code, sentence] : {std::pair<int, std::string>{3, "No file manager to open "},
                                       std::pair<int, std::string>{4, "The file manager could not open "}}) {
    SCOPED_TRACE(code);
    app.notices.clear();
    systest::writeFile(bin / "xdg-open", "#!/bin/sh\nexit " + std::to_string(code) + "\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    app.requests.post(RevealFile{(tmp / "-x" / "clip.mp4").string()});
    for (int i = 0; i < 500 && app.notices.empty(); ++i) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(app.notices.size(), 1u);
    EXPECT_EQ(app.notices[0].title, sentence + (tmp / "-x").string() + ".");
    EXPECT_EQ(app.notices[0].level, 2);

    // A folder asked as an address (the Bible dock's folder button) says the same.
    app.notices.clear();
    app.requests.open("url:" + (tmp / "-x").string());
    for (int i = 0; i < 500 && app.notices.empty(); ++i) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(app.notices.size(), 1u);
    EXPECT_EQ(app.notices[0].title, sentence + (tmp / "-x").string() + ".");
  }
}

// A capture run the input upkeep would see, kept by the test.
struct CaptureRun : CaptureController {
  std::set<std::string> running;
  std::vector<std::string> stopped;
  std::vector<std::pair<std::string, nlohmann::json>> takeEvents() override { return {}; }
  bool runsCaptureFor(const std::string& id) const override { return running.count(id) > 0; }
  void stop(const std::string& id) override {
    running.erase(id);
    stopped.push_back(id);
  }
};

TEST_F(Requests, ANewCaptureFormatStopsTheCameraCaptureAndReopensTheInputInIt) {
  CaptureRun cards, cameras;
  CaptureRoutes& routes = rig.host.service<CaptureRoutes>();
  routes.cards = &cards;
  routes.cameras = &cameras;
  app.builders.cameraDeviceArgs = [](const std::string& device, const std::string& format, const std::string&) {
    return std::vector<std::string>{"-video_size", format, "-i", device};
  };
  app.addInput({{"kind", "camera"}, {"name", "Desk"}, {"device", "Desk Cam"}});
  app.addInput({{"kind", "camera"}, {"name", "Other"}, {"device", "Other Cam"}});
  Input& desk = app.inputs[0];
  const std::string id = desk.id, other = app.inputs[1].id, oldSource = desk.sourceId;
  cameras.running = {id, other};
  desk.captureFormat = {{"event", "format"}, {"videoPipe", "/run/old"}};
  // As the General section writes it before it asks.
  desk.settings["camFormat"] = "1280x720@60";
  request("action:captureFormat:" + id);
  EXPECT_EQ(cameras.stopped, std::vector<std::string>{id}) << "only that camera's capture, in its old format";
  EXPECT_TRUE(cards.stopped.empty());
  EXPECT_NE(desk.sourceId, oldSource);
  EXPECT_FALSE(desk.captureFormat.is_object());
  EXPECT_EQ(desk.ffmpegArgs, (std::vector<std::string>{"-video_size", "1280x720@60", "-i", "Desk Cam"}));
  EXPECT_NE(log().find("camera \"Desk\": capture format 1280x720@60"), std::string::npos) << log();
  // An input that chooses no format (or none at all) is left as it is.
  app.addInput({{"kind", "gen"}, {"name", "Bars"}});
  const std::string bars = app.inputs[2].sourceId;
  request("action:captureFormat:" + app.inputs[2].id);
  request("action:captureFormat:nobody");
  EXPECT_EQ(app.inputs[2].sourceId, bars);
  EXPECT_EQ(cameras.stopped.size(), 1u);
}

TEST_F(Requests, EveryPageRequestOfOneFrameIsServedInTheOrderAsked) {
  // Two parts of the interface asking in the same frame: neither request is lost to the other.
  app.requests.open("audio-fx:id:a1");
  app.requests.open("playlists:breaks");
  step();
  EXPECT_EQ(rig.takeOpenPages(), (std::vector<std::string>{"audio-fx", "playlists"}));
  EXPECT_EQ(app.pages.audioFxChannel, "a1");
  EXPECT_EQ(app.pages.playlistsTab, "breaks");
  // Served in order, so the later of two asks for one page is what the page shows.
  app.requests.open("playlists:playlists");
  app.requests.open("playlists:breaks");
  app.requests.open("playlists:sources");
  step();
  EXPECT_EQ(app.pages.playlistsTab, "sources");
  EXPECT_TRUE(app.requests.waitingTexts().empty());
}

TEST_F(Requests, TheChainOpensPagesWithTheirTargetsAndFirstMatchWins) {
  for (int i = 0; i < 3; ++i) addGen("Cam " + std::to_string(i + 1));
  const std::string third = app.inputs[2].id;
  struct Case {
    std::string request;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"input-settings:0", {}},
      {"input-settings:abc", {}},
      {"input-settings:3", {"input-settings"}},
      {"input-settings:4", {}},
      {"input-settings:-1", {}},
      {"input-settings:", {}},
      {"playlists:create", {"playlists"}},
      {"playlists:breaks", {"playlists"}},
      {"graphics:new", {"graphics"}},
      {"webpage:in7", {"webpage"}},
      {"audio-fx:id:a1", {"audio-fx"}},
      {"settings:portrait-dialog", {"portrait"}},
      {"settings:syscheck", {"syscheck"}},
      {"destinations", {"settings"}},
      {"mixer", {"mixer"}},
      {"nonsense", {}},
      {"buses:1", {"buses"}},
  };
  for (const Case& c : cases) {
    request(c.request);
    EXPECT_EQ(rig.takeOpenPages(), c.opened) << c.request;
    EXPECT_TRUE(app.requests.waitingTexts().empty());
  }
  EXPECT_EQ(app.pages.inputSettingsId, third);
  EXPECT_EQ(app.pages.createKind, "workspace");
  EXPECT_EQ(app.pages.playlistsTab, "breaks");
  EXPECT_EQ(app.webPageInput, "in7");
  EXPECT_EQ(app.pages.audioFxChannel, "a1");
  EXPECT_NE(log().find("no window for \"nonsense\""), std::string::npos);

  // The system check's flags and payload.
  request("action:sc:apply");
  EXPECT_TRUE(app.systemCheck.apply);
  EXPECT_TRUE(app.systemCheck.applyPayload.is_null());
  request("action:sc:apply:{\"encoder\":\"x264\"}");
  EXPECT_EQ(app.systemCheck.applyPayload, json({{"encoder", "x264"}}));
  request("action:sc:fix:gpuSched");
  EXPECT_TRUE(app.systemCheck.fixGpuScheduling);

  // Squeeze designer: the bare and empty forms take the first squeezeback, or tell how to make one.
  rig.takeOpenPages();
  request("squeeze-designer:");
  ASSERT_FALSE(app.notices.empty());
  EXPECT_EQ(app.notices.back().title, "Make a squeezeback first (Playlists & Breaks \u2192 Squeezebacks).");
  app.setup["breaks"]["squeezes"] = json::array({{{"id", "sq1"}}, {{"id", "sq2"}}});
  request("squeeze-designer:");
  request("squeeze-designer:sq2");
  EXPECT_EQ(rig.takeOpenPages(), (std::vector<std::string>{"squeeze-designer"}));
  EXPECT_EQ(app.pages.squeezeId, "sq2");

  // The language page: "en" saved when none was chosen, and the page closes.
  settings.document.erase("language");
  rig.host.openPage("language");
  request("action:languageChosen");
  EXPECT_EQ(settings.document["language"], "en");
  EXPECT_EQ(readJsonFile(settings.path)["language"], "en");
  EXPECT_FALSE(rig.host.isPageOpen("language"));

  // A picked picture waits for its page.
  picks = {"/pics/logo.png"};
  request("action:pickImage:logo");
  EXPECT_EQ(app.pages.pickedImage, json({{"for", "logo"}, {"path", "/pics/logo.png"}}));
  EXPECT_EQ(pickTitles.back(), "Choose a picture");
}

TEST_F(Requests, InputDescriptionsTakeTheirPlaceAndPreview) {
  for (int i = 0; i < 3; ++i) addGen("Cam " + std::to_string(i + 1));
  const std::string first = app.inputs[0].id;
  request("action:addInputDoc:{\"doc\":{\"kind\":\"gen\",\"name\":\"Bars\",\"gen\":{\"type\":\"bars\"}},\"position\":1}");
  ASSERT_EQ(app.inputs.size(), 4u);
  EXPECT_EQ(app.inputs[0].name, "Bars");
  EXPECT_EQ(app.inputs[1].id, first);
  EXPECT_EQ(app.previewIndex, 0);
  const json doc = app.toSessionJson();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(doc["inputs"][i]["num"], i + 1);
  EXPECT_EQ(app.notices.back().title, "Added Bars");
  EXPECT_EQ(app.notices.back().level, 1);

  // Position 0 or past the old count leaves it last; the label names it.
  request("action:addInputDoc:{\"doc\":{\"kind\":\"gen\",\"name\":\"Clock\"},\"position\":0,\"label\":\"A clock\"}");
  request("action:addInputDoc:{\"doc\":{\"kind\":\"gen\"},\"position\":6}");
  EXPECT_EQ(app.inputs[4].name, "Clock");
  EXPECT_EQ(app.previewIndex, 5);
  EXPECT_EQ(app.notices.back().title, "Added input");

  // An SRT pass phrase is kept on the input and never logged.
  request("action:addInputDoc:{\"doc\":{\"kind\":\"stream\",\"name\":\"Remote\",\"srt\":{\"passphrase\":\"hunter22secret\"}}}");
  EXPECT_EQ(app.inputs.back().settings["srt"]["passphrase"], "hunter22secret");
  EXPECT_EQ(log().find("hunter22secret"), std::string::npos);
  EXPECT_NE(log().find("\"passphrase\":\"***\""), std::string::npos);

  // Nothing is added from text that does not parse or a description without a kind.
  const size_t count = app.inputs.size();
  request("action:addInputDoc:{not json");
  request("action:addInputDoc:{\"doc\":{\"name\":\"x\"}}");
  request("action:addMedia:{\"path\":\"\"}");
  EXPECT_EQ(app.inputs.size(), count);

  // A media file at a place, not looping; an unknown file type is still a media-file input.
  request("action:addMedia:{\"path\":\"/clips/Opening Titles.mov\",\"loop\":false,\"position\":2}");
  EXPECT_EQ(app.inputs[1].name, "Opening Titles");
  EXPECT_FALSE(app.inputs[1].loop);
  EXPECT_EQ(app.previewIndex, 1);
  EXPECT_NE(log().find("input added: /clips/Opening Titles.mov as input 2"), std::string::npos);
  request("action:addMedia:{\"path\":\"/clips/notes.xyz\"}");
  EXPECT_EQ(app.inputs.back().kind, "file");

  // Layers: made for the page, put on a GFX slot, discarded.
  request("layers:new");
  const std::string layers = app.inputs.back().id;
  EXPECT_EQ(app.pages.layersEditId, layers);
  EXPECT_TRUE(app.pages.layersNew);
  // Asking again while that design is still empty opens it again; once it holds a layer, a new one.
  const size_t withOne = app.inputs.size();
  request("layers");
  request("layers");
  EXPECT_EQ(app.inputs.size(), withOne);
  EXPECT_EQ(app.pages.layersEditId, layers);
  app.inputs.back().settings["layers"].push_back({{"src", "i:x"}});
  request("layers");
  EXPECT_EQ(app.inputs.size(), withOne + 1);
  app.removeInput(static_cast<int32_t>(app.inputs.size()) - 1);
  app.pages.layersEditId = layers;
  request("action:layersSlot:4");
  EXPECT_EQ(app.gfxSlotOf(app.gfxSlots[3].graphicId), 4);
  EXPECT_EQ(app.notices.back().title, "\"Layers\" \xe2\x86\x92 GFX slot 4 (silent overlay)");
  request("action:layersDiscard");
  EXPECT_LT(app.findInput(layers), 0);
  EXPECT_TRUE(app.pages.layersEditId.empty());
  // With the input gone nothing happens, and no notice claims anything.
  const size_t notices = app.notices.size();
  request("action:layersSlot:4");
  EXPECT_EQ(app.notices.size(), notices);

  // The Bible description sets up the show, adds nothing.
  json bible;
  rig.host.request("bible:setup:", [&](const std::string& d, host::FrameView&) { bible = json::parse(d); });
  const size_t before = app.inputs.size();
  request("action:addInputDoc:{\"doc\":{\"kind\":\"bible\",\"translation\":\"KJV\"}}");
  EXPECT_EQ(bible["translation"], "KJV");
  EXPECT_EQ(app.inputs.size(), before);
}

TEST_F(Requests, PlaylistsAsInputsAndTheirFiles) {
  addGen("Cam");
  addGen("Cam 2");
  app.programIndex = 0, app.previewIndex = 1;
  app.setup["playlists"] = json::array({{{"id", "pl1"}, {"name", "Worship"}}});
  request("action:plTake:pl1");
  ASSERT_EQ(app.inputs.size(), 3u);
  EXPECT_EQ(app.inputs[2].name, "Worship");
  EXPECT_EQ(app.programIndex, 2);
  EXPECT_TRUE(sent.empty()) << "Program follows through the switcher settings, not a take";
  request("action:plAddInput:pl1");
  EXPECT_EQ(app.inputs.size(), 3u) << "the playlist's input is found again";

  // An .m3u with a byte-order mark, a comment, a web address and a relative name.
  fs::create_directories(tmp / "lists");
  const std::string m3u = file("lists/show.m3u", "\xEF\xBB\xBFintro.mp4\r\n#EXTINF:1,x\n\nhttps://cdn.example/v/clip.mp4  \n../b.mp4\n");
  picks = {m3u};
  request("action:plImport:pl1");
  const json pick = app.pages.playlistPick;
  EXPECT_EQ(pick["for"], "pl1");
  ASSERT_EQ(pick["files"].size(), 3u);
  EXPECT_EQ(pick["files"][0]["path"], (tmp / "lists" / "intro.mp4").string());
  EXPECT_EQ(pick["files"][0]["name"], "intro");
  EXPECT_EQ(pick["files"][1], json({{"path", "https://cdn.example/v/clip.mp4"}, {"name", "clip.mp4"}, {"duration", 0}}));
  EXPECT_EQ(pick["files"][2]["path"], (tmp / "b.mp4").string());
  EXPECT_EQ(pickTitles.back(), "Import a playlist file");
}

// Only the byte-order mark is dropped: names that begin with another character of the same first
// byte (half-width katakana, full-width letters) keep it, and a mark before a later line (lists
// joined from several) goes too.
TEST(PlaylistFiles, OnlyTheByteOrderMarkIsDropped) {
  systest::TempFolder tmp;
  const fs::path list = tmp / "list.m3u";
  systest::writeFile(list, "\xEF\xBB\xBF/m/a.mp4\n/m/\xEF\xBD\xB6\xEF\xBE\x9E.mp4\n\xEF\xBD\xB6\xEF\xBE\x9E.mp4\n"
                          "\xEF\xBC\xA1.mp4\n\xEF\xBB\xBF#EXTM3U\n\xEF\xBB\xBF/m/b.mp4\n");
  EXPECT_EQ(readM3u(list.string()),
            (std::vector<std::string>{"/m/a.mp4", "/m/\xEF\xBD\xB6\xEF\xBE\x9E.mp4",
                                      (tmp / "\xEF\xBD\xB6\xEF\xBE\x9E.mp4").string(), (tmp / "\xEF\xBC\xA1.mp4").string(),
                                      "/m/b.mp4"}));
}

// Files dropped on the playlists page's clip list become that playlist's clips, an .m3u its entries;
// the same drop beside the list, or once the page stopped drawing it, adds inputs as before.
TEST_F(Requests, FilesDroppedOnAPlaylistsClipListBecomeItsClips) {
  const std::string a = file("intro.mp4"), list = file("more.m3u", "#EXTM3U\nouttro.mp4\nhttps://cdn.example/x.mp4\n");
  fs::create_directories(tmp / "folder");
  app.pages.dropTarget = "playlist:pl1";
  const float area[4] = {100, 200, 500, 600};
  std::copy(area, area + 4, app.pages.dropArea);
  drop.cursorX = 300, drop.cursorY = 400;
  drop.pushDrop({a, list, (tmp / "folder").string()});
  step();
  EXPECT_TRUE(app.inputs.empty());
  const json pick = app.pages.playlistPick;
  EXPECT_EQ(pick["for"], "playlist:pl1");
  ASSERT_EQ(pick["files"].size(), 3u) << pick.dump();
  EXPECT_EQ(pick["files"][0]["path"], a);
  EXPECT_EQ(pick["files"][1]["path"], (tmp / "outtro.mp4").string());
  EXPECT_EQ(pick["files"][2]["name"], "x.mp4");
  EXPECT_EQ(app.notices.back().body, "folder");
  EXPECT_TRUE(app.pages.dropTarget.empty()) << "the list's place holds for the frame that drew it";

  app.pages.playlistPick = nullptr;
  drop.pushDrop({a});
  step();
  EXPECT_TRUE(app.pages.playlistPick.is_null());
  EXPECT_EQ(app.inputs.size(), 1u);
  app.pages.dropTarget = "playlist:pl1";
  drop.cursorX = 99;
  drop.pushDrop({a});
  step();
  EXPECT_EQ(app.inputs.size(), 2u) << "beside the list";
}

TEST_F(Requests, DroppedFilesBecomeInputsUpToTheLimit) {
  const std::string a = file("one.png"), b = file("two.jpg"), doc = file("letter.docx");
  fs::create_directories(tmp / "folder.mp4");
  drop.pushDrop({a, (tmp / "folder.mp4").string(), b, doc});
  step();
  ASSERT_EQ(app.inputs.size(), 2u);
  EXPECT_EQ(app.inputs[0].kind, "image");
  EXPECT_EQ(app.previewIndex, 1);
  EXPECT_EQ(app.notices.back().title, "Not a supported video, audio file or photo");
  EXPECT_EQ(app.notices.back().body, "folder.mp4, letter.docx");
  EXPECT_NE(log().find("input added (dropped): " + a), std::string::npos);

  // Refused only: Preview stays.
  app.previewIndex = 0;
  drop.pushDrop({file("readme.txt")});
  step();
  EXPECT_EQ(app.previewIndex, 0);

  while (app.inputs.size() < 63) addGen("Cam");
  app.notices.clear();
  drop.pushDrop({file("a.mp4"), file("b.mp4"), file("c.txt")});
  step();
  EXPECT_EQ(app.inputs.size(), 64u);
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "Up to 64 inputs are supported");

  // The test aid drops its files once, 8 s into the run.
  dropTest = file("late.mp3") + "||" + file("later.wav");
  app.removeInput(0), app.removeInput(0), app.removeInput(0);
  step(7);
  EXPECT_EQ(app.inputs.size(), 61u);
  step(8.5);
  step(9);
  EXPECT_EQ(app.inputs.size(), 63u);
  EXPECT_EQ(app.monitorCount, 2);
}

TEST_F(Requests, TheMediaFileDialogAnswersFromTheTestAid) {
  rig.host.pickFiles.release();
  const std::string clip = file("it's a \"clip\".mp4");
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", clip.c_str(), 1);
  request("action:addFile");
  request("action:pickMedia");
  ::unsetenv("TAVONEL_TEST_PICK");
  ::unsetenv("TAVONEL_BACKGROUND");
  ASSERT_EQ(app.inputs.size(), 1u);
  EXPECT_EQ(app.inputs[0].mediaPath, clip);
  EXPECT_EQ(app.inputs[0].name, "it's a \"clip\"");
  EXPECT_EQ(app.previewIndex, 0);
  EXPECT_EQ(app.pages.pickedMediaPath, clip);
}

TEST_F(Requests, AProjectToOpenWaitsWhileAPromptIsUp) {
  // A file handed over by a second start while the operator is being asked something is not lost.
  app.openProjectPath = file("notes.tvn", "{\"hello\":1}");
  step();
  ASSERT_EQ(app.prompts.detail, "This is not a Tavonel project file.");
  const std::string gone = (tmp / "gone.tvn").string();
  app.openProjectPath = gone;
  step();
  EXPECT_EQ(app.openProjectPath, gone) << "kept while the prompt waits";
  app.prompts.answer = 0;
  step();
  EXPECT_EQ(app.prompts.title, "Project not found");
  EXPECT_TRUE(app.openProjectPath.empty());
}

TEST_F(Requests, ProjectRequestsGoThroughTheHost) {
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  addGen("Cam");
  addGen("Slides");
  const std::string show = (tmp / "show one.tvn").string();
  ::setenv("TAVONEL_TEST_PICK", show.c_str(), 1);
  using Ask = ProjectRequest::Ask;
  // Save and Save As in one frame: both, through the dialog, and neither is asked again.
  ask(Ask::Save);
  ask(Ask::SaveAs);
  step();
  ASSERT_TRUE(fs::exists(show));
  EXPECT_EQ(app.projectPath, show);
  EXPECT_EQ(app.recentProjects, std::vector<std::string>{show});
  EXPECT_FALSE(app.requests.pending<ProjectRequest>());

  // New project: the show is empty again.
  ask(Ask::New);
  step();
  EXPECT_TRUE(app.inputs.empty());
  EXPECT_TRUE(app.projectPath.empty());

  // Reopened from the recent list: its inputs are back.
  app.openProjectPath = show;
  step();
  ASSERT_EQ(app.inputs.size(), 2u);
  EXPECT_EQ(app.inputs[1].name, "Slides");

  // Save As a second name, and open the first through the open dialog.
  const std::string second = (tmp / "second.tvn").string();
  ::setenv("TAVONEL_TEST_PICK", second.c_str(), 1);
  addGen("Extra");
  ask(Ask::SaveAs);
  step();
  EXPECT_EQ(app.projectPath, second);
  ::setenv("TAVONEL_TEST_PICK", show.c_str(), 1);
  ask(Ask::Open);
  step();
  EXPECT_EQ(app.inputs.size(), 2u);
  EXPECT_EQ(app.recentProjects, (std::vector<std::string>{show, second}));

  // A file that is not a project: the host's prompt, and the open show stays as it was.
  const std::string notes = file("notes.tvn", "{\"hello\":1}");
  app.openProjectPath = notes;
  step();
  EXPECT_EQ(app.prompts.detail, "This is not a Tavonel project file.");
  EXPECT_EQ(app.inputs.size(), 2u);
  EXPECT_EQ(app.projectPath, show);

  // While the prompt waits, project requests are dropped.
  ask(Ask::New);
  step();
  EXPECT_EQ(app.inputs.size(), 2u);
  EXPECT_FALSE(app.requests.pending<ProjectRequest>());
  app.prompts.answer = 0;
  step();

  // A project that is gone: the host asks about it.
  app.openProjectPath = (tmp / "gone.tvn").string();
  step();
  EXPECT_EQ(app.prompts.title, "Project not found");
  app.prompts.answer = 2;
  step();

  // The recent list loses a file on request.
  app.removeRecentPath = second;
  step();
  EXPECT_EQ(app.recentProjects, std::vector<std::string>{show});
  EXPECT_EQ(readJsonFile(settings.path)["recentProjects"], json::array({show}));

  // Undo and redo in one frame: both, in the order asked.
  app.removeInput(1);
  project->update(100);
  ask(Ask::Undo);
  step();
  EXPECT_EQ(app.inputs.size(), 2u);
  EXPECT_EQ(project->history.redo.size(), 1u);
  ask(Ask::Redo);
  ask(Ask::Undo);
  step();
  EXPECT_EQ(app.inputs.size(), 2u) << "redone, then undone again";
  EXPECT_EQ(project->history.redo.size(), 1u);

  // Off air only: a new project is refused while recording.
  app.recording = true;
  ask(Ask::New);
  step();
  EXPECT_EQ(app.prompts.title, "Stop streaming and recording first");
  EXPECT_EQ(app.inputs.size(), 2u);
  ::unsetenv("TAVONEL_TEST_PICK");
  ::unsetenv("TAVONEL_BACKGROUND");
}

}  // namespace

// A double-click on an input's card asks for its settings by position: the page opens on that input,
// a position past the end opens nothing, and the request lives one step either way.
TEST_F(Requests, CardSettingsRequestOpensTheInputSettingsOnThatInput) {
  for (int i = 0; i < 2; ++i) addGen("Cam " + std::to_string(i + 1));
  app.requests.post(ProjectRequest{ProjectRequest::Ask::InputSettings, 1});
  step();
  EXPECT_EQ(rig.takeOpenPages(), std::vector<std::string>{"input-settings"});
  EXPECT_EQ(app.pages.inputSettingsId, app.inputs[1].id);
  EXPECT_FALSE(app.requests.pending<ProjectRequest>());
  app.requests.post(ProjectRequest{ProjectRequest::Ask::InputSettings, 2});
  step();
  EXPECT_TRUE(rig.takeOpenPages().empty());
  EXPECT_EQ(app.pages.inputSettingsId, app.inputs[1].id);
  EXPECT_FALSE(app.requests.pending<ProjectRequest>());
}

// The first frame after the splash opens the language page until one is chosen, then the system check
// until a profile is applied - but a build whose system check is only the generic page opens nothing,
// so no start after the first greets the operator with it.
TEST(FirstRunPage, LanguageFirstThenTheSystemCheckOnlyWhereItHasItsOwnPage) {
  ui::PageHost pages;
  ui::registerPages(pages);
  const std::pair<json, const char*> rows[] = {
      {json(), "language"},
      {json::object(), "language"},
      {json{{"language", ""}}, "language"},
      {json{{"language", 3}, {"systemCheck", false}}, "language"},
      {json{{"language", "en"}}, ""},
      {json{{"language", "en"}, {"systemCheck", nullptr}}, ""},
  };
  for (const auto& [settings, page] : rows) EXPECT_EQ(firstRunPage(settings, pages), page) << settings.dump();

  ASSERT_TRUE(pages.body("syscheck", [](ui::PageContext&) {}));
  const std::pair<json, const char*> built[] = {
      {json{{"language", "en"}}, "syscheck"},
      {json{{"language", "en"}, {"systemCheck", nullptr}}, "syscheck"},
      {json{{"language", "en"}, {"systemCheck", false}}, ""},
      {json{{"language", "en"}, {"systemCheck", {{"tier", "high"}}}}, ""},
      {json::object(), "language"},
  };
  for (const auto& [settings, page] : built) EXPECT_EQ(firstRunPage(settings, pages), page) << settings.dump();
}
