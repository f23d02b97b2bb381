#pragma once
// Platform accounts as the rest of the program reaches them: the connections to the maker's web
// service and their tokens, the hosted Live TV channel, the platforms that give a destination its
// stream address at Go Live, and the frame's service tasks.
//
// The service's other headers are its inside: they include this one, and no other folder does.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/net/service.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::accounts {

// What the other folders call of the platforms and connections themselves (platforms.h,
// connections.h, live_tv.h hold the rest): the YouTube calls' base address and error sentence, a
// StreamingChurch sign-in, a connection's access token, and the longest Live TV channel name.
std::string youTubeBase();
std::string youTubeErrorText(uint32_t status, const nlohmann::json& answer);

struct SctvChannel {
  std::string id, name, server, key;
};

bool sctvSignIn(const std::string& user, const std::string& password, std::vector<SctvChannel>& channels,
                std::string& error);

std::string platformTokenText(const net::ServiceApiClient& client, int64_t connection, std::string& error);
void forgetPlatformToken(int64_t connection);

inline constexpr size_t kChannelNameBytes = 80;

struct PreparedDestination {
  std::string destinationId, ingestServer, ingestKey, watchUrl, broadcastId, chatId;
};

struct Prepared {
  std::vector<PreparedDestination> entries;
  std::vector<std::string> errorLines;
};

// The frame's side of platform accounts and Live TV: the destination editor's sections only set
// requests here; each frame `serveAccounts` turns them into background tasks against the maker's web
// service, takes their results without waiting, and writes them back (into this state and into the
// settings' destinations). `goLiveGate` holds Go Live back until the Live TV channel's ingest is known.
//
// Frame thread only. Tasks run on threads of their own and hand back one JSON answer each:
// {"ok": true, ...} or {"ok": false, "code", "error"}.
class LiveTvClient;

// The prefixes a sign-in address from the service must begin with before a browser opens it.
const std::vector<std::string>& signInPrefixes();
bool acceptedSignInAddress(const std::string& url);

inline constexpr double kSignInWaitSeconds = 180;
inline constexpr double kPollSeconds = 3;
inline constexpr double kFirstPollSeconds = 4;

// The broadcast a Go Live made on a YouTube channel, with the connection it was made through.
struct YouTubeBroadcast {
  std::string broadcastId, watchUrl, chatId;
  int64_t account = 0;
};

struct AccountsState {
  nlohmann::json platforms = nlohmann::json::array();    // {"id", "enabled", "label"}
  nlohmann::json connections = nlohmann::json::array();  // {"id", "platform", "name"}
  std::string error;
  bool busy = false, loaded = false;
  std::string signInPlatform, signInDest;  // the browser sign-in that waits
  double signInDeadline = 0;
  nlohmann::json sctvChannels = nlohmann::json::object();  // {"id", "name"} lists by destination id
  std::string sctvSigningIn, sctvError, sctvErrorDest;      // destination ids
  nlohmann::json fbPages = nlohmann::json::object();        // {"id", "name"} lists by account id (text)
  int64_t fbPagesAccount = 0;                               // whose Pages are being fetched
};

struct LiveTvState {
  nlohmann::json answer;  // the last good answer shown; null before the first
  std::string error;      // the note under it
  bool busy = false, loaded = false;
};

// What the editor asks for; each is cleared in the frame that sees it.
struct AccountRequests {
  bool accountsRefresh = false;
  std::string signIn;  // platform id, optionally "|" + destination id
  int64_t signOut = 0;
  bool liveTvFetch = false, liveTvNewKey = false;
  std::string liveTvName;
  std::string sctvSignIn;  // destination id
  int64_t fbPages = 0;     // account id
};

struct Runtime {
  AccountsState accounts;
  LiveTvState liveTv;
  AccountRequests requests;

  // How the tasks reach the service: made on the frame thread from the settings (the account token
  // is read there) and copied into each task.
  std::function<net::ServiceApiClient()> client;
  LiveTvClient* liveTvClient = nullptr;  // the program's one client unless a test gives its own

  std::set<int64_t> knownConnections;
  double nextPoll = 0;
  std::string signInAsked;
  std::future<nlohmann::json> liveTvTask, listTask, signInTask, signOutTask, goLiveFetch, sctvTask, fbPagesTask;
  nlohmann::json readyAnswer;  // a Live TV answer the next Go Live may use, once
  bool ready = false;
  bool readyOffered = false;  // Go Live had its frame to take it

  // The signed-in destinations' addresses of this Go Live: asked of the platforms on a task, held until
  // the repeated Go Live writes them into its working copy.
  std::future<Prepared> prepareTask;
  Prepared prepared;
  bool preparedReady = false;
  YouTubeBroadcast youTubeBroadcast;  // the last one made, for the chat reader
};

struct FrameIO {
  AppState& app;
  nlohmann::json& settings;
  double now;                                       // the interface clock, seconds
  std::function<void(const std::string&)> openUrl;  // the desktop's browser
  std::function<void()> destinationsChanged;        // the destinations were edited: save them
};

void serveAccounts(Runtime& r, FrameIO& io);

// Called by Go Live on its working copy of the destinations (secrets revealed), before any stream
// starts: true when Go Live may go on (Live TV destinations then hold the ingest); false when the
// channel is being fetched (Go Live is asked again once it is known) or was refused.
bool goLiveGate(Runtime& r, nlohmann::json& destinations, AppState& app);

// The second gate, for destinations whose address comes from a platform account: the first pass starts
// `prepareAccounts` on a copy of the working list and holds Go Live ("Getting your stream addresses…");
// once `serveAccounts` has the result and asked for Go Live again, the next pass writes the addresses in.
// Destinations that got none keep their empty address: Go Live switches them off in its copy.
bool accountsGate(Runtime& r, nlohmann::json& destinations, AppState& app);

}  // namespace tavonel::accounts
