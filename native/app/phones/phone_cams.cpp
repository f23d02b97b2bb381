/*
 * Runs the phone camera's two servers over one shared table of links and lets the owner update and
 * read that table. A start builds a fresh Impl, so links and tallies have to be set again after
 * it. The request handlers work on the same Impl from the servers' side, which is why the table is
 * touched only under tableLock. Changes that can end a long poll are followed by a notify on
 * tableChanged.
 */
#include "app/phones/phone_cams.h"

#include "app/net/server/local_certificate.h"
#include "sys/clock.h"

namespace tavonel {

PhoneCams::PhoneCams() : impl_(std::make_shared<Impl>()) {}

PhoneCams::~PhoneCams() {
  stop();
  impl_.reset();
}

bool PhoneCams::start(int32_t port, const std::filesystem::path& pageFolder, const std::filesystem::path& certFolder) {
  stop();
  // The stopped Impl cannot be used again: its stopRequested stays true, which would end every
  // long poll at once.
  impl_ = std::make_shared<Impl>();
  impl_->waitLength = waitLength_;
  // The page handler reads this text without the lock, so it is set before either server starts.
  impl_->pageHtml = platform::readWholeFile(pageFolder / "index.html");
  std::string reason;
  std::shared_ptr<const platform::CertificateContext> certificate = platform::ensureLocalCertificate(certFolder, &reason);
  if (!certificate) {
    impl_->lastError = "this PC's certificate could not be made: " + reason;
    return false;
  }
  // Each handler keeps the Impl alive for as long as its server may still call it.
  std::shared_ptr<Impl> impl = impl_;
  impl_->phoneServer.setCertificate(certificate);
  auto phoneHandler = [impl](const web::Request& r) { return servePhonePage(*impl, r); };
  // Port 0 lets the system pick a free port when the wanted one is taken, so the real number has
  // to come from phonePort.
  if (!impl_->phoneServer.startServer(port, phoneHandler)) impl_->phoneServer.startServer(0, phoneHandler);
  if (!impl_->phoneServer.running()) {
    impl_->lastError = impl_->phoneServer.status();
    return false;
  }
  impl_->localServer.setLoopbackOnly(true);
  if (!impl_->localServer.startServer(0, [impl](const web::Request& r) { return servePhoneSignal(*impl, r); })) {
    impl_->lastError = impl_->localServer.status();
    // The phone server is already up at this point and would go on serving while running() says
    // false.
    impl_->phoneServer.stop();
    return false;
  }
  return true;
}

void PhoneCams::stop() {
  if (!impl_) return;
  {
    // Set under the lock so that a poll cannot test the flag, miss the notify and then go to
    // sleep.
    std::lock_guard<std::mutex> lock(impl_->tableLock);
    impl_->stopRequested = true;
  }
  // Without this a sleeping poll would last until its waitLength ran out.
  impl_->tableChanged.notify_all();
  impl_->phoneServer.stop();
  impl_->localServer.stop();
}

bool PhoneCams::running() const { return impl_ && impl_->phoneServer.running() && impl_->localServer.running(); }

std::string PhoneCams::status() const { return impl_ ? impl_->lastError : std::string(); }

int32_t PhoneCams::phonePort() const { return impl_ && impl_->phoneServer.running() ? impl_->phoneServer.port() : 0; }

int32_t PhoneCams::localPort() const { return impl_ && impl_->localServer.running() ? impl_->localServer.port() : 0; }

int32_t PhoneCams::waitingForTests() const {
  if (!impl_) return 0;
  std::lock_guard<std::mutex> lock(impl_->tableLock);
  return impl_->waiting;
}

std::vector<std::string> PhoneCams::links() const {
  std::vector<std::string> out;
  const std::string plain = "http://";
  for (const std::string& url : platform::lanUrls(running() ? phonePort() : 0)) {
    if (url.rfind(plain, 0) == 0) out.push_back("https://" + url.substr(plain.size()));
  }
  return out;
}

void PhoneCams::setLinks(const std::map<std::string, std::string>& codeToToken) {
  {
    std::lock_guard<std::mutex> lock(impl_->tableLock);
    for (auto it = impl_->byCode.begin(); it != impl_->byCode.end();) {
      if (codeToToken.count(it->first) == 0) {
        it = impl_->byCode.erase(it);
      } else {
        ++it;
      }
    }
    // An existing record gets only its token rewritten, so its offer, answer and sequence numbers
    // survive; a new code gets an empty record.
    for (const auto& [code, token] : codeToToken) impl_->byCode[code].token = token;
  }
  // A poll on a code erased above wakes here and finds its link gone.
  impl_->tableChanged.notify_all();
}

void PhoneCams::setTally(const std::map<std::string, std::pair<std::string, std::string>>& codeToTallyAndName) {
  std::lock_guard<std::mutex> lock(impl_->tableLock);
  // Walks the table and not the argument: a code without a link adds no record, and a link the
  // argument leaves out loses its tally and name.
  for (auto& [code, link] : impl_->byCode) {
    auto found = codeToTallyAndName.find(code);
    link.tally = found == codeToTallyAndName.end() ? std::string() : found->second.first;
    link.inputName = found == codeToTallyAndName.end() ? std::string() : found->second.second;
  }
}

std::map<std::string, PhoneInfo> PhoneCams::phones() {
  std::map<std::string, PhoneInfo> out;
  std::lock_guard<std::mutex> lock(impl_->tableLock);
  const auto now = sys::realClock().now();
  for (const auto& [code, link] : impl_->byCode) {
    PhoneInfo info;
    info.device = link.device;
    // A phone not heard from yet keeps the default of 1e9 seconds, so it never counts as recent.
    if (link.seen) info.secondsSinceSeen = std::chrono::duration<double>(now - link.lastSeen).count();
    out[code] = info;
  }
  return out;
}

bool sameSecret(const std::string& a, const std::string& b) {
  // Differences are only ever ORed in and the loop has no early exit. Comparing "ab" with "abc"
  // starts at 1 for the lengths, runs three rounds with a zero for the missing byte, and ends
  // non-zero.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? b.size() : a.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace tavonel
