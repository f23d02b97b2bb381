#pragma once
// Why a destination dropped, in one short sentence for the operator, and the back-off before its relay
// tries again. No state; any thread may call.
//
//   classifyOutputError  the relay ffmpeg's last error lines (oldest first, "stuck" added when the queue
//                        overflowed) and its exit code -> a fixed sentence, or the cleaned last line
//   redactUrlSecrets     rtmp(s)/srt addresses cut after their host, user information dropped, SRT
//                        passphrase and streamid values replaced by "…"
//   icaseSearch          a case-blind ECMAScript pattern found anywhere in the text
//   relayRetryDelayMs    2, 4, 8, 15, then 30 s for the reconnect attempts 0, 1, 2, 3, 4 and on
#include <cstdint>
#include <string>
#include <vector>

namespace tavonel::streaming {

std::string classifyOutputError(const std::vector<std::string>& lines, uint32_t exitCode);
std::string redactUrlSecrets(const std::string& text);
bool icaseSearch(const std::string& text, const std::string& pattern);
int relayRetryDelayMs(int attempt);

}  // namespace tavonel::streaming
