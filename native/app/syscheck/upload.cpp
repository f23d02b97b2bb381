/*
 * Times HTTP POSTs of random bytes and turns the time into a speed. measureUploadMbps discards the
 * time of a small warm-up, sends a larger body through the same timeUpload, and passes the seconds
 * to uploadMbpsFor. A result of -1 means no measurement at every stage, so a failed warm-up ends
 * the test before the large transfer.
 */
#include "app/syscheck/upload.h"

#include <chrono>
#include <cmath>
#include <random>

#include "app/net/http.h"
#include "app/shell/helpers.h"
#include "sys/clock.h"

namespace tavonel::syscheck {

std::string uploadBase() {
  // Trailing slashes go because timeUpload appends "/__up", which brings its own.
  std::string base = net::baseAddress("upload", "https://speed.cloudflare.com");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string uploadHost(const std::string& base) {
  size_t start = base.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const size_t end = base.find_first_of(":/?#", start);
  return base.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

double timeUpload(const std::string& base, size_t bytes, std::string* error) {
  net::Request req;
  req.method = "POST";
  req.url = base + "/__up";
  req.headers = {{"Content-Type", "application/octet-stream"}};
  req.phaseMs = 10000;
  req.maxBody = 65536;
  std::string body(bytes, '\0');
  const int64_t ticks = steadyClockMs();
  std::mt19937 gen(static_cast<std::mt19937::result_type>(ticks));
  for (char& c : body) c = static_cast<char>(gen() & 0xFF);
  req.body = std::move(body);
  // The clock starts after the body is filled, so generating the bytes does not count as transfer
  // time.
  const auto start = sys::realClock().now();
  const net::Response r = net::perform(req);
  const double seconds = std::chrono::duration<double>(sys::realClock().now() - start).count();
  // Any answer, an error status too, means the body arrived.
  if (r.status != 0) return seconds;
  // This case leaves *error untouched, so a caller can get -1 without a reason.
  if (r.failure == net::Failure::NotAllowed) return -1;
  if (error) *error = "the upload test could not reach " + uploadHost(base) + ": " + net::unreachableReason(r.errorNumber);
  return -1;
}

double uploadMbpsFor(double seconds) {
  // Written as a negation so that NaN is turned away along with zero and the -1 of a failed
  // upload.
  if (!(seconds > 0)) return -1;
  // 10485760 bytes times 8 is 83.88608 million bits; 2 seconds gives 41.9.
  return std::round(83.88608 / seconds * 10) / 10;
}

double measureUploadMbps(const std::string& base, std::string* error) {
  if (timeUpload(base, 1048576, error) < 0) return -1;
  return uploadMbpsFor(timeUpload(base, 10485760, error));
}

}  // namespace tavonel::syscheck
