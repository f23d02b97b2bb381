#include "app/net/server/local_certificate.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "web_test_kit.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;
using namespace tavonel::platform;

namespace {

std::vector<std::string> g_addresses;
std::vector<std::string> testAddresses() { return g_addresses; }

struct CertFixture : ::testing::Test {
  systest::TempFolder dir;
  fs::path folder;
  void SetUp() override {
    ::setenv("TAVONEL_KEY_DIR", (dir.path / "keys").c_str(), 1);
    folder = dir.path / "pages";
    forgetCachedCertificate();
    setAddressSourceForTests(testAddresses);
    g_addresses = {"192.168.1.20", "10.0.0.7"};
  }
  void TearDown() override { setAddressSourceForTests(nullptr); }

  std::shared_ptr<const CertificateContext> ensure() {
    std::string error;
    auto c = ensureLocalCertificate(folder, &error);
    EXPECT_TRUE(c) << error;
    return c;
  }
  std::string ips() { return readWholeFile(folder / "local-pages.ips"); }
};

// The alternative names as "IP:a.b.c.d" and "DNS:name", in certificate order.
std::vector<std::string> altNames(X509* cert) {
  std::vector<std::string> out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g->type == GEN_IPADD) {
      const unsigned char* d = ASN1_STRING_get0_data(g->d.iPAddress);
      out.push_back("IP:" + std::to_string(d[0]) + "." + std::to_string(d[1]) + "." + std::to_string(d[2]) + "." +
                    std::to_string(d[3]));
    } else if (g->type == GEN_DNS) {
      out.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName))));
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

}  // namespace

TEST_F(CertFixture, MakesACertificateForThePcsAddresses) {
  auto c = ensure();
  ASSERT_TRUE(c);
  EXPECT_EQ(altNames(c->certificate),
            (std::vector<std::string>{"IP:192.168.1.20", "IP:10.0.0.7", "IP:127.0.0.1", "DNS:localhost"}));
  EXPECT_EQ(ips(), "192.168.1.20\n10.0.0.7\n");
  EXPECT_EQ(readWholeFile(folder / "local-pages.cer"), std::string(c->der.begin(), c->der.end()));

  // Server authentication only, SHA-256 with RSA 2048, from a day ago for 730 days.
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(c->certificate, NID_ext_key_usage, nullptr, nullptr));
  ASSERT_TRUE(eku);
  ASSERT_EQ(sk_ASN1_OBJECT_num(eku), 1);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, 0)), NID_server_auth);
  sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
  EXPECT_EQ(X509_get_signature_nid(c->certificate), NID_sha256WithRSAEncryption);
  EXPECT_EQ(EVP_PKEY_get_bits(c->key), 2048);
  int days = 0, seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(c->certificate), X509_get0_notAfter(c->certificate)), 1);
  EXPECT_EQ(days, 730);
  time_t now = std::time(nullptr);
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(c->certificate), nullptr), 1);
  EXPECT_EQ(days, 1);

  // The key stays private to the user, away from the certificate.
  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "keys" / "Tavonel Local Pages.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path / "keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(folder / "Tavonel Local Pages.pem"));
  (void)now;
}

TEST_F(CertFixture, ReusesWhileCoveredAndCarriesOldAddresses) {
  auto first = ensure();
  EXPECT_EQ(ensure(), first);  // the same object within a run
  forgetCachedCertificate();    // a new process: the stored files are reused
  auto again = ensure();
  EXPECT_EQ(again->der, first->der);

  // A move to a new network: the new address first, the old ones kept.
  g_addresses = {"172.16.5.5"};
  auto moved = ensure();
  EXPECT_NE(moved->der, first->der);
  EXPECT_EQ(ips(), "172.16.5.5\n192.168.1.20\n10.0.0.7\n");
  EXPECT_EQ(altNames(moved->certificate).front(), "IP:172.16.5.5");

  // An address that only ends like a listed one is not covered.
  g_addresses = {"2.16.5.5"};
  forgetCachedCertificate();
  ensure();
  EXPECT_EQ(ips().rfind("2.16.5.5\n172.16.5.5\n", 0), 0u);

  // At most 24 addresses are carried: the newest stay.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "10.1.0." + std::to_string(i) + "\n";
  std::ofstream(folder / "local-pages.ips", std::ios::binary) << many;
  g_addresses = {"10.9.9.9"};
  forgetCachedCertificate();
  ensure();
  std::string list = ips();
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 24);
  EXPECT_EQ(list.rfind("10.9.9.9\n10.1.0.0\n", 0), 0u);
}

TEST_F(CertFixture, ReplacesExpiringMissingOrForeignCertificates) {
  auto first = ensure();
  // A certificate with 29 days left, made with the same key, is replaced in a new process.
  fs::path key = dir.path / "keys" / "Tavonel Local Pages.pem";
  int status = -1;
  webtest::run({"openssl", "req", "-x509", "-key", key.string(), "-days", "29", "-subj", "/CN=old", "-outform", "DER",
                "-out", (folder / "local-pages.cer").string()},
               &status);
  ASSERT_EQ(status, 0);
  std::string old = readWholeFile(folder / "local-pages.cer");
  auto second = ensure();
  EXPECT_EQ(second, first);  // within the run the cached one still serves
  forgetCachedCertificate();
  auto renewed = ensure();
  EXPECT_NE(std::string(renewed->der.begin(), renewed->der.end()), old);

  // A deleted certificate file is made again.
  fs::remove(folder / "local-pages.cer");
  forgetCachedCertificate();
  EXPECT_TRUE(ensure());
  EXPECT_TRUE(fs::exists(folder / "local-pages.cer"));

  // No network at all: only 127.0.0.1 and localhost.
  systest::TempFolder other;
  folder = other.path;
  g_addresses = {};
  forgetCachedCertificate();
  auto bare = ensure();
  EXPECT_EQ(altNames(bare->certificate), (std::vector<std::string>{"IP:127.0.0.1", "DNS:localhost"}));
  EXPECT_EQ(ips(), "");
}

TEST(LocalCertificate, CommonNameDropsQuotes) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  std::string error;
  auto der = makeSelfSignedCertificate(key, {"not an address", "192.168.0.9"}, &error, "studio \"A\" pc");
  ASSERT_FALSE(der.empty()) << error;
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  char cn[256] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "Tavonel on studio A pc");
  EXPECT_EQ(altNames(cert), (std::vector<std::string>{"IP:192.168.0.9", "IP:127.0.0.1", "DNS:localhost"}));
  X509_free(cert);
  EVP_PKEY_free(key);
}
