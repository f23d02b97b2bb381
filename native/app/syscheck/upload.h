#pragma once
// The upload speed test: random bytes posted over HTTPS to the speed-test host's "/__up", 1 MiB to
// warm up and then 10 MiB timed. The host comes from TAVONEL_BASE_UPLOAD ("https://host[:port]"),
// speed.cloudflare.com otherwise. Blocks the calling thread for the whole test.
//
//   uploadBase ()                   the speed test's base address
//   uploadHost (base)               its host name, as the texts name it
//   timeUpload (base, bytes, error) seconds one timed upload took, or -1 (error: why, on a failed transfer)
//   measureUploadMbps (base, error) Mbit/s with one decimal, or -1
//   uploadMbpsFor (seconds)         83.88608 megabits over that time, one decimal; -1 for no time
#include <cstddef>
#include <string>

namespace tavonel::syscheck {

std::string uploadBase();
std::string uploadHost(const std::string& base);
double timeUpload(const std::string& base, size_t bytes, std::string* error = nullptr);
double measureUploadMbps(const std::string& base, std::string* error = nullptr);
double uploadMbpsFor(double seconds);

}  // namespace tavonel::syscheck
