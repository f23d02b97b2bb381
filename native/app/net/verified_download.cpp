/*
 * Streams a download into a ".part" file beside its destination, hashing the bytes as they arrive,
 * and renames it only once status, size and digest are right. The sink counts and hashes each
 * piece and gathers it into blocks; flush writes a block and reports progress. Failures after the
 * ".part" file is opened go through one helper that removes it, so a file already at the
 * destination stays as it was.
 */
#include "app/net/verified_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/net/download.h"
#include "sys/hex.h"
#include "sys/lines.h"

namespace tavonel::net {

namespace {

constexpr size_t kBlock = 64 * 1024;

struct Digest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  Digest() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void add(const char* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
  // Finishes the hash, so it may be called once and nothing can be added afterwards.
  std::string done() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx.get(), d, &n);
    return sys::lowerHex(d, n);
  }
};

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Returns an empty string when the file cannot be opened or read; an empty file still gives a full
// digest.
std::string fileSha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Digest d;
  std::vector<char> buf(kBlock);
  for (;;) {
    const ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(fd);
      return {};
    }
    if (r == 0) break;
    d.add(buf.data(), static_cast<size_t>(r));
  }
  ::close(fd);
  return d.done();
}

bool downloadVerified(const std::string& url, const std::string& destination, uint64_t expectedSize,
                      const std::string& expectedSha256, const DownloadProgress& progress, std::string* error) {
  if (!addressAllowed(url, true)) return fail(error, "bad address");
  const std::string part = destination + ".part";
  // O_TRUNC drops what an earlier run left behind, and O_NOFOLLOW makes the open fail if a
  // symbolic link stands at that name.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(error, "the file could not be written");

  Digest digest;
  std::string block;
  block.reserve(kBlock);
  uint64_t received = 0, written = 0;
  bool tooLarge = false, writeFailed = false;
  const auto flush = [&] {
    // A size that is an exact multiple of the block leaves nothing for the last flush, so progress
    // is not reported twice.
    if (block.empty()) return true;
    if (!sys::writeAll(fd, block.data(), block.size())) return false;
    written += block.size();
    block.clear();
    if (progress) progress(written, expectedSize);
    return true;
  };

  DownloadRequest req;
  req.url = url;
  req.connectMs = 15000;
  req.receiveMs = 30000;
  req.allowed = [](const std::string& u) { return addressAllowed(u, true); };
  req.sink = [&](const char* data, size_t size) {
    // Checked before the piece is counted or stored, so no more than expectedSize bytes ever reach
    // the disk.
    if (received + size > expectedSize) {
      tooLarge = true;
      return false;
    }
    received += size;
    digest.add(data, size);
    while (size > 0) {
      // Fills the block only up to 64 KiB: with 60000 bytes held and 10000 arriving, 5536 complete
      // the block and 4464 start the next.
      const size_t take = std::min(size, kBlock - block.size());
      block.append(data, take);
      data += take;
      size -= take;
      if (block.size() == kBlock && !flush()) {
        writeFailed = true;
        return false;
      }
    }
    return true;
  };
  const DownloadResult res = download(req);
  // Writes the last partial block, which must happen before the close below.
  if (res.end == DownloadEnd::Done && !flush()) writeFailed = true;
  const bool closed = ::close(fd) == 0;

  const auto failed = [&](const std::string& text) {
    ::unlink(part.c_str());
    return fail(error, text);
  };
  // These two flags come before res.end, because a sink that returned false also ends the download
  // and would otherwise be reported in vaguer words.
  if (tooLarge) return failed("the file is larger than expected");
  if (writeFailed || (res.end == DownloadEnd::Done && !closed)) return failed("the disk is full or the file could not be written");
  switch (res.end) {
    case DownloadEnd::Done: break;
    case DownloadEnd::NotAllowed: return failed("bad address");
    case DownloadEnd::NoAnswer:
      return failed(unreachableReason(res.errorNumber));
    case DownloadEnd::RedirectRefused:
    case DownloadEnd::BodyFailed:
    case DownloadEnd::Stopped:
    case DownloadEnd::Aborted:
      if (res.status != 0 && res.status != 200) return failed("the server answered " + std::to_string(res.status));
      return failed("the download stopped");
  }
  // Comes before the size check, so a short error page is reported by its status and not as a file
  // cut short.
  if (res.status != 200) return failed("the server answered " + std::to_string(res.status));
  if (received < expectedSize)
    return failed("the file is cut short (" + std::to_string(received) + " of " + std::to_string(expectedSize) + " bytes)");
  // Compared as text, so expectedSha256 must be written in the same hex form as done() returns.
  if (digest.done() != expectedSha256) return failed("the file's checksum does not match (a damaged or changed download)");
  // Both names lie in the same folder, so the rename replaces the destination in one step and
  // readers never see half a file.
  if (::rename(part.c_str(), destination.c_str()) != 0) return failed("the file could not be moved into place");
  return true;
}

}  // namespace tavonel::net
