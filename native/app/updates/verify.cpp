/*
 * Computes SHA-512 digests and checks detached signatures with OpenSSL for the packages the
 * updater fetches. A digest is built block by block, either from data as it arrives or from a file
 * read back, and is then compared with the release's text in hex or base64. The signature check
 * loads the public key, feeds the statement and then the file through one verification, and
 * reduces the result to a status word. Files are read in blocks of 64 KiB, so a large package is
 * never held in memory whole.
 */
#include "app/updates/verify.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "app/shell/helpers.h"
#include "sys/hex.h"

namespace tavonel::updates {

namespace {

// The maker's release key (public; its private half signs the packages and never leaves the maker).
constexpr const char* kReleaseKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgEemoME5vbE/aviy3Rrj2QVdb3ZR\n"
    "AGHCzeywkFrBr1+X9t+GXykC6xMbmJix+i/v1jbToikW6j/B7m+2l/XBog==\n"
    "-----END PUBLIC KEY-----\n";

// Whitespace is dropped first, so a signature broken over several lines still decodes. Empty text
// or a length that is no multiple of 4 gives nullopt.
std::optional<std::string> base64Decode(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean += c;
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding as zero bytes, which would make a signature too long. Eight
  // characters ending in "==" decode to 6 bytes, of which 4 are real.
  if (clean.size() >= 1 && clean.back() == '=') --size;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

}  // namespace

Sha512::Sha512() {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  // The context is kept only if it was also initialised, so `ok` answers for both steps. Freeing a
  // null context does nothing.
  if (c && EVP_DigestInit_ex(c, EVP_sha512(), nullptr) == 1) ctx_ = c;
  else EVP_MD_CTX_free(c);
}

Sha512::~Sha512() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha512::add(const void* data, size_t size) {
  if (ctx_) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

// Ends the computation: call it once and add nothing afterwards. Without a context the digest is
// all zeros, so callers test `ok` before relying on it.
Digest Sha512::finish() {
  Digest d{};
  unsigned int n = 0;
  if (ctx_) EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &n);
  return d;
}

std::optional<Digest> sha512OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Sha512 h;
  if (!h.ok()) return std::nullopt;
  std::vector<char> buffer(65536);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail bit, yet gcount still tells how much
    // arrived. A file of 150000 bytes is added as 65536, 65536 and 18928.
    if (in.gcount() > 0) h.add(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  // End of file also ends the loop; only `bad` marks a real read error, whose partial digest must
  // not be returned.
  if (in.bad()) return std::nullopt;
  return h.finish();
}

std::string base64Encode(std::string_view bytes) {
  // Four characters for every three bytes begun: a 64-byte digest gives 4 * 22 = 88. The encoder
  // also writes a closing zero byte, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Surrounding blanks are ignored, and blank text matches nothing. Only the hex form is compared
// without regard to case; base64 is compared as written, because there "a" and "A" stand for
// different values.
bool sha512Matches(const Digest& digest, const std::string& expected) {
  const char* blanks = " \t\n\v\f\r";
  const size_t first = expected.find_first_not_of(blanks);
  if (first == std::string::npos) return false;
  const std::string text = expected.substr(first, expected.find_last_not_of(blanks) - first + 1);
  std::string lowered = text;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowered == sys::lowerHex(digest.data(), digest.size())) return true;
  return text == base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string releaseKeyPem() {
  if (const char* test = std::getenv("TAVONEL_UPDATE_TEST_KEY"); test && *test) return readWholeFile(test);
  return kReleaseKey;
}

SignatureInfo signatureInfo(const std::string& path, const std::string& signatureBase64, const std::string& statement) {
  SignatureInfo info;
  const std::string pem = releaseKeyPem();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  // Without a usable key the status is "Error" even if the signature is missing too, as this is
  // tested first.
  if (!key) {
    info.status = "Error";
    return info;
  }
  // The key's thumbprint: SHA-256 of its DER form, as a certificate's would be shown.
  unsigned char* der = nullptr;
  // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free
  // below.
  const int derSize = i2d_PUBKEY(key, &der);
  if (derSize > 0) {
    unsigned char d[32];
    unsigned int n = 0;
    EVP_Digest(der, static_cast<size_t>(derSize), d, &n, EVP_sha256(), nullptr);
    info.thumbprint = sys::lowerHex(d, n);
    info.subject = "Tavonel release key " + info.thumbprint.substr(0, 16);
  }
  OPENSSL_free(der);
  const auto signature = base64Decode(signatureBase64);
  // Tested before the decoded value, because base64Decode gives nullopt for empty text as well and
  // a missing signature has its own status.
  if (signatureBase64.empty()) {
    info.status = "";
  } else if (!signature) {
    info.status = "HashMismatch";
  } else {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::ifstream in(path, std::ios::binary);
    // The statement goes in ahead of the file, the same order in which it was signed; swapped, no
    // signature would verify.
    bool good = ctx && in && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha512(), nullptr, key) == 1 &&
                EVP_DigestVerifyUpdate(ctx, statement.data(), statement.size()) == 1;
    std::vector<char> buffer(65536);
    while (good && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.gcount() > 0) good = EVP_DigestVerifyUpdate(ctx, buffer.data(), static_cast<size_t>(in.gcount())) == 1;
    }
    // Not having reached the end of the file means it could not be opened or read through, or the
    // verification could not be set up. That is an "Error" and says nothing about the signature.
    if (!ctx || !in.eof()) info.status = "Error";
    else
      info.status = good && EVP_DigestVerifyFinal(ctx, reinterpret_cast<const unsigned char*>(signature->data()),
                                                  signature->size()) == 1
                        ? "Valid"
                        : "HashMismatch";
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
  return info;
}

// `reason` is written only on failure, for example "signature missing" or "signature
// HashMismatch".
bool verifySignature(const std::string& path, const std::string& signatureBase64, const std::string& statement,
                     std::string& reason) {
  const SignatureInfo info = signatureInfo(path, signatureBase64, statement);
  if (info.status == "Valid") return true;
  reason = "signature " + (info.status.empty() ? std::string("missing") : info.status);
  return false;
}

}  // namespace tavonel::updates
