#pragma once
// What the updater's tests serve: packages made with the system's tar, signed with a key made for
// the run (openssl), their SHA-512, and a release service that answers "/updates" and serves the
// package bytes on 127.0.0.1.
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::updates::test {

struct TestKey {
  std::string dir, privateKey, publicKey, otherPrivateKey;
};
// Made once per run; the public key is what TAVONEL_UPDATE_TEST_KEY names.
const TestKey& testKey();

struct Package {
  std::string bytes;
  std::string sha512Hex;  // lower case
  std::string signature;  // base64, by the test key, over the bytes alone (what no release is signed as)
};
// A tar.gz of `files` (name -> content; a content starting "->" makes a link to the rest).
Package makePackage(const std::filesystem::path& work, const std::map<std::string, std::string>& files);
std::string sign(const std::string& bytes, const std::string& privateKey);
// The signature a release of `version` carries: over its statement (signedStatement) and the bytes.
std::string signRelease(const std::string& version, const std::string& patchFrom, const std::string& bytes,
                        const std::string& privateKey);
std::string sha512Hex(const std::string& bytes);

// {"ok":true,"update_available":true,"min_supported_version":"3.0.0","latest":{...}}, signed for `version`
// by the test key.
nlohmann::json releaseAnswer(const std::string& version, const std::string& url, const Package& p,
                             const std::string& notes = "# New\n- Faster start.");

}  // namespace tavonel::updates::test
