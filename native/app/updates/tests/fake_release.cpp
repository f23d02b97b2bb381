/*
 * Builds what a release would carry by running the system's shell tools: openssl makes the keys
 * and signatures, tar packs the archive. The first use of the key makes a folder that later
 * signing shares for its scratch files, so packages need the key even when a test never names it.
 * A package goes from a file map to a tree on disk, to archive bytes, to their hash and signature,
 * and the release answer then signs those bytes again together with the version. Failed commands
 * show up as empty strings, not exceptions.
 */
#include "app/updates/tests/fake_release.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <openssl/evp.h>

#include "app/updates/updater.h"
#include "sys/hex.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;

namespace tavonel::updates::test {

namespace {

std::string b64(const std::string& bytes) {
  // Base64 gives four characters for each started group of three bytes, so 4 bytes need 4 * ((4 +
  // 2) / 3) = 8. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
  // terminator and is not counted in n.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

const TestKey& testKey() {
  // A private folder of the process's own, removed as the test program ends.
  static const systest::TempFolder folder("tavonel-update-key");
  static const TestKey key = [] {
    TestKey k;
    k.dir = folder.str();
    k.privateKey = k.dir + "/release.key";
    k.publicKey = k.dir + "/release.pub";
    k.otherPrivateKey = k.dir + "/other.key";
    const std::string script = "cd '" + k.dir +
                               "' && openssl ecparam -name prime256v1 -genkey -noout -out release.key 2>/dev/null && "
                               "openssl ec -in release.key -pubout -out release.pub 2>/dev/null && "
                               "openssl ecparam -name prime256v1 -genkey -noout -out other.key 2>/dev/null";
    // An empty public key path is the sign that key making failed; the install fixture asserts on
    // it before each test.
    if (std::system(script.c_str()) != 0) k.publicKey.clear();
    return k;
  }();
  return key;
}

std::string sign(const std::string& bytes, const std::string& privateKey) {
  const fs::path dir = testKey().dir;
  const fs::path in = dir / ("sign-" + std::to_string(::getpid()) + ".bin"), out = dir / "sign.sig";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // openssl reads them.
  std::ofstream(in, std::ios::binary) << bytes;
  const std::string cmd = "openssl dgst -sha512 -sign '" + privateKey + "' -out '" + out.string() + "' '" +
                          in.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "";
  return b64(systest::readFile(out));
}

std::string signRelease(const std::string& version, const std::string& patchFrom, const std::string& bytes,
                        const std::string& privateKey) {
  return sign(signedStatement(version, patchFrom) + bytes, privateKey);
}

std::string sha512Hex(const std::string& bytes) {
  unsigned char d[64];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha512(), nullptr);
  return sys::lowerHex(d, n);
}

Package makePackage(const fs::path& work, const std::map<std::string, std::string>& files) {
  const fs::path tree = work / "package-tree";
  // Starting from an empty tree keeps files of an earlier package in the same work folder out of
  // this archive.
  fs::remove_all(tree);
  fs::create_directories(tree);
  for (const auto& [name, content] : files) {
    const fs::path p = tree / name;
    fs::create_directories(p.parent_path());
    // "->tavonel" becomes a link to "tavonel". The target is not checked, so a test can pack a
    // link that leads anywhere.
    if (content.rfind("->", 0) == 0) fs::create_symlink(content.substr(2), p);
    else std::ofstream(p, std::ios::binary) << content;
  }
  const fs::path archive = work / "package.tar.gz";
  const std::string cmd = "tar -czf '" + archive.string() + "' -C '" + tree.string() + "' .";
  Package p;
  if (std::system(cmd.c_str()) != 0) return p;
  p.bytes = systest::readFile(archive);
  p.sha512Hex = sha512Hex(p.bytes);
  p.signature = sign(p.bytes, testKey().privateKey);
  return p;
}

nlohmann::json releaseAnswer(const std::string& version, const std::string& url, const Package& p,
                             const std::string& notes) {
  return {{"ok", true},
          {"update_available", true},
          {"min_supported_version", "3.0.0"},
          {"latest",
           {{"version", version},
            {"notes", notes},
            {"url", url},
            {"sha512", p.sha512Hex},
            {"size", p.bytes.size()},
            {"signature", signRelease(version, "", p.bytes, testKey().privateKey)}}}};
}

}  // namespace tavonel::updates::test
