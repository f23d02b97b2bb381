#pragma once
// This PC's own certificate for the phone-facing HTTPS server: self-signed, RSA 2048 with SHA-256,
// valid from one day ago for 730 days, naming every LAN address of the PC plus 127.0.0.1 and
// "localhost", for server authentication. Kept as "local-pages.cer" (DER) and "local-pages.ips" (the
// covered addresses, one per line) in the caller's folder and reused while it covers the PC's
// addresses and has at least 30 days left; older addresses are carried over (24 at most).
//
// The private key stands in for the user's persisted key "Tavonel Local Pages": one PEM file, mode
// 0600, in the private key folder (0700) of the user, never beside the certificate and never logged.
// The key folder is $XDG_DATA_HOME/Tavonel/keys (~/.local/share/Tavonel/keys); the test aid
// TAVONEL_KEY_DIR names another one.
//
//   ensureLocalCertificate (folder, error)  the certificate to serve with, null with an error text
//   makeSelfSignedCertificate (key, addresses, error, computer name)   the DER bytes, empty on failure
//   lanAddresses ()  the addresses of lanUrls, in its order
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/helpers.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace tavonel::platform {

// A certificate with its key, as the HTTP server serves it.
struct CertificateContext {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  std::vector<uint8_t> der;

  CertificateContext() = default;
  ~CertificateContext();
  CertificateContext(const CertificateContext&) = delete;
  CertificateContext& operator=(const CertificateContext&) = delete;
};

inline constexpr const char* kLocalKeyName = "Tavonel Local Pages";

std::shared_ptr<const CertificateContext> ensureLocalCertificate(const std::filesystem::path& folder,
                                                                 std::string* error = nullptr);

std::vector<uint8_t> makeSelfSignedCertificate(EVP_PKEY* key, const std::vector<std::string>& addresses,
                                               std::string* error, const std::string& computer);

std::vector<std::string> lanAddresses();
// The stored certificate, its addresses and the phone pages are read with the shell's reader.
using tavonel::readWholeFile;

// The folder of the user's private keys (see above).
std::filesystem::path localKeyFolder();

// Forgets the certificate kept in memory (tests start "a new process" with it).
void forgetCachedCertificate();

// The current address list for the certificate (tests put their own addresses in place; empty
// function: the real ones).
void setAddressSourceForTests(std::vector<std::string> (*source)());

}  // namespace tavonel::platform
