/*
 * Runs one blocking GET with a desktop browser's headers and folds every outcome into a
 * FetchedPage: either ok with the body, or one error sentence and an empty body.
 */
#include "app/services/playout/playout.h"

#include "app/net/http.h"

namespace tavonel::playout {

namespace {

// Converts only exact multiples, so the limit is never rounded in the message: 2097152 gives "2
// MiB", while 1536 stays "1536 bytes".
std::string sizeText(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

FetchedPage fetchPageAsBrowser(const std::string& address, size_t limit, const std::atomic<bool>* abort) {
  net::Request rq;
  rq.url = address;
  rq.userAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";
  rq.headers = {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8"},
                {"Accept-Language", "en-US,en;q=0.9"}};
  // The timeout sentence below spells out these 10 seconds, so the two have to change together.
  rq.phaseMs = 10000;
  rq.maxBody = limit;
  rq.followRedirects = true;
  rq.allowLocalHttp = true;  // the layer keeps plain http to exactly localhost and 127.0.0.1
  rq.abort = abort;
  net::Response r = net::perform(rq);
  FetchedPage out;
  auto fail = [&out](std::string why) {
    out.error = std::move(why);
    return out;
  };
  switch (r.failure) {
    case net::Failure::None: break;
    case net::Failure::NotAllowed: return fail("The address is not a secure web address.");
    case net::Failure::Timeout: return fail("The server did not answer within 10 seconds.");
    case net::Failure::Resolve:
    case net::Failure::Connect: return fail("Could not reach the network.");
    case net::Failure::Tls: return fail("The server's certificate could not be checked.");
    case net::Failure::Aborted:
    case net::Failure::Other: return fail("The download stopped.");
  }
  // Checked before the status, so an oversized error page is reported by its size. With a limit of
  // 0 only the client's own truncated flag counts.
  if (r.truncated || (limit > 0 && r.body.size() > limit))
    return fail("The data is larger than " + sizeText(limit) + ".");
  // A redirect that was not followed also ends here, with its 3xx status.
  if (r.status != 200) return fail("The server answered " + std::to_string(r.status) + ".");
  out.ok = true;
  out.body = std::move(r.body);
  return out;
}

std::string youtubeSiteBase() { return net::baseAddress("youtube", "https://www.youtube.com"); }
std::string youtubeImageBase() { return net::baseAddress("youtube_images", "https://i.ytimg.com"); }

}  // namespace tavonel::playout
