/*
 * Wraps `perform` for calls that send and receive JSON: it builds the headers and body, refuses an
 * unsuitable address, and turns a missing answer into words. A status of 0 marks a transport
 * error; with any other status the parsed body may still be discarded, so callers check both.
 */
#include "app/net/json_http.h"

#include "app/shell/text.h"

namespace tavonel::net {

using json = nlohmann::json;

HttpJsonResult httpJson(const std::string& method, const std::string& url, const json& body, const std::string& token,
                        const std::string& accept, const std::vector<Header>& headers, const std::atomic<bool>* abort,
                        long phaseMs) {
  HttpJsonResult out;
  Request r{.method = method, .url = url, .headers = {{"Accept", accept}}, .phaseMs = phaseMs, .maxBody = kJsonBodyCap,
            .abort = abort};
  // Null, a string or a number as `body` means that no body is sent.
  const bool hasBody = body.is_object() || body.is_array();
  if (hasBody) {
    r.headers.push_back({"Content-Type", "application/json"});
    // Invalid UTF-8 is replaced, where the default handler would throw.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (!token.empty()) r.headers.push_back({"Authorization", "Bearer " + token});
  for (const Header& h : headers) r.headers.push_back(h);
  // Checked here as well because `perform` reports NotAllowed without an error number to put into
  // words.
  if (!addressAllowed(url, false)) {
    out.transportError = "not an https:// address";
    return out;
  }
  Response a = perform(r);
  out.httpStatus = static_cast<uint32_t>(a.status);
  out.rawBody = std::move(a.body);
  if (out.httpStatus == 0) {
    out.transportError = a.failure == Failure::Timeout
                             ? "the request timed out"
                             : unreachableReason(a.errorNumber);
  }
  // With exceptions off, an empty or malformed body gives a discarded value.
  out.parsed = json::parse(out.rawBody, nullptr, false, false);
  return out;
}

std::string jsonText(const json& value, const char* member) {
  if (!value.is_object()) return {};
  const auto it = value.find(member);
  if (it == value.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // Asked first, since is_number_integer is also true for unsigned numbers. 7 gives "7", while
  // 7.0, true and null give "".
  if (it->is_number_unsigned()) return std::to_string(static_cast<int64_t>(it->get<uint64_t>()));
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return {};
}

std::string trimBlanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t a = text.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  const size_t b = text.find_last_not_of(blanks);
  // For " ab " a is 1 and b is 2, so two characters are kept.
  return std::string(text.substr(a, b - a + 1));
}

}  // namespace tavonel::net
