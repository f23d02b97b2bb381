#pragma once
// The platforms' JSON client over the HTTP layer, and the small texts every platform reader shares.
//
//   httpJson (method, url, body, token, accept, headers, abort)
//       one https exchange: JSON in, JSON out, 15 s per phase, no redirects, at most 8 MiB of answer.
//       Headers in this order: "Accept: " + accept (also when empty), "Content-Type: application/json"
//       when the body is an object or an array, "Authorization: Bearer " + token when there is one,
//       then `headers`. Never raises; the URL and the token never reach a text it gives.
//   jsonText (value, member)  a string member as it is, an integer as its decimal text, else ""
//   trimBlanks (text)         without leading and trailing spaces, tabs, CR and LF
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/net/http.h"

namespace tavonel::net {

inline constexpr size_t kJsonBodyCap = 8u << 20;
inline constexpr long kPlatformPhaseMs = 15000;

struct HttpJsonResult {
  uint32_t httpStatus = 0;
  std::string rawBody;
  nlohmann::json parsed;       // discarded when the body is not JSON; null when nothing was sent
  std::string transportError;  // only when httpStatus is 0
};

HttpJsonResult httpJson(const std::string& method, const std::string& url, const nlohmann::json& body,
                        const std::string& token, const std::string& accept, const std::vector<Header>& headers = {},
                        const std::atomic<bool>* abort = nullptr, long phaseMs = kPlatformPhaseMs);

std::string jsonText(const nlohmann::json& value, const char* member);
std::string trimBlanks(std::string_view text);

}  // namespace tavonel::net
