/*
 * Builds the list of the program's windows once and hands it out read-only. Each entry holds an
 * id, a title, a size, a kind, a text saying where the window is opened from, its tabs and its
 * footer buttons; a tab holds items, and an item may hold buttons and a list of words. The add
 * functions each append one group of windows to a shared Catalogue, build runs them in order, and
 * windowCatalogue keeps the result for findCatalogueEntry to search. A button's second string is
 * another entry's id, a word starting with "action:", or empty, so renaming an entry means
 * changing the buttons that name it too.
 */
#include "app/pages/catalogue.h"

namespace tavonel::ui {

namespace {

using Buttons = std::vector<CatalogueButton>;
using Items = std::vector<CatalogueItem>;

// Buttons come before the list, so an item with a list but no buttons has to pass empty braces for
// the buttons, as the language window does.
CatalogueItem item(std::string label, std::string text, Buttons buttons = {}, std::vector<std::string> list = {}) {
  return CatalogueItem{std::move(label), std::move(text), std::move(buttons), std::move(list)};
}
CatalogueSection section(std::string id, std::string label, Items items) {
  return CatalogueSection{std::move(id), std::move(label), std::move(items)};
}
// The single tab of a window without tabs.
std::vector<CatalogueSection> single(Items items) { return {section("", "", std::move(items))}; }

// The settings window's tabs, one for each of its description's sidebar items, so the page that stands
// in for the described one names the same tabs.
std::vector<CatalogueSection> settingsSections() {
  // One row of the table below. A row must fill all three pointers, because settingsSections
  // builds a std::string from each and that must not be done from null.
  struct Tab {
    const char* id;
    const char* title;
    const char* sub;
  };
  // The include pastes its rows straight into this initialiser, so it may hold only brace-enclosed
  // rows in the order id, title, sub, made of constant expressions. A tab is added or moved there,
  // not here.
  static constexpr Tab kTabs[] = {
#include "settings_tabs.inc"
  };
  std::vector<CatalogueSection> sections;
  // The title serves twice, as the tab's label and as the label of its only item; sub becomes that
  // item's text. Tabs keep the order of the rows.
  for (const Tab& t : kTabs) sections.push_back(section(t.id, t.title, {item(t.title, t.sub)}));
  return sections;
}

// The window list being built; each window joins with `add`.
struct Catalogue {
  // Filled in the order of the add calls, which is the order the finished list keeps.
  std::vector<CatalogueEntry> c;
  // Width comes before height, and kind is 2 for the splash, 1 for the language and system check
  // windows and 0 for the rest. Nothing checks that an id is new: with a duplicate,
  // findCatalogueEntry would return the earlier entry.
  void add(std::string id, std::string title, int w, int h, int kind, std::string from,
           std::vector<CatalogueSection> sections, Buttons footer = {}) {
    c.push_back(CatalogueEntry{std::move(id), std::move(title), w, h, kind, std::move(from), std::move(sections),
                               std::move(footer)});
  }
};

// The windows of a first start and the Settings window.
void addFirstWindows(Catalogue& c) {
  // Empty braces still make one nameless section, only without items, so this entry's section list
  // is not empty.
  c.add("splash", "Tavonel", 480, 300, 2, "every start, until the switcher is ready", single({}));
  // The empty braces stand for the buttons and push the four names into the item's list. Each
  // language is named in its own words, so it can be recognised whatever language is in use.
  c.add("language", "Tavonel — Language", 480, 560, 1,
      "first start (no language chosen yet); Settings > General > Language",
      single({item("Choose your language",
                   "The words in Tavonel's windows, menus and messages. It can be changed later in Settings > General.",
                   {}, {"English", "Português", "Español", "Français"})}),
      {{"Continue", "action:languageChosen"}});
  // The three buttons of the first item and the footer's Apply have an empty target: they name
  // neither a window nor an action.
  c.add("syscheck", "Tavonel System Check", 720, 680, 1,
      "first start (no profile for this PC yet); Settings > Video > System check",
      single({item("Setting Tavonel up for this PC",
                   "Measures the graphics card, the video encoders, the recording drive and the upload, then "
                   "recommends the Program size, frame rate and bitrate this PC can stream without dropping frames.",
                   {{"Test upload", ""}, {"Copy report", ""}, {"Run again", ""}}),
              item("Results", "Graphics, encoders, drive and network results appear here as the checks run.")}),
      {{"Apply", ""}});
  // The only entry whose tabs come from a table rather than being written out in its add call.
  c.add("settings", "Settings — Tavonel", 1040, 720, 0, "title bar Settings; status bar gear; Destinations > Manage",
      settingsSections());
}

// The Add Input window, a tab for each kind of input.
void addInputWindow(Catalogue& c) {
  // Section ids are a separate set from window ids, although some words appear in both: the
  // "bible" tab has a button whose target "bible" means the window of that id. The graphic tab is
  // "gfxin", while its first button leads to the window "graphics". The media file button carries
  // an action instead of a window.
  c.add("add-input", "Add Input — Tavonel", 1040, 700, 0, "title bar Add Input; mixer + Audio",
      {section("screen", "Screen", {item("Screens", "A whole display as an input.", {{"Refresh", ""}})}),
       section("window", "Window", {item("Windows", "One app window as an input.", {{"Refresh", ""}})}),
       section("camera", "Camera",
               {item("Cameras & capture cards", "Webcams and capture cards (official SDKs for DeckLink, AJA ...).",
                     {{"Refresh", ""}})}),
       section("ndi", "NDI",
               {item("NDI sources", "Sources on your network.", {{"Refresh", ""}}),
                item("Setting up NDI", "What the network needs.")}),
       section("srt", "SRT",
               {item("SRT input", "Low-latency video over the internet: listener or caller.",
                     {{"Add SRT input", ""}})}),
       section("url", "Stream URL", {item("Stream URL", "RTMP, RTSP, HLS, UDP.", {{"Add stream", ""}})}),
       section("web", "Web / YouTube",
               {item("Web page or YouTube", "A web page or a YouTube video as an input.", {{"Add web input", ""}})}),
       section("call", "Call",
               {item("Call: bring in a remote guest", "The guest joins by a link.",
                     {{"Add Call input", ""}})}),
       section("zoom", "Zoom",
               {item("Zoom: bring in guests from a Zoom meeting", "Coming later in Electron too.",
                     {{"Connect Zoom", ""}})}),
       section("file", "Media file",
               {item("Media file", "A video clip, looping or once.", {{"Choose a file…", "action:addFile"}})}),
       section("audio", "Audio",
               {item("Audio inputs", "Mics and desktop sound.", {{"Refresh", ""}}),
                item("Microphones & line inputs", ""), item("Exclusive mode (pro audio)", "")}),
       section("bible", "Bible",
               {item("Bible show", "Verses on screen and voice cues.",
                     {{"Open Bible Show", "bible"}, {"Add Bible show", ""}})}),
       section("photos", "Photos",
               {item("Photos", "A folder as a timed slideshow.", {{"Choose a folder of photos", ""}})}),
       section("squeeze", "Squeezeback",
               {item("Squeezeback as a graphic", "Program squeezed into a designed frame.",
                     {{"Make or edit squeezeback", "squeeze-designer"}, {"Add squeezeback", ""}})}),
       section("gfxin", "Graphic",
               {item("Graphic as an input", "A saved graphic as an input.",
                     {{"Graphics…", "graphics"}, {"Add graphic input", ""}})}),
       section("slides", "Slides",
               {item("Slides", "PowerPoint or a folder of slide images.",
                     {{"PowerPoint file…", ""}, {"Folder of slide images…", ""}})}),
       section("replay", "Instant replay",
               {item("Instant replay", "Saved replay clips, with speed.", {{"Add Instant Replay input", ""}})}),
       section("delay", "Video delay",
               {item("Video delay", "A delayed copy of an input.", {{"Add video delay", ""}})}),
       section("mix", "Mix", {item("Mix", "A second switcher as an input.", {{"Add mix", ""}})}),
       section("gen", "Colour, bars & clocks",
               {item("Colour, bars & clocks", "Bars and tone, colour, clock, countdown.", {{"Add input", ""}})})});
}

// Layers, an input's settings and the graphics windows.
void addCompositionWindows(Catalogue& c) {
  // A window without tabs: both items share the one nameless section, and Save belongs to the
  // entry, not to an item.
  c.add("layers", "Layers — Tavonel", 1280, 800, 0, "title bar Layers",
      single({item("Layers",
                   "Stack inputs and graphics into one input (a green-screen presenter over a background, "
                   "picture-in-picture ...).",
                   {{"Add layer", ""}, {"Remove layer", ""}}),
              item("Canvas", "The layers as they will look; drag to place them.")}),
      {{"Save", ""}});
  // No footer is passed, so the entry gets the default empty one.
  c.add("input-settings", "Input settings — Tavonel", 1280, 800, 0, "an input's gear; double-click an input",
      single({item("Input settings", "The input's name, picture, colour, key, effects, position and behaviour.")}));
  // The footer belongs to the whole window, so its three buttons are the same for both tabs.
  // Browse library leads on to the entry "graphics-library", which is reached from Add Input by
  // way of this window.
  c.add("graphics", "Graphics — Tavonel", 1380, 840, 0, "title bar Graphics; Add Input > Graphic",
      {section("mine", "My graphics",
               {item("Workspaces", "Your graphics, grouped in workspaces; each can go on a GFX slot.",
                     {{"New workspace", ""}, {"Clear all", ""}})}),
       section("library", "Library",
               {item("Library", "Ready-made lower thirds, tickers, logos, scoreboards ...",
                     {{"Browse library", "graphics-library"}, {"Import", ""}}),
                item("Preview", "The graphic playing as it will on air.",
                     {{"Replay", ""}, {"Play out", ""}, {"Loop", ""}})})},
      {{"Save workspace", ""}, {"Send to Preview", ""}, {"Take on air", ""}});
  // The preview item has no text, but the empty string must stay, as the buttons are the third
  // argument.
  c.add("graphics-library", "Graphics library — Tavonel", 1500, 920, 0, "Graphics > Browse library",
      single({item("Library", "Every template, by category.", {{"Reload", ""}, {"Import", ""}, {"Overview", ""}}),
              item("Preview", "",
                   {{"Replay", ""}, {"Play out", ""}, {"Loop", ""}, {"Safe areas", ""}, {"Fullscreen", ""}})}),
      {{"Add", ""}});
}

// Playlists and breaks, the squeezeback designer and the scheduler.
void addPlayoutWindows(Catalogue& c) {
  // New squeezeback names the same designer window as the Squeezeback tab of Add Input, so a
  // change to that id touches both places.
  c.add("playlists", "Playlists & Breaks — Tavonel", 1320, 820, 0, "title bar Playlists; Breaks",
      {section("playlists", "Playlists",
               {item("Playlists", "Clips played in order, as one input.", {{"New playlist", ""}})}),
       section("breaks", "Breaks",
               {item("Breaks", "Ad breaks: clips that interrupt Program and come back.", {{"New break", ""}})}),
       section("squeezes", "Squeezebacks",
               {item("Squeezebacks", "Program squeezed beside a designed frame.",
                     {{"New squeezeback", "squeeze-designer"}})})});
  // The largest window in the list. Its "layers" tab does not clash with the window "layers",
  // because the lookup compares entry ids and never section ids.
  c.add("squeeze-designer", "Squeezeback Designer — Tavonel", 1560, 940, 0,
      "Playlists > Squeezebacks; Add Input > Squeezeback",
      {section("props", "Properties",
               {item("Properties", "Where Program goes in the frame, timing, the frame's look.")}),
       section("layers", "Layers", {item("Layers", "The design's images, text and boxes.")})},
      {{"Try on Program", ""}, {"End", ""}, {"Done", ""}});
  // No button in the list names this window; its opening text gives the title bar as the way in.
  c.add("scheduler", "Programme Scheduler — Tavonel", 1500, 920, 0, "title bar Scheduler",
      single({item("This week", "The weekly programme grid: each programme starts on time with its ident first.",
                   {{"This week", ""}, {"Add programme", ""}}),
              item("Import", "From an Excel or CSV schedule.", {{"Excel template", ""}, {"Import Excel / CSV", ""}})}));
}

// Outputs, the output window, portrait and the phone preview.
void addOutputWindows(Catalogue& c) {
  // The five kinds of output are items of one page, not tabs. Only two buttons name a window: Add
  // screen leads to "output" and the last item to "portrait".
  c.add("outputs", "Outputs — Tavonel", 920, 680, 0, "title bar Outputs; centre column Outputs",
      single({item("Screens and projectors", "Program, Preview, a multiview or an input on another screen.",
                   {{"Add screen", "output"}}),
              item("Network (NDI) outputs", "Program on the network for other programs.", {{"Add NDI output", ""}}),
              item("External output", "SDI / HDMI cards (DeckLink, AJA ...).", {{"Find cards", ""}}),
              item("Tavonel Video camera", "Program as a camera in Zoom, Teams ..."),
              item("Portrait & captions", "The 9:16 output and live captions.",
                   {{"Portrait & captions", "portrait"}})}));
  // Differs from the entry above by one letter, and the lookup needs an exact match: "output" is
  // this window, "outputs" the page that lists them. The size, 960 by 540, is 16:9.
  c.add("output", "Tavonel Output", 960, 540, 0, "Outputs > Add screen",
      single({item("Output window",
                   "Shows Program, Preview, a multiview or an input full screen on a monitor or projector.")}));
  // Together with the next entry this forms a loop: a button here names "phone", and a button
  // there names "portrait". Code that follows targets from window to window has to expect to come
  // back.
  c.add("portrait", "Portrait & captions — Tavonel", 980, 760, 0, "Outputs > Portrait & captions",
      {section("portrait", "Portrait (9:16)",
               {item("Portrait (9:16)", "A vertical output for TikTok, Shorts, Reels.",
                     {{"Phone preview", "phone"}})}),
       section("captions", "Live captions",
               {item("Live captions", "Speech turned into captions on Program.")}),
       section("punch", "Punch-in",
               {item("Punch-in", "Follow the speaker in the portrait frame.", {{"Try it", ""}})}),
       section("gfx", "9:16 templates", {item("9:16 templates", "Graphics made for portrait.")})});
  // Taller than it is wide, to suit the upright picture it previews.
  c.add("phone", "Phone preview — Tavonel", 420, 860, 0, "Portrait & captions > Phone preview",
      single({item("Phone preview", "The portrait output as it looks on a phone.",
                   {{"Overlay", ""}, {"Dark", ""}, {"Open portrait settings", "portrait"}})}));
}

// The audio windows, the feed editor, highlights, the Bible show and the simple view.
void addAudioAndToolWindows(Catalogue& c) {
  // Leads to both "buses" and "audio-fx"; the buses window leads to "audio-fx" as well, and that
  // one has no buttons, so the chain ends there.
  c.add("mixer", "Mixer — Tavonel", 1100, 640, 0, "audio panel Mixer",
      single({item("Audio Mixer", "Every input's fader, meter, mute, Auto and buses, full size.",
                   {{"BUSES", "buses"}, {"AUDIO FX", "audio-fx"}})}));
  c.add("buses", "Audio buses — Tavonel", 1120, 640, 0, "audio panel Buses A-D; Mixer > Buses",
      single({item("Audio buses", "Buses A-D: mixes for headphones, a recording or a second output.",
                   {{"Audio FX", "audio-fx"}})}));
  c.add("audio-fx", "Audio FX — Tavonel", 1240, 660, 0, "Mixer > Audio FX; a strip's FX",
      single({item("Audio FX", "EQ, compressor, gate, de-esser and VST / CLAP plug-ins on a channel.")}));
  // The three tabs match the three parts of the title, in the same order.
  c.add("feed", "Colour · Key · Shapes — Tavonel", 1320, 820, 0, "Input Settings > Colour · Key · Shapes",
      {section("colour", "Colour",
               {item("Colour", "Grade the input: exposure, contrast, saturation, white balance, LUTs.")}),
       section("key", "Key", {item("Key", "Chroma / luma key: remove a green screen.")}),
       section("shapes", "Shapes", {item("Shapes", "Crop, masks and regions.")})});
  c.add("highlights", "Highlights — Tavonel", 900, 760, 0, "File > Highlights",
      single({item("Highlights", "Marked moments from your recordings, ready to save as portrait clips.",
                   {{"Open clips folder", ""}})}));
  // The Bible tab of Add Input has a button that names this id.
  c.add("bible", "Bible Show — Tavonel", 980, 720, 0, "title bar BIBLE SHOW (Ctrl+B)",
      single({item("Bible Show", "Find a verse and put it on air; listen mode follows the preacher's voice.",
                   {{"Listen", ""}, {"On air", ""}}),
              item("Translations", "The Bibles on this PC.")}));
  // No button and no footer, and no other entry's button names it.
  c.add("simple-view", "Simple view — Tavonel", 1200, 760, 0, "bottom bar Switcher · Simple view",
      single({item("Simple view",
                   "The creator view: a simpler switcher for one-person shows. In Electron it replaces the "
                   "switcher in the same window.")}));
}

// The order of these calls is the order of the windows in the list, starting with the splash.
std::vector<CatalogueEntry> build() {
  Catalogue c;
  addFirstWindows(c);
  addInputWindow(c);
  addCompositionWindows(c);
  addPlayoutWindows(c);
  addOutputWindows(c);
  addAudioAndToolWindows(c);
  // The vector is a member of a local object, which the language does not move on return by
  // itself; without std::move the whole list would be copied.
  return std::move(c.c);
}

}  // namespace

// Built on the first call and kept until the program ends. The list is const and never grows
// afterwards, so references and entry pointers taken from it stay valid.
const std::vector<CatalogueEntry>& windowCatalogue() {
  static const std::vector<CatalogueEntry> catalogue = build();
  return catalogue;
}

// A linear search for an exact, case-sensitive match: "mixer" finds the audio mixer, "Mixer" finds
// nothing. The first call also builds the list. The caller does not own the returned pointer and
// must check it for null.
const CatalogueEntry* findCatalogueEntry(std::string_view id) {
  for (const CatalogueEntry& e : windowCatalogue())
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace tavonel::ui
