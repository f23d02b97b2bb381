/*
 * Runs the account work beside the frame without making it wait. serveAccounts calls one serve
 * function per concern; each starts a task when a request is pending and none is running, clears
 * the request, and collects the answer once it is there. Go Live passes through goLiveGate and
 * accountsGate, which return false while their fetch is out; the serve function that collects a
 * usable result posts StreamToggle, and on that repeated try the gate finds the result waiting.
 * Tasks work on copies and never touch Runtime, so its fields need no lock as long as the serve
 * functions and gates share one thread.
 */
#include "app/services/accounts/accounts.h"

#include <chrono>
#include <thread>

#include "app/services/accounts/connections.h"
#include "app/services/accounts/live_tv.h"
#include "app/services/accounts/platforms.h"
#include "app/net/json_http.h"
#include "app/services/streaming/streaming.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/secret.h"

namespace tavonel::accounts {

using json = nlohmann::json;

namespace {

constexpr const char* kServerNote = "The Live TV server could not be reached just now. These details may be out of date.";

// A task on a thread of its own: the frame polls its future and never waits for it, and a task still
// running when the program ends does not hold the end up.
template <class T>
std::future<T> startTaskOf(std::function<T()> work, std::function<T()> failed) {
  // An exception leaving work would otherwise be rethrown by get() on the frame; failed supplies
  // an ordinary value of the same type instead.
  std::packaged_task<T()> task([work = std::move(work), failed = std::move(failed)] {
    try {
      return work();
    } catch (const std::exception&) {
      return failed();
    }
  });
  // The future has to be taken before the task is moved into its thread.
  std::future<T> result = task.get_future();
  // The future of a packaged_task does not block when it is destroyed, unlike one from std::async,
  // so detaching is enough to keep the frame from waiting.
  std::thread(std::move(task)).detach();
  return result;
}

// A throw becomes an answer with "ok" false, so the collecting code has one kind of failure to
// handle.
std::future<json> startTask(std::function<json()> work) {
  return startTaskOf<json>(std::move(work), [] {
    return json{{"ok", false}, {"code", "E_SERVICE"}, {"error", net::serviceErrorText("E_SERVICE")}};
  });
}

// True from the start of a task until get() takes its result, so a finished but uncollected task
// still counts. That keeps a new task from overwriting an answer nobody has read.
template <class T>
bool running(const std::future<T>& f) {
  return f.valid();
}

// The zero wait only asks for the state. The valid() test comes first because waiting on an empty
// future is not allowed.
template <class T>
bool done(const std::future<T>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

json arrayMember(const json& answer, const char* key) {
  const auto it = answer.find(key);
  return it != answer.end() && it->is_array() ? *it : json::array();
}

// On false, *id is left as it was.
bool idOf(const json& connection, int64_t* id) {
  if (!connection.is_object()) return false;
  const auto it = connection.find("id");
  if (it == connection.end() || !it->is_number_integer()) return false;
  *id = it->get<int64_t>();
  return true;
}

std::string orUnreachable(const json& answer, const std::string& tail) {
  std::string e = jsonStr(answer, "error");
  return e.empty() ? std::string(net::kServiceHost) + tail : e;
}

// Repairs the settings while reading them: a missing or wrongly typed list is replaced by an empty
// one in place. The result refers into the settings, so writing through it changes them.
json& destinationsIn(json& settings) {
  if (!settings.is_object()) settings = json::object();
  json& list = settings["destinations"];
  if (!list.is_array()) list = json::array();
  return list;
}

int64_t accountOf(const json& d) {
  const auto it = d.find("account");
  if (it == d.end() || !it->is_number_integer()) return 0;
  return it->get<int64_t>();
}

// The runtime's own client goes before the shared one. Tasks keep a plain pointer to it, so it
// must outlive them.
LiveTvClient& liveTvOf(Runtime& r) { return r.liveTvClient ? *r.liveTvClient : liveTvClient(); }

net::ServiceApiClient clientOf(const Runtime& r) { return r.client ? r.client() : net::ServiceApiClient{}; }

void serveLiveTv(Runtime& r, FrameIO& io) {
  // An answer the repeated Go Live did not take (a stream was still ending) is not kept for a later one:
  // that one fetches the channel again.
  if (r.ready && r.readyOffered) {
    r.ready = false;
    r.readyAnswer = nullptr;
  }
  // A result lives for about one pass. If pass 1 sets ready, pass 2 marks it as offered and pass 3
  // drops it, so the repeated Go Live has to take it before pass 3.
  r.readyOffered = r.ready;
  AccountRequests& q = r.requests;
  if (!running(r.liveTvTask) && (q.liveTvFetch || q.liveTvNewKey || !q.liveTvName.empty())) {
    LiveTvClient* live = &liveTvOf(r);
    const bool newKey = q.liveTvNewKey;
    const std::string name = q.liveTvName;
    r.liveTvTask = startTask([client = clientOf(r), live, newKey, name] {
      // One task answers one request: a new key goes before a rename, and a rename before a plain
      // fetch.
      if (newKey) return live->rotateKey(client);
      if (!name.empty()) return live->rename(client, name);
      return live->fetchChannel(client);
    });
    r.liveTv.busy = true;
    if (newKey) logInfo("[live tv] new stream key asked");
  }
  // Requests are cleared even when a task was already running, so they are not queued behind it.
  q.liveTvFetch = q.liveTvNewKey = false;
  q.liveTvName.clear();
  if (done(r.liveTvTask)) {
    const json answer = r.liveTvTask.get();
    r.liveTv.busy = false;
    r.liveTv.loaded = true;
    // A failed answer changes only the error text; the last good answer stays in place.
    if (jsonIsTrue(answer, "ok")) {
      r.liveTv.answer = answer;
      r.liveTv.error = jsonBool(answer, "server_error", false) ? kServerNote : "";
      if (io.destinationsChanged) io.destinationsChanged();
    } else {
      r.liveTv.error = jsonStr(answer, "error");
      if (r.liveTv.error.empty()) r.liveTv.error = std::string("Could not reach ") + net::kServiceHost + ".";
    }
  }
  // The channel Go Live asked for.
  if (done(r.goLiveFetch)) {
    const json fresh = r.goLiveFetch.get();
    // After a good fetch, last stays null and age stays -1. Only a failed fetch asks the client
    // for its earlier answer and that answer's age, for liveTvChannelResult to weigh.
    double age = -1;
    json last;
    if (jsonIsTrue(fresh, "ok")) {
      r.liveTv.answer = fresh;
      r.liveTv.loaded = true;
      r.liveTv.error = jsonBool(fresh, "server_error", false) ? kServerNote : "";
      if (io.destinationsChanged) io.destinationsChanged();
    } else {
      last = liveTvOf(r).lastAnswer(&age);
    }
    const net::ServiceResult decision = liveTvChannelResult(fresh, last, age);
    if (decision.ok) {
      dismissNotice(io.app.notices, io.app.dismissedNotices, "stream");
      // The answer is stored before the toggle is posted, because goLiveGate looks for it when the
      // toggle is handled. A refusal posts no toggle, so Go Live stops there.
      r.ready = true;
      r.readyAnswer = decision.json;
      io.app.requests.post(StreamToggle{});
    } else {
      postNotice(io.app.notices, "stream", 3, "Tavonel Live TV", decision.message, 12);
      logWarn("[live tv] Go Live refused: " + decision.message);
    }
  }
}

// A StreamingChurch sign-in of the editor: the account's channels, and the destination's channel kept
// when it is still among them, else the first.
void serveStreamingChurch(Runtime& r, FrameIO& io) {
  AccountsState& a = r.accounts;
  if (!r.requests.sctvSignIn.empty() && !running(r.sctvTask)) {
    const std::string dest = r.requests.sctvSignIn;
    std::string user, password;
    // The name and password are read here and copied into the task, which then needs nothing from
    // the settings.
    for (const json& d : revealDestinationSecrets(destinationsIn(io.settings)))
      if (d.is_object() && net::jsonText(d, "id") == dest) {
        user = net::jsonText(d, "sctvUser");
        password = net::jsonText(d, "sctvPass");
      }
    r.sctvTask = startTask([user, password] { return sctvChannelList(user, password); });
    // The request is cleared below, so this field is what ties the answer to its destination when
    // it arrives, perhaps many frames later.
    a.sctvSigningIn = dest;
    a.sctvError.clear();
  }
  r.requests.sctvSignIn.clear();
  if (!done(r.sctvTask)) return;
  const json answer = r.sctvTask.get();
  const std::string dest = a.sctvSigningIn;
  a.sctvSigningIn.clear();
  if (!jsonIsTrue(answer, "ok")) {
    a.sctvError = jsonStr(answer, "error");
    if (a.sctvError.empty()) a.sctvError = "StreamingChurch did not answer.";
    a.sctvErrorDest = dest;
    return;
  }
  const json channels = arrayMember(answer, "channels");
  a.sctvChannels[dest] = channels;
  for (json& d : destinationsIn(io.settings)) {
    // The test for an empty list also protects channels[0] below. An account without channels
    // leaves the stored choice alone.
    if (!d.is_object() || net::jsonText(d, "id") != dest || channels.empty()) continue;
    const std::string chosen = net::jsonText(d, "sctvChannel");
    bool listed = false;
    for (const json& c : channels) listed = listed || jsonStr(c, "id") == chosen;
    // With channels "a" and "b", a stored "b" stays, while a stored "z" or an empty choice becomes
    // "a".
    if (!listed) {
      d["sctvChannel"] = jsonStr(channels[0], "id");
      d["sctvChannelName"] = jsonStr(channels[0], "name");
    }
  }
  if (io.destinationsChanged) io.destinationsChanged();
}

void serveFacebookPages(Runtime& r, FrameIO&) {
  AccountsState& a = r.accounts;
  // 0 means that nothing was asked.
  if (r.requests.fbPages != 0 && !running(r.fbPagesTask)) {
    const int64_t account = r.requests.fbPages;
    r.fbPagesTask = startTask([client = clientOf(r), account] { return listFacebookPages(account, client); });
    a.fbPagesAccount = account;
  }
  r.requests.fbPages = 0;
  if (!done(r.fbPagesTask)) return;
  const json answer = r.fbPagesTask.get();
  // A failure stores an empty list for the account, replacing Pages listed earlier. fbPagesAccount
  // is the key here, so it may be reset only afterwards.
  a.fbPages[std::to_string(a.fbPagesAccount)] = jsonIsTrue(answer, "ok") ? arrayMember(answer, "pages") : json::array();
  if (!jsonIsTrue(answer, "ok")) {
    a.error = jsonStr(answer, "error");
    if (a.error.empty()) a.error = "Facebook did not list your Pages.";
  }
  a.fbPagesAccount = 0;
}

void serveGoLivePreparation(Runtime& r, FrameIO& io) {
  if (!done(r.prepareTask)) return;
  r.prepared = r.prepareTask.get();
  r.preparedReady = true;
  const Prepared& p = r.prepared;
  for (const PreparedDestination& e : p.entries) {
    if (e.broadcastId.empty()) continue;
    int64_t account = 0;
    // The settings may have changed while the task ran. If the destination is gone or its account
    // was removed, account stays 0.
    for (const json& d : destinationsIn(io.settings))
      if (d.is_object() && net::jsonText(d, "id") == e.destinationId) account = accountOf(d);
    // With more than one new broadcast, the last entry is the one kept.
    r.youTubeBroadcast = {e.broadcastId, e.watchUrl, e.chatId, account};
    postNotice(io.app.notices, "", 1, "YouTube broadcast ready", "It starts with your stream: " + e.watchUrl, 8);
  }
  if (p.errorLines.empty()) {
    dismissNotice(io.app.notices, io.app.dismissedNotices, "stream");
  } else {
    std::string body;
    // The reasons go into one notice, a line each, and every line is logged on its own as well.
    for (const std::string& line : p.errorLines) {
      body += (body.empty() ? "" : "\n") + line;
      logWarn("[go live] " + line);
    }
    postNotice(io.app.notices, "stream", 2,
               p.entries.empty() ? "Signed-in destinations could not start" : "Some destinations could not start",
               body, 14);
  }
  // Posted even when every signed-in destination failed: accountsGate then applies what there is
  // and lets Go Live continue with the list.
  io.app.requests.post(StreamToggle{});
}

void serveAccountList(Runtime& r, FrameIO& io) {
  AccountsState& a = r.accounts;
  const bool pending = !a.signInPlatform.empty();
  // Checked before the poll below, so a sign-in that has run out is cleared first and starts no
  // further request.
  if (pending && io.now > a.signInDeadline) {
    postNotice(io.app.notices, "", 2, "The sign-in was not finished",
               "Nothing came back from the browser in 3 minutes. Press Sign in again to retry.", 8);
    a.signInPlatform.clear();
    a.signInDest.clear();
  }
  // An explicit refresh runs at once; otherwise the list is asked for only while a sign-in is
  // pending. The next poll is timed from the start of this one, and running() keeps a slow request
  // from being overlapped.
  if (!running(r.listTask) && (r.requests.accountsRefresh || (!a.signInPlatform.empty() && io.now >= r.nextPoll))) {
    r.listTask = startTask([client = clientOf(r)] { return listPlatforms(client); });
    // Polls for a pending sign-in stay quiet; only a refresh without one shows as busy.
    a.busy = a.signInPlatform.empty();
    r.nextPoll = io.now + kPollSeconds;
  }
  r.requests.accountsRefresh = false;
  if (!done(r.listTask)) return;
  const json answer = r.listTask.get();
  a.busy = false;
  if (jsonIsTrue(answer, "ok")) {
    a.loaded = true;
    a.error.clear();
    a.platforms = arrayMember(answer, "platforms");
    a.connections = arrayMember(answer, "connections");
    if (a.signInPlatform.empty()) return;
    for (const json& c : a.connections) {
      int64_t id = 0;
      // The new account is the first one of the asked platform whose id was not known when the
      // browser was opened. With 4 and 7 known and 4, 7 and 9 listed, 9 is linked to the
      // destination.
      if (!idOf(c, &id) || jsonStr(c, "platform") != a.signInPlatform || r.knownConnections.count(id)) continue;
      for (json& d : destinationsIn(io.settings))
        if (d.is_object() && jsonStr(d, "id") == a.signInDest) d["account"] = id;
      if (io.destinationsChanged) io.destinationsChanged();
      std::string name = jsonStr(c, "name");
      if (name.empty()) name = "your account";
      postNotice(io.app.notices, "", 1, "Signed in as " + name, "", 5);
      logInfo("[accounts] " + a.signInPlatform + " account signed in");
      // Clearing the platform ends the polling. The loop has to stop here too, as its test
      // compares against this field.
      a.signInPlatform.clear();
      a.signInDest.clear();
      break;
    }
  } else if (a.signInPlatform.empty()) {
    // Reached only with no sign-in pending. A failed poll during a sign-in says nothing, and the
    // next poll tries again until the deadline.
    a.loaded = true;
    a.error = jsonStr(answer, "code") == "E_NOT_FOUND"
                  ? std::string("Signing in to streaming platforms is not available on ") + net::kServiceHost +
                        " yet. Paste a stream key for now."
                  : orUnreachable(answer, " could not be reached.");
  }
}

void serveSignIn(Runtime& r, FrameIO& io) {
  AccountsState& a = r.accounts;
  if (!r.requests.signIn.empty() && !running(r.signInTask)) {
    // The request reads "platform|destination": "twitch|d3" gives platform "twitch" and
    // destination "d3". Without a bar the whole text is the platform and the destination stays
    // empty. It is kept whole because the destination is needed only when the answer comes.
    r.signInAsked = r.requests.signIn;
    const std::string platform = r.signInAsked.substr(0, r.signInAsked.find('|'));
    r.signInTask = startTask([client = clientOf(r), platform] { return connectPlatform(client, platform); });
  }
  r.requests.signIn.clear();
  if (!done(r.signInTask)) return;
  const json answer = r.signInTask.get();
  const std::string url = jsonStr(answer, "url");
  // The service's "ok" is not enough to open the browser: the address must also begin with one of
  // the listed prefixes.
  if (jsonIsTrue(answer, "ok") && acceptedSignInAddress(url)) {
    // The ids known now are noted before the browser opens; serveAccountList tells the new account
    // apart by them.
    r.knownConnections.clear();
    for (const json& c : a.connections) {
      int64_t id = 0;
      if (idOf(c, &id)) r.knownConnections.insert(id);
    }
    const size_t bar = r.signInAsked.find('|');
    a.signInPlatform = r.signInAsked.substr(0, bar);
    a.signInDest = bar == std::string::npos ? std::string() : r.signInAsked.substr(bar + 1);
    a.signInDeadline = io.now + kSignInWaitSeconds;
    r.nextPoll = io.now + kFirstPollSeconds;
    a.error.clear();
    if (io.openUrl) io.openUrl(url);
  } else if (jsonIsTrue(answer, "ok")) {
    a.error = std::string(net::kServiceHost) + " sent an unexpected sign-in address.";
    logWarn("[accounts] a sign-in address outside the platforms' own sign-in pages was not opened");
  } else {
    a.error = orUnreachable(answer, " could not be reached.");
  }
}

void serveSignOut(Runtime& r, FrameIO& io) {
  const int64_t id = r.requests.signOut;
  if (id != 0 && !running(r.signOutTask)) {
    r.signOutTask = startTask([client = clientOf(r), id] { return disconnectPlatform(client, id); });
    bool changed = false;
    // The account is taken off its destinations as soon as the request starts, whatever the answer
    // turns out to be.
    for (json& d : destinationsIn(io.settings)) {
      if (d.is_object() && accountOf(d) == id) {
        d.erase("account");
        changed = true;
      }
    }
    if (changed && io.destinationsChanged) io.destinationsChanged();
  }
  r.requests.signOut = 0;
  if (!done(r.signOutTask)) return;
  const json answer = r.signOutTask.get();
  if (!jsonIsTrue(answer, "ok")) {
    r.accounts.error = jsonStr(answer, "error");
    if (r.accounts.error.empty()) r.accounts.error = "The account could not be signed out.";
  }
  // Asked for after success and failure alike, so the list shows what the service holds.
  // serveAccountList has already run in this pass and picks it up in the next.
  r.requests.accountsRefresh = true;
}

}  // namespace

const std::vector<std::string>& signInPrefixes() {
  // Each prefix ends in the slash after the host, so a longer host name that merely begins the
  // same way does not match.
  static const std::vector<std::string> prefixes = {
      "https://accounts.google.com/",
      "https://api.restream.io/",
      "https://id.twitch.tv/",
      "https://www.facebook.com/",
  };
  return prefixes;
}

bool acceptedSignInAddress(const std::string& url) {
  for (const std::string& p : signInPrefixes())
    if (url.rfind(p, 0) == 0) return true;
  return false;
}

// The order matters little within a pass, since a request set by a later step simply waits for the
// next call. The call must be repeated for answers to be collected at all.
void serveAccounts(Runtime& r, FrameIO& io) {
  serveLiveTv(r, io);
  serveGoLivePreparation(r, io);
  serveStreamingChurch(r, io);
  serveFacebookPages(r, io);
  serveAccountList(r, io);
  serveSignIn(r, io);
  serveSignOut(r, io);
}

// True lets Go Live continue, with destinations already rewritten; false means it must be tried
// again. A waiting answer is used once and cleared, so the next Go Live fetches anew.
bool goLiveGate(Runtime& r, json& destinations, AppState& app) {
  if (!hasEnabledLiveTvDestination(destinations)) return true;
  if (r.ready) {
    destinations = applyLiveTvAnswer(destinations, r.readyAnswer);
    r.ready = false;
    r.readyAnswer = nullptr;
    return true;
  }
  // Pressing Go Live again while the fetch is out starts no second one and only renews the notice.
  if (!running(r.goLiveFetch)) {
    LiveTvClient* live = &liveTvOf(r);
    r.goLiveFetch = startTask([client = clientOf(r), live] { return live->fetchChannel(client); });
  }
  postNotice(app.notices, "stream", 0, "Connecting to Tavonel Live TV…", "", 10);
  return false;
}

bool accountsGate(Runtime& r, json& destinations, AppState& app) {
  if (!streaming::hasAccountDestinations(destinations)) return true;
  // The prepared entries are handed over once and then cleared, keys included.
  if (r.preparedReady) {
    destinations = applyPreparedDestinations(destinations, r.prepared.entries);
    r.prepared = {};
    r.preparedReady = false;
    return true;
  }
  if (!running(r.prepareTask)) {
    // The task gets its own copy of the destinations, as the caller's list may change meanwhile.
    // If it throws, the fallback has no entries and one error line, which serveGoLivePreparation
    // reports like any other failure.
    r.prepareTask = startTaskOf<Prepared>(
        [copy = destinations, client = clientOf(r)] { return prepareAccounts(copy, client); },
        [] { return Prepared{{}, {"Signed-in destinations: the stream addresses could not be fetched."}}; });
    logInfo("[go live] asking the platforms for the signed-in destinations' stream addresses");
  }
  postNotice(app.notices, "stream", 0, "Getting your stream addresses\xE2\x80\xA6", "", 15);
  return false;
}

}  // namespace tavonel::accounts
