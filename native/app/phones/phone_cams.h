#pragma once
// The phone camera service: a phone on the studio's network opens this PC's phone page over HTTPS,
// posts its SDP offer, and gets back the answer that the program's receiver page for its input wrote
// over the loopback server. One record per phone link (the input's "code" and "token").
//
//   PhoneCams::start (port, pageFolder, certFolder)  phone server (TLS, port or any free one) + loopback server
//   PhoneCams::stop / running / status / phonePort / localPort / links
//   PhoneCams::setLinks (code -> token)               links that stay keep their signalling state
//   PhoneCams::setTally (code -> (tally, input name)) read by the phone's next "ping"
//   PhoneCams::phones ()                              device name and seconds since each phone was heard
//   servePhonePage / servePhoneSignal                 the two servers' handlers (phone_routes.cpp)
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/net/server/http_server.h"

namespace tavonel {

struct PhoneLink {
  std::string token;
  int64_t offerSeq = 0;
  int64_t answerSeq = 0;
  std::string offer;
  std::string answer;
  std::string device;  // at most 80 bytes, cut on a character boundary
  std::string tally;   // "program", "preview" or empty
  std::string inputName;
  std::chrono::steady_clock::time_point lastSeen{};
  bool seen = false;
};

struct PhoneInfo {
  std::string device;
  double secondsSinceSeen = 1e9;
};

class PhoneCams {
 public:
  struct Impl {
    std::mutex tableLock;
    std::condition_variable tableChanged;
    std::map<std::string, PhoneLink> byCode;
    std::string pageHtml;
    platform::HttpServer phoneServer;
    platform::HttpServer localServer;
    std::string lastError;
    bool stopRequested = false;
    std::chrono::milliseconds waitLength{20000};
    int32_t waiting = 0;  // long-polls waiting now; guarded by tableLock
    // Phone API hits on codes that name no link, per peer address: the link code is all a phone
    // shows, so one host may not try codes without end. Guarded by tableLock.
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> unknownHits;
  };

  // Phone API hits on unknown codes a peer may make per minute before it is answered 429.
  static constexpr size_t kUnknownCodeHitsPerMinute = 30;

  PhoneCams();
  ~PhoneCams();
  PhoneCams(const PhoneCams&) = delete;
  PhoneCams& operator=(const PhoneCams&) = delete;

  bool start(int32_t port, const std::filesystem::path& pageFolder, const std::filesystem::path& certFolder);
  void stop();
  bool running() const;
  std::string status() const;
  int32_t phonePort() const;
  int32_t localPort() const;
  std::vector<std::string> links() const;
  void setLinks(const std::map<std::string, std::string>& codeToToken);
  void setTally(const std::map<std::string, std::pair<std::string, std::string>>& codeToTallyAndName);
  std::map<std::string, PhoneInfo> phones();

  // Tests shorten the 20 s long-poll; applies to the next start.
  void setWaitLengthForTests(std::chrono::milliseconds length) { waitLength_ = length; }
  // The long-polls waiting now, so that a test stops the service only once its requests are in.
  int32_t waitingForTests() const;

 private:
  std::shared_ptr<Impl> impl_;
  std::chrono::milliseconds waitLength_{20000};
};

web::Response servePhonePage(PhoneCams::Impl& impl, const web::Request& request);
web::Response servePhoneSignal(PhoneCams::Impl& impl, const web::Request& request);

// Equal texts, in a time that does not tell how much of them matched.
bool sameSecret(const std::string& a, const std::string& b);

}  // namespace tavonel
