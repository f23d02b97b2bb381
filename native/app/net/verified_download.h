#pragma once
// A file fetched whole and checked before anyone uses it (the speech models): the body goes to
// "<destination>.part" in blocks of 64 KiB while its SHA-256 is computed, and only a file of exactly
// the expected size and digest is renamed onto the destination.
//
//   downloadVerified (url, destination, size, sha256, progress, error)   blocks the caller's thread
//
// The address is https, or plain http to exactly localhost or 127.0.0.1 (the tests' servers); the
// same holds for every redirect. Resolving and connecting within 15 s, then no more than 30 s without
// a byte. The body stops at once when it grows past the expected size. On any failure the ".part" file
// is removed and `error` gets one of these texts: "bad address", the words of `unreachableReason`,
// "the server answered N", "the file could not be written", "the disk is full or the file
// could not be written", "the file is larger than expected", "the download stopped", "the file is cut
// short (R of E bytes)", "the file's checksum does not match (a damaged or changed download)", "the
// file could not be moved into place".
#include <cstdint>
#include <functional>
#include <string>

namespace tavonel::net {

using DownloadProgress = std::function<void(uint64_t received, uint64_t expected)>;

bool downloadVerified(const std::string& url, const std::string& destination, uint64_t expectedSize,
                      const std::string& expectedSha256, const DownloadProgress& progress, std::string* error);

// The SHA-256 of a file as 64 lower-case hexadecimal digits; empty when it cannot be read.
std::string fileSha256(const std::string& path);

}  // namespace tavonel::net
