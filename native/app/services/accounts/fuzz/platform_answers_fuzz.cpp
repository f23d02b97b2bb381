// Feeds the platforms' answers to the account readers. The first byte picks the status local servers
// (the service's plain, the platforms' TLS with the run's own CA) answer every request with; the rest
// is the answer's body. The readers
// of answers are fed it directly (YouTube's stream list and errors, Restream's and Twitch's keys,
// Facebook's stream address and errors, StreamingChurch's XML or JSON channel list), and the
// preparations of a Go Live and the service's token exchange are run against the server with the
// platforms' and the service's addresses set to it. Beyond the sanitizers it checks that a failure
// always says why, that a key or address handed out holds no blank inside, and that a StreamingChurch
// channel kept has a name, a server and a key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/accounts/connections.h"
#include "app/services/accounts/platforms.h"
#include "app/net/fuzz/answer_server.h"
#include "sys/tests/fuzz_check.h"

namespace {

using nlohmann::json;
using namespace tavonel;

void check(bool ok, const char* what) { systest::fuzzCheck("platform_answers_fuzz", ok, what); }

// The maker's service on plain http, which its client takes from 127.0.0.1, and the platforms on
// TLS, which their clients insist on; both give the same answer. A TLS handshake costs more than all
// the rest of an input, so only the requests that must have one make one.
struct Servers {
  net::fuzz::AnswerServer service{false}, platforms{true};
  void answer(int status, const std::string& body) {
    service.answer(status, body);
    platforms.answer(status, body);
  }
  void waitIdle() {
    service.waitIdle();
    platforms.waitIdle();
  }
};

Servers& servers() {
  static Servers* s = [] {
    auto* all = new Servers;
    ::setenv("TAVONEL_BASE_SERVICE", all->service.base().c_str(), 1);
    for (const char* name : {"TAVONEL_BASE_YOUTUBE", "TAVONEL_BASE_RESTREAM", "TAVONEL_BASE_TWITCH", "TAVONEL_BASE_FACEBOOK",
                             "TAVONEL_BASE_SCTV"})
      ::setenv(name, all->platforms.base().c_str(), 1);
    return all;
  }();
  return *s;
}

void checkPrepared(bool ok, const accounts::PreparedDestination& entry, const std::string& reason) {
  if (!ok) {
    check(!reason.empty(), "a preparation that failed says why");
    return;
  }
  check(!accounts::hasInnerBlank(entry.ingestKey), "a stream key handed out has no blank inside");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Servers& s = servers();
  const int status = net::fuzz::statusOf(data[0]);
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const json answer = json::parse(body, nullptr, false);

  // The readers of answers, fed directly.
  check(!accounts::youTubeErrorText(static_cast<uint32_t>(status), answer).empty(), "a YouTube failure says why");
  check(!accounts::facebookErrorText(static_cast<uint32_t>(status), answer).empty(), "a Facebook failure says why");
  const json reusable = accounts::findReusableYouTubeStream(answer);
  std::string address, key;
  if (accounts::youTubeIngestAddress(reusable.is_null() ? answer : reusable, address, key))
    check(!address.empty() && !key.empty(), "a YouTube ingest has an address and a key");
  for (const std::string& k : {accounts::restreamStreamKey(answer), accounts::twitchStreamKey(answer)})
    check(!accounts::hasInnerBlank(k), "a key read has no blank inside");
  std::string server_, key_;
  if (accounts::splitStreamUrl(answer, &server_, &key_)) check(!server_.empty(), "a split stream address has a server");
  const accounts::SctvAnswer sctv = accounts::readSctvAnswer(body);
  for (const accounts::SctvChannel& c : accounts::filterSctvChannels(sctv.channels))
    check(!c.name.empty() && !c.server.empty() && !c.key.empty(), "a StreamingChurch channel kept is whole");

  // The same answer from the server, for every request of the one exchange the input's first byte picks
  // (the higher four bits; most inputs pick none, and cost only the readers above): a preparation, the
  // platforms' list, the StreamingChurch sign-in or the token exchange.
  const int exchange = data[0] >> 4;
  if (exchange > 6) return 0;
  s.answer(status, body);
  const net::ServiceApiClient service{s.service.base(), [] { return std::string("account-token"); }, 3000};
  std::string error;
  accounts::PreparedDestination entry;
  std::string reason;
  const json destination = {{"id", "d1"}, {"platform", "youtube"}, {"title", "Live"}, {"privacy", "unlisted"}};
  switch (exchange) {
    case 0: checkPrepared(accounts::prepareYouTubeStream(destination, 7, service, entry, reason), entry, reason); break;
    case 1: checkPrepared(accounts::prepareRestreamKey(7, service, entry, reason), entry, reason); break;
    case 2: checkPrepared(accounts::prepareTwitchKey(7, service, entry, reason), entry, reason); break;
    case 3: checkPrepared(accounts::prepareFacebookLive(destination, 7, service, entry, reason), entry, reason); break;
    case 4: accounts::listPlatforms(service); break;
    case 5: {
      std::vector<accounts::SctvChannel> channels;
      if (!accounts::sctvSignIn("user", "password", channels, error)) check(!error.empty(), "a failed sign-in says why");
      break;
    }
    default: {
      accounts::TokenCache tokens;
      const accounts::PlatformToken t = tokens.get(service, 7, error);
      check(!t.accessToken.empty() || !error.empty(), "a token or a reason");
      break;
    }
  }
  accounts::forgetPlatformToken(7);
  s.waitIdle();
  return 0;
}
