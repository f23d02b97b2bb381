/*
 * Turns the output lines of a failed stream into one sentence for the user, hides secrets in
 * addresses and sets the pause before a retry. classifyOutputError looks for known causes first
 * and falls back to the last line, passed through redactUrlSecrets, or to the exit code.
 */
#include "app/services/streaming/failures.h"

#include <regex>

#include "app/services/streaming/presets.h"

namespace tavonel::streaming {

namespace {

constexpr auto kFlags = std::regex::ECMAScript | std::regex::icase;

}  // namespace

// The pattern is compiled on each call, and an invalid one throws std::regex_error.
bool icaseSearch(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern, kFlags));
}

std::string redactUrlSecrets(const std::string& text) {
  // User information goes first: a StreamingChurch server carries its password there. An rtmp address
  // is also cut at a query that follows its host, where some servers take the key; srt keeps its query,
  // whose secret values the last pass empties.
  static const std::regex userinfo(R"(((?:rtmps?|srt)://)[^\s/@]*@)", kFlags);
  static const std::regex rtmp(R"((rtmps?://[^\s/?#]+/?)[^\s]*)", kFlags);
  static const std::regex srt(R"((srt://[^\s/]+/?)[^\s]*)", kFlags);
  static const std::regex params(R"((passphrase|streamid)=[^&\s]*)", kFlags);
  std::string out = std::regex_replace(text, userinfo, "$1\xE2\x80\xA6@");
  out = std::regex_replace(out, rtmp, "$1\xE2\x80\xA6");
  // A query directly after the host belongs to $1 and stays for the last pass; whatever follows a
  // slash is cut.
  out = std::regex_replace(out, srt, "$1\xE2\x80\xA6");
  return std::regex_replace(out, params, "$1=\xE2\x80\xA6");
}

std::string classifyOutputError(const std::vector<std::string>& lines, uint32_t exitCode) {
  std::string all;
  for (const auto& l : lines) all += l + " ";
  // The first matching row wins, whichever line it matched, so order matters: output naming both
  // "tls" and "refused" is reported as refused. The \b keeps -104 from matching inside -1045.
  static const std::pair<const char*, const char*> causes[] = {
      {"stuck", "the connection stopped taking data"},
      {"RTMP handshake|does not speak RTMP", "the server does not answer as an RTMP server (check the address and port)"},
      {R"(-10054|-10053|-104\b|connection reset|broken pipe|end of file)", "the server closed the connection"},
      {R"(-138\b|-10061|-111\b|refused)", "the server refused the connection (offline or wrong address)"},
      {R"(-10060|-110\b|timed out|timeout)", "the connection timed out"},
      {R"(-11001|-11004|resolve|getaddrinfo|name or service)",
       "the server name could not be found (check the internet connection)"},
      {R"(Server returned 4\d\d|unauthori[sz]ed|forbidden|403|NetStream\.Publish\.(BadName|Rejected))",
       "the platform refused the stream (check the stream key)"},
      {"tls|ssl|certificate", "the secure connection failed"},
  };
  for (const auto& [pattern, sentence] : causes)
    if (icaseSearch(all, pattern)) return sentence;
  std::string last = lines.empty() ? std::string() : lines.back();
  last = redactUrlSecrets(last);
  // Strips prefixes such as "[flv @ 0x55d0] ", which mean nothing to the user.
  static const std::regex context(R"(\[[^\]]*@ (0x)?[0-9a-f]+\]\s*)", kFlags);
  last = trimSpace(std::regex_replace(last, context, ""));
  if (!last.empty()) return last;
  // The signed cast shows negative codes as such: 4294967295 reads as -1.
  return "the connection ended (code " + std::to_string(static_cast<int32_t>(exitCode)) + ")";
}

// Attempts count from 0. The limits keep the index inside the table, so the fifth and later
// attempts wait 30 s.
int relayRetryDelayMs(int attempt) {
  static const int delays[] = {2000, 4000, 8000, 15000, 30000};
  if (attempt < 0) attempt = 0;
  if (attempt > 4) attempt = 4;
  return delays[attempt];
}

}  // namespace tavonel::streaming
