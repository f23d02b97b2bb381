#pragma once
// The web remote: phones and tablets on the network follow and drive the switcher through pages and a
// small HTTP API behind a PIN. `Remote` is the one shared record (PIN, login token, last state
// document, latest pictures, wrong-PIN records, pending state changes, the command queue); every access
// holds `Remote::lock`. Requests only queue commands; the frame loop takes them out and carries them out
// on its own thread (bridge.h).
//
//   serveWebRemote (remote, request, computer, assets)   the server's handler: takes the lock, routes,
//                                                        puts the first state event into an event stream
//   handleWebRequest (...)                               the router, with the lock held
//   Remote::configure / setState / remoteStateEvent / setRemoteFrame / takeCommands
//   AssetFolder                                          the asset files, read once and kept
//
// Times are milliseconds since 1970 in doubles ("now"). Refusals are {"error": message, "ok": false}.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/net/server/http_server.h"

namespace tavonel::web {

using Json = nlohmann::json;

struct WrongPinRecord {
  int32_t count = 0;
  double windowStart = 0;
  double lockedUntil = 0;
};

// Wrong PINs of the whole remote, whatever address they come from. Up to kBudget of them a day are
// judged as they come; past that no PIN is judged until a wait has passed that grows by a second with
// every further wrong one (an hour at most), so walking the PIN space from any number of addresses
// takes years. A day without a wrong PIN gives the budget back. A login cookie is never held up.
struct RemoteWrongPins {
  static constexpr int64_t kBudget = 100;
  static constexpr double kBudgetBackMs = 86400000;
  static constexpr double kWaitStepMs = 1000;
  static constexpr double kLongestWaitMs = 3600000;
  static constexpr size_t kNamedPeers = 1024;

  int64_t wrong = 0;    // wrong PINs judged since the budget came back
  int64_t refused = 0;  // tries refused unjudged while sign-ins waited
  double firstAt = 0, lastAt = -1e18;
  double judgedAfter = 0;  // no PIN is judged before this
  // The tries (wrong and refused) by address, for the operator; addresses past kNamedPeers are not
  // named, only noted.
  std::map<std::string, int64_t> peers;
  bool morePeers = false;
  uint64_t serial = 0;  // grows with every try counted

  bool overBudget() const { return wrong > kBudget; }
  double waitMs(double now) const { return overBudget() && now < judgedAfter ? judgedAfter - now : 0; }
  void noteWrong(const std::string& peer, double now);
  void noteRefused(const std::string& peer);

 private:
  void notePeer(const std::string& peer);
};

// The operator's notice of wrong PINs tried on the remote: how many, from where, and how long a new
// sign-in waits now.
std::string wrongPinsNoticeText(const RemoteWrongPins& tries, double now);

struct PendingChange {
  bool target = false;
  double until = 0;
};

struct Remote {
  std::mutex lock;  // the web remote lock
  std::string pin;
  std::string token;
  Json state = Json{{"config", false}};
  // The state as compact text when it came through setState (answers copy it instead of writing the
  // document again, which keeps the lock short); empty: write `state`.
  std::string stateText;
  Json levels = Json{{"channels", Json::array()}, {"master", 0}};
  std::map<std::string, std::string> frames;
  std::map<std::string, WrongPinRecord> wrongPins;
  RemoteWrongPins remoteWrongPins;
  std::map<std::string, PendingChange> pending;
  std::vector<Json> commands;
  double creatorSeenAt = -1e18;
  // Addresses that showed the PIN or the login in the last day (ms since 1970), at most kSignedInPeers:
  // the server keeps connection slots for them (http_server.h).
  std::map<std::string, double> signedIn;
  static constexpr size_t kSignedInPeers = 256;

  // With the lock held, all of them.
  void configure(const std::string& newPin, const std::string& newToken);
  void setState(const std::string& text, double now);
  std::string remoteStateEvent(double now) const;
  void setRemoteFrame(const std::string& channel, std::string picture);
  std::vector<Json> takeCommands();

  bool isAuthorised(const Request& request) const;
  bool hasLoginCookie(const Request& request) const;
  bool isLockedOut(const std::string& peer, double now) const;
  void noteWrongPin(const std::string& peer, double now);
  void clearWrongPins(const std::string& peer);
  void noteSignedIn(const std::string& peer, double now);
  bool hasSignedIn(const std::string& peer, double now) const;
};

// Maps an asset file name to its bytes ("" when there is none).
using AssetReader = std::function<std::string(const std::string& name)>;

Response handleWebRequest(Remote& remote, const Request& request, double now, const std::string& computer,
                          const AssetReader& assets);
Response serveWebRemote(Remote& remote, const Request& request, const std::string& computer,
                        const AssetReader& assets);

// Function calls and commands (with the lock held).
Response runRemoteFunction(Remote& remote, const std::string& name, const std::string& input,
                           const std::string& value, double now);
Response enqueueCommand(Remote& remote, Json command);
Response requestStateChange(Remote& remote, const std::string& key, const std::string& action, int want,
                            double now);
std::string resolveInputUid(const Remote& remote, const std::string& text);

// Small pieces of the router.
struct Target {
  std::string path;                           // decoded
  std::map<std::string, std::string> query;   // decoded; a later key replaces an earlier one
};
Target parseTarget(const std::string& target);
std::string urlDecode(const std::string& text);
bool pinEquals(const std::string& text, const std::string& pin);
std::string requestHeader(const Request& request, const std::string& name);
bool isLocalOrigin(const std::string& host, const std::string& origin, const std::string& computer);

Response jsonError(int32_t status, const std::string& message);

// The wall clock in milliseconds since 1970.
double unixTimeMs();
// The UTC time as "%Y-%m-%dT%H:%M:%SZ" (whole seconds), now or at the given second.
std::string utcTimestamp();
std::string utcTimestamp(int64_t secondsSince1970);

// The asset files of the web remote ("switcher-mobile.js" and the others) in one folder. Every name's
// content, a missing file's empty one included, is read once and kept for the run. Names that are not
// plain file names ("/", "\", "..", NUL) are never read.
class AssetFolder {
 public:
  explicit AssetFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string read(const std::string& name);
  AssetReader reader() {
    return [this](const std::string& name) { return read(name); };
  }

 private:
  std::filesystem::path folder_;
  std::mutex lock_;
  std::map<std::string, std::string> kept_;
};

// A random PIN of six digits and a login token of 32 lower-case hexadecimal digits, both from the
// system's random source.
std::string makeRemotePin();
std::string makeLoginToken();

}  // namespace tavonel::web
