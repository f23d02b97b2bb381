/*
 * Hands the HTTPS server a certificate and key, reusing what is in memory or on disk while it
 * still fits and making a new one otherwise. ensureLocalCertificate runs the whole path under one
 * lock: it compares the PC's current addresses with the stored list, loads or creates the RSA key,
 * checks the stored certificate against age and key, and if needed signs, stores and caches a
 * fresh one. Certificates pass between the steps as DER bytes, and contextFromDer turns them into
 * the shared object that is served. OpenSSL objects are counted by hand here, so each path out has
 * to release what it holds.
 */
#include "app/net/server/local_certificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/net/server/http_server.h"

namespace tavonel::platform {

namespace fs = std::filesystem;

namespace {

// Guards cachedCertificate, and is held through all the file and key work of
// ensureLocalCertificate, so two threads cannot each make a key or certificate.
std::mutex certificateLock;
std::shared_ptr<const CertificateContext> cachedCertificate;
std::vector<std::string> (*addressSource)() = nullptr;

constexpr size_t kMaxCarriedAddresses = 24;
constexpr long kDaySeconds = 86400;

std::vector<std::string> currentAddresses() { return addressSource ? addressSource() : lanAddresses(); }

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool allCovered(const std::vector<std::string>& addresses, const std::vector<std::string>& lines) {
  for (const auto& a : addresses)
    if (std::find(lines.begin(), lines.end(), a) == lines.end()) return false;
  return true;
}

// The private key file: created once (O_EXCL, 0600) in a 0700 folder, then only read.
EVP_PKEY* openOrCreateKey(std::string* error) {
  fs::path folder = localKeyFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  fs::path file = folder / kLocalKeyName;
  file += ".pem";
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    // The caller receives a reference that it must free. A readable key of another type than RSA
    // is dropped and replaced like an unreadable one.
    if (key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) return key;
    if (key != nullptr) EVP_PKEY_free(key);
    // An unreadable key is made again, as the key store overwrites a key it cannot open.
    ::unlink(file.c_str());
  }
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (key == nullptr) {
    if (error) *error = "the certificate's key could not be made";
    return nullptr;
  }
  // The key is written under a temporary name and renamed once complete, so the final name never
  // shows a half-written key.
  std::string tmp = file.string() + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = false;
  if (fd >= 0) {
    if (FILE* f = ::fdopen(fd, "wb")) {
      written = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
      // fclose flushes the last bytes, so its result counts as part of the write. It stands left
      // of && so that the file is closed even when the write has already failed.
      written = std::fclose(f) == 0 && written;
    } else {
      ::close(fd);
    }
  }
  if (!written || std::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    EVP_PKEY_free(key);
    if (error) *error = "the certificate's key could not be made";
    return nullptr;
  }
  return key;
}

std::shared_ptr<CertificateContext> contextFromDer(const std::vector<uint8_t>& der, EVP_PKEY* key) {
  // d2i_X509 moves the pointer it is given, hence the separate variable.
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) return nullptr;
  auto c = std::make_shared<CertificateContext>();
  c->certificate = cert;
  c->der = der;
  // The context gets a reference of its own, as its destructor frees one; the caller still frees
  // the one it passed in.
  EVP_PKEY_up_ref(key);
  c->key = key;
  return c;
}

bool writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

CertificateContext::~CertificateContext() {
  if (certificate != nullptr) X509_free(certificate);
  if (key != nullptr) EVP_PKEY_free(key);
}

fs::path localKeyFolder() {
  // An empty variable counts as unset, and XDG_DATA_HOME is taken only as an absolute path.
  if (const char* v = std::getenv("TAVONEL_KEY_DIR"); v != nullptr && *v != 0) return fs::path(v);
  if (const char* v = std::getenv("XDG_DATA_HOME"); v != nullptr && *v == '/') return fs::path(v) / "Tavonel" / "keys";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/tmp") / ".local" / "share" / "Tavonel" / "keys";
}

// Drops only the cache's share: a server still holding the pointer keeps a valid certificate.
void forgetCachedCertificate() {
  std::lock_guard<std::mutex> g(certificateLock);
  cachedCertificate.reset();
}

void setAddressSourceForTests(std::vector<std::string> (*source)()) { addressSource = source; }

std::vector<std::string> lanAddresses() {
  std::vector<std::string> out;
  for (const auto& url : lanUrls(0)) {
    size_t start = url.find("//");
    size_t end = url.rfind(':');
    if (start == std::string::npos || end == std::string::npos || end < start + 2) continue;
    out.push_back(url.substr(start + 2, end - start - 2));
  }
  return out;
}

std::vector<uint8_t> makeSelfSignedCertificate(EVP_PKEY* key, const std::vector<std::string>& addresses,
                                               std::string* error, const std::string& computer) {
  std::string name = "Tavonel on ";
  for (char c : computer)
    if (c != '"') name.push_back(c);
  X509* cert = X509_new();
  X509_NAME* subject = X509_NAME_new();
  // OpenSSL limits a common name to 64 characters; the prefix uses 11, which leaves 53 for the
  // computer's name.
  bool ok = cert != nullptr && subject != nullptr &&
            X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0) == 1;
  if (!ok) {
    if (cert) X509_free(cert);
    if (subject) X509_NAME_free(subject);
    if (error) *error = "the certificate's name could not be made";
    return {};
  }
  // The value 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the DER integer positive without an extra leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Subject and issuer are the same name, as the certificate signs itself. Both calls copy it, so
  // it can be freed right after.
  X509_set_subject_name(cert, subject);
  X509_set_issuer_name(cert, subject);
  X509_NAME_free(subject);
  time_t now = std::time(nullptr);
  // Starting a day back lets a phone whose clock runs slightly behind accept the certificate; 1 +
  // 729 days make the 730.
  X509_time_adj_ex(X509_getm_notBefore(cert), -1, 0, &now);
  X509_time_adj_ex(X509_getm_notAfter(cert), 729, 0, &now);
  X509_set_pubkey(cert, key);

  // Subject alternative names: every IPv4 of the list, then 127.0.0.1, then "localhost".
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  std::vector<std::string> ips;
  for (const auto& a : addresses) {
    in_addr probe{};
    // Entries that are not IPv4 are left out of the certificate without an error.
    if (inet_pton(AF_INET, a.c_str(), &probe) == 1) ips.push_back(a);
  }
  ips.push_back("127.0.0.1");
  for (const auto& ip : ips) {
    in_addr raw{};
    inet_pton(AF_INET, ip.c_str(), &raw);
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, reinterpret_cast<unsigned char*>(&raw), 4);
    GENERAL_NAME* g = GENERAL_NAME_new();
    // The set0 call hands the string to g, and the push hands g to the list, so GENERAL_NAMES_free
    // later releases them all.
    GENERAL_NAME_set0_value(g, GEN_IPADD, os);
    sk_GENERAL_NAME_push(names, g);
  }
  {
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    ASN1_STRING_set(dns, "localhost", 9);
    GENERAL_NAME* g = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(g, GEN_DNS, dns);
    sk_GENERAL_NAME_push(names, g);
  }
  EXTENDED_KEY_USAGE* eku = sk_ASN1_OBJECT_new_null();
  sk_ASN1_OBJECT_push(eku, OBJ_txt2obj("1.3.6.1.5.5.7.3.1", 1));
  X509_EXTENSION* sanExt = X509V3_EXT_i2d(NID_subject_alt_name, 0, names);
  X509_EXTENSION* ekuExt = X509V3_EXT_i2d(NID_ext_key_usage, 0, eku);
  // Both or neither, as a certificate with half of them would be refused by some phones.
  if (sanExt != nullptr && ekuExt != nullptr) {
    // X509_add_ext stores a copy, so both extensions are still freed below.
    X509_add_ext(cert, sanExt, -1);
    X509_add_ext(cert, ekuExt, -1);
  }
  if (sanExt) X509_EXTENSION_free(sanExt);
  if (ekuExt) X509_EXTENSION_free(ekuExt);
  GENERAL_NAMES_free(names);
  sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);

  std::vector<uint8_t> der;
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert, key, EVP_sha256()) > 0) {
    // The first call only measures; the second writes the bytes and moves p.
    int n = i2d_X509(cert, nullptr);
    if (n > 0) {
      der.resize(static_cast<size_t>(n));
      unsigned char* p = der.data();
      i2d_X509(cert, &p);
    }
  }
  if (der.empty() && error) *error = "the certificate could not be made (error " + std::to_string(ERR_get_error()) + ")";
  ERR_clear_error();
  X509_free(cert);
  return der;
}

std::shared_ptr<const CertificateContext> ensureLocalCertificate(const fs::path& folder, std::string* error) {
  std::lock_guard<std::mutex> g(certificateLock);
  const std::vector<std::string> current = currentAddresses();
  // The list is read from disk on each call, so a new address gets past the cache even in a
  // running process.
  if (cachedCertificate && allCovered(current, splitLines(readWholeFile(folder / "local-pages.ips"))))
    return cachedCertificate;

  EVP_PKEY* key = openOrCreateKey(error);
  if (key == nullptr) return nullptr;

  std::shared_ptr<CertificateContext> context;
  std::string storedDer = readWholeFile(folder / "local-pages.cer");
  std::vector<std::string> storedIps = splitLines(readWholeFile(folder / "local-pages.ips"));
  if (!storedDer.empty() && allCovered(current, storedIps)) {
    context = contextFromDer(std::vector<uint8_t>(storedDer.begin(), storedDer.end()), key);
    if (context) {
      // At least 30 days left, and the stored certificate must belong to this key.
      time_t limit = std::time(nullptr) + 30 * kDaySeconds;
      bool fresh = X509_cmp_time(X509_get0_notAfter(context->certificate), &limit) >= 0;
      // This fails when the key file was made anew since the certificate was stored.
      bool ours = X509_check_private_key(context->certificate, key) == 1;
      ERR_clear_error();
      if (!fresh || !ours) context.reset();
    }
  }
  if (!context) {
    // Current addresses come first and are never cut; stored ones fill up to the limit. One
    // current and 30 stored addresses give 1 + 23. A return to an earlier network then needs no
    // new certificate while its address is still listed.
    std::vector<std::string> list = current;
    for (const auto& line : storedIps) {
      if (line.empty() || list.size() >= kMaxCarriedAddresses) continue;
      if (std::find(list.begin(), list.end(), line) == list.end()) list.push_back(line);
    }
    std::vector<uint8_t> der = makeSelfSignedCertificate(key, list, error, computerName());
    if (der.empty()) {
      EVP_PKEY_free(key);
      return nullptr;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    writeBytes(folder / "local-pages.cer", std::string(der.begin(), der.end()));
    std::string ips;
    for (const auto& a : list) ips += a + "\n";
    // Written after the certificate: if the run ends in between, the old list still lacks the new
    // address and the next run makes both again. The other order would claim coverage the old
    // certificate does not have.
    writeBytes(folder / "local-pages.ips", ips);
    context = contextFromDer(der, key);
  }
  // The context holds its own reference, so this one is released whether or not the context was
  // made.
  EVP_PKEY_free(key);
  if (!context) {
    if (error) *error = "the certificate could not be read";
    return nullptr;
  }
  cachedCertificate = context;
  return cachedCertificate;
}

}  // namespace tavonel::platform
