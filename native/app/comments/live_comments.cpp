/*
 * Runs the chat readers to match what is on air and passes their records on to the graphics pages.
 * Each frame goes through step, which looks up the slots' graphics in the session document, starts
 * or stops each reader by that, and then drains both queues into the one store. The store's key is
 * compared with the last one posted, so an unchanged list costs no message. Readers are started or
 * stopped before they are drained, and the draining comes before the key is taken, so a record
 * goes out in the same frame it is taken.
 */
#include "app/comments/live_comments.h"

#include <cstdlib>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

// The result points into setup, so it holds only while that document stays unchanged. The first
// graphic with the id wins.
const json* graphicById(const json& setup, const std::string& id) {
  if (!setup.is_object()) return nullptr;
  const auto list = setup.find("graphics");
  if (list == setup.end() || !list->is_array()) return nullptr;
  for (const json& g : *list)
    if (g.is_object() && jsonStr(g, "id") == id) return &g;
  return nullptr;
}

bool showsComments(const json& g) {
  const std::string type = jsonStr(g, "type");
  if (type == "comments") return true;
  if (type != "workspace") return false;
  const auto layers = g.find("layers");
  if (layers == g.end() || !layers->is_array()) return false;
  for (const json& l : *layers)
    if (l.is_object() && jsonStr(l, "type") == "comments") return true;
  return false;
}

}  // namespace

// A slot may still name a graphic that has left the document; it is passed over and the remaining
// slots are looked at.
bool commentsOnAir(const json& setup, const std::vector<GfxSlotItem>& slots) {
  for (const GfxSlotItem& s : slots) {
    if (!s.onAir || s.graphicId.empty()) continue;
    if (const json* g = graphicById(setup, s.graphicId); g && showsComments(*g)) return true;
  }
  return false;
}

std::string twitchChannelSetting(const json& settings, const json* connections) {
  if (settings.is_object()) {
    const auto twitch = settings.find("twitch");
    if (twitch != settings.end() && twitch->is_object()) {
      const std::string channel = jsonStr(*twitch, "channel");
      if (!channel.empty()) return channel;
    }
  }
  // A destination's own name is the operator's label ("Twitch", "Gaming"), never a channel: read as one it
  // would show a stranger's chat. The signed-in account's name is the channel.
  if (connections && connections->is_array())
    for (const json& c : *connections)
      if (c.is_object() && jsonStr(c, "platform") == "twitch" && !jsonStr(c, "name").empty()) return jsonStr(c, "name");
  return {};
}

// For n = 3 the author is Priya Raman, the platform twitch, and both isOwner and isMember are
// true; for n = 4 it is Grace Okafor on youtube with neither.
json testComment(int64_t n, int64_t wallMs) {
  static const char* authors[4] = {"Grace Okafor", "Tomás Lindqvist", "Mei Arakawa", "Priya Raman"};
  static const char* texts[4] = {"Hello from the back row!", "The sound is perfect today.",
                                 "Greetings from Lisbon, watching live.", "Thanks for streaming this, everyone."};
  const int k = static_cast<int>(n % 4);
  return {{"id", "test-" + std::to_string(n)},
          {"platform", n % 2 == 1 ? "twitch" : "youtube"},
          {"author", authors[k]},
          {"authorChannelId", ""},
          {"text", texts[k]},
          {"publishedAt", utcTimestampMs(wallMs)},
          {"isOwner", k == 3},
          {"isModerator", false},
          {"isMember", n % 3 == 0},
          {"superChat", ""},
          {"photo", ""}};
}

bool commentsTestAid() {
  const char* v = std::getenv("TAVONEL_COMMENTS_TEST");
  return v && *v;
}

// A counter of 1000000 means the aid is off: step makes test comments only below that number.
LiveComments::LiveComments(std::unique_ptr<TwitchChat> t, std::unique_ptr<YouTubeChat> y, bool testAid)
    : twitch(std::move(t)), youtube(std::move(y)), testCounter(testAid ? 0 : 1000000) {}

void LiveComments::stopReaders() {
  twitch->stop();
  youtube->stop();
  twitchStatus = {};
}

void LiveComments::step(const CommentsFrame& f, const std::function<void(const json&)>& post) {
  // The store is kept while the renderer is away. Setting resend makes the first ready frame post
  // the list even though its key has not changed.
  if (!f.rendererReady) {
    stopReaders();
    resend = true;
    return;
  }
  const bool onAir = commentsOnAir(f.setup, f.slots);
  if (onAir)
    twitch->start(twitchChannelSetting(f.settings, f.connections));
  else
    twitch->stop();
  for (json& r : twitch->takeMessages()) appendComment(store, std::move(r));

  if (onAir && f.streaming && f.youTubeAccount > 0 && !f.liveChatId.empty()) {
    // The link is built only when a new thread is about to start, and set before start, because a
    // running thread keeps the link it was given.
    const bool same = youtube->running() && youtube->connection() == f.youTubeAccount && youtube->liveChatId() == f.liveChatId;
    if (!same && youTubeLink) youtube->setLink(youTubeLink());
    youtube->start(f.youTubeAccount, f.liveChatId);
  } else {
    youtube->stop();
  }
  for (json& r : youtube->takeMessages()) appendComment(store, std::move(r));

  if (onAir && testCounter < 1000000 && f.now - lastTest >= 2.0) {
    lastTest = f.now;
    appendComment(store, testComment(testCounter++, f.wallMs));
  }
  twitchStatus = twitch->status();

  const std::string key = commentListKey(store);
  if (key != sentKey || resend) {
    post({{"type", "gfx-data"}, {"comments", newestComments(store, kCommentsSent)}});
    sentKey = key;
    resend = false;
    ++sends;
  }
}

}  // namespace tavonel::platform
