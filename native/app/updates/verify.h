#pragma once
// The checks a package passes before it is put in place and again before it is unpacked: its SHA-512
// against the release's text, and its detached signature against the maker's release key.
//
//   Sha512 (incremental)          feed the package while it arrives; `finish` gives the 64-byte digest
//   sha512OfFile (path)           the digest of a whole file (the re-checks), nullopt when unreadable
//   sha512Matches (digest, text)  128 hex digits in either case, or exactly the 88 characters of base64
//   base64Encode (bytes)          standard base64 with "=" padding
//   signatureInfo (path, signature, statement)   whether the signature over the statement followed by
//                                 the file verifies with the release key:
//                                 status "Valid", "HashMismatch" (signed, but not this file or not by
//                                 the key), "" (no signature) or "Error"; the key's thumbprint as subject
//   verifySignature (path, signature, statement, reason)  true only for "Valid"; the reason otherwise
//
// The statement (signedStatement, updater.h) names the release the package is: a signature over the
// bytes alone would let a package of one version be offered, and installed, as another.
//   releaseKeyPem ()              the built-in release public key, or the test key (updater.h)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavonel::updates {

using Digest = std::array<unsigned char, 64>;

class Sha512 {
 public:
  Sha512();
  ~Sha512();
  Sha512(const Sha512&) = delete;
  Sha512& operator=(const Sha512&) = delete;
  bool ok() const { return ctx_ != nullptr; }
  void add(const void* data, size_t size);
  Digest finish();

 private:
  void* ctx_ = nullptr;
};

std::optional<Digest> sha512OfFile(const std::string& path);
bool sha512Matches(const Digest& digest, const std::string& expected);
std::string base64Encode(std::string_view bytes);

struct SignatureInfo {
  std::string status, subject, thumbprint;
};
SignatureInfo signatureInfo(const std::string& path, const std::string& signatureBase64, const std::string& statement);
bool verifySignature(const std::string& path, const std::string& signatureBase64, const std::string& statement,
                     std::string& reason);
std::string releaseKeyPem();

}  // namespace tavonel::updates
