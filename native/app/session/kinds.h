#pragma once
// What the program asks of an input's kind, answered by one row per kind instead of by comparing the
// kind's text wherever a question comes up. The kind's text itself (in project files, on the web
// remote, in engine commands) is untouched: only the code that branches on it asks a row.
//
//   KindRow          the answers for one or more kind texts; its defaults are the answers for a kind
//                    the program does not know, so a row only states where its kind differs
//   kindOf (text)    the row of a kind text, the neutral row for any other text (never throws)
//   kindOf (input)   the row of the record's kind: what it became when read ("url" reads as "file" or
//                    "stream", "srt" as "stream", a replay with a clip as "file")
//   kindOfAddTab (tab)   the row of the kind an Add Input tile writes: the first row naming the tile in
//                    its `addTabs` ("file" writes "url" or "image", "ndi" a "camera"), the neutral row
//                    for any other text
//   kindRows         every row, the neutral one last
//
// A record's kind and its stored kind can differ (see above); every caller keeps asking by the text it
// asked by before, so a question about the stored description looks up `kindOf(jsonStr(settings,
// "kind"))`. Where two places ask what sounds like one question but answered it for different kinds,
// the row keeps both answers as two members.
//
// The rows live one family per file in this folder (media files, streams, screen grabs, cameras,
// generated pictures, composites, guests, web pages, playlists, instant replay, add-input requests);
// table.cpp lists the families. A new kind is a row in its family's file, or a new file and one line
// there.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct Input;
struct InputBuilders;

// How the engine source of an input is opened (session/engine_inputs.cpp).
enum class SourceRoute {
  ReadArguments,  // the FFmpeg arguments its reading prepared
  ScreenGrab,     // a screen of the screen list, at the Program rate
  WindowGrab,     // one window at the Program rate, with the other grabber to fall back on
  Camera,         // a camera or capture card by device name, with the camera list to fall back on
  MediaClip,      // a media file from its clip position
  Generated,      // a generated picture at the Program size; its duration countdown starts on air
};

// How its media are read before the first open.
enum class Probe {
  None,
  Media,  // a media file: the probe also says whether it has sound and whether it is sound only
  Still,  // a picture file
};

// What the engine composes it of, when it is composed of other pictures.
enum class Composite { None, Mix, Layers, Graphic };

// Where the sound heard for it comes from.
enum class SoundFrom {
  Own,           // its own source, when it has sound
  LayerMembers,  // the visible layers' inputs, never its own
  MixProgram,    // the input on the mix's own Program
  PlaylistDecks, // the playlist's two decks besides its source
};

// A live guest another part of the program brings in, which serves its picture and sound.
enum class Guest {
  None,
  Phone,    // a phone camera through the program's own server
  Call,     // a guest of the call server
  Meeting,  // a Zoom meeting
};

// A header button of an input card: the request it queues for its input.
struct CardButton {
  const char* id;
  int icon;
  const char* kind;  // input request kind
  const char* tooltip;
};

// The input card (mainwindow/input_cards.cpp).
struct KindCard {
  const char* doubleClick = "settings";  // what a double-click does while the input says "auto"
  const char* hint = "Click: Preview \xc2\xb7 Double-click: input settings";
  // Header buttons while the input is open; null: none.
  void (*buttons)(const Input& input, std::vector<CardButton>& out) = nullptr;
  // A live guest (call, meeting, phone) that is not live yet: its overlay title over its status text.
  const char* waitingTitle = nullptr;
  // A source that shows no picture of its own yet: its overlay.
  const char* placeholderTitle = nullptr;
  const char* placeholderSubtitle = nullptr;
  bool liveTime = false;  // with no length, the time shows "LIVE"
  int icon = 19;          // footer icon (an open media file shows its own)
};

// The Input Settings window (inputsettings/), asked by the stored kind.
struct KindSections {
  bool slides = false;
  bool mix = false;
  bool ptz = false;
  bool iso = false;
  bool replay = false;          // "Instant replay", unless the input plays a replay clip
  bool pictureDelay = true;     // General: the "Picture delay" card
  bool trim = false;            // General: Mark In / Out of a media file whose length is known
};

struct KindRow {
  std::vector<std::string> kinds;  // the kind texts it answers for; empty: the neutral row
  // Where its inputs come from: the Add Input tiles whose add writes this kind (the "tab" ids of the
  // sidebar of assets/pages/add-input.json), or, for a kind no tile writes, what makes it instead.
  std::vector<std::string> addTabs;
  const char* madeElsewhere = nullptr;

  // Reading the stored description into the record (session/input.cpp): the members that differ by
  // kind. Null: the input has no source.
  void (*read)(Input& in, const nlohmann::json& settings, const InputBuilders& builders) = nullptr;

  // The engine source.
  bool ownSource = true;  // false: the engine does not read it as a source of its own
  SourceRoute route = SourceRoute::ReadArguments;
  Probe probe = Probe::None;
  bool clip = false;          // a media file with a transport: play, pause, seek, marks, loop, auto play
  bool endsOnItsOwn = false;  // its source reaching its end is no stop (a live one has no end to reach)
  Composite composite = Composite::None;
  SoundFrom sound = SoundFrom::Own;

  bool webPage = false;      // a web page the renderer shows, the operator can open and that is heard
  bool playlist = false;     // runs through the playout decks; the Playlists panel edits it
  bool replay = false;       // the instant replay input (asked by the stored kind)
  bool replayBuffer = true;  // may keep a replay buffer of its picture (asked by the stored kind)
  bool slideShow = false;    // the slide-step shortcuts go to it
  bool ownsMeeting = false;  // removing the input ends its meeting (asked by the stored kind)
  Guest guest = Guest::None;
  bool swapsMedia = false;   // its stored "url" may be pointed at another media file (asked by the stored kind)

  // The files the renderer's pages may load for it; null: none.
  void (*rendererFiles)(const nlohmann::json& settings, const std::function<void(const nlohmann::json&)>& add) =
      nullptr;
  // The member of a stored description that names a media file of the project, or null.
  const char* (*mediaMember)(const nlohmann::json& stored) = nullptr;

  KindCard card;
  KindSections sections;

  bool layerSource = true;   // offered as the source of a layer of a Layers input

  // Add Input requests (addinput/, services/add_inputs).
  bool takesListPlace = true;  // adding it moves the add position on (the rows of one tile agree)
  bool inputChoice = true;     // offered where an input is picked from the list
  bool bibleShow = false;      // sets up the Bible show instead of adding an input
};

const KindRow& kindOf(std::string_view kind);
const KindRow& kindOf(const Input& input);
const KindRow& kindOfAddTab(std::string_view tab);
const std::vector<KindRow>& kindRows();

}  // namespace tavonel
