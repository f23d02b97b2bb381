/*
 * Seals short texts with one key per user and opens them again, as prefixed base64. protectSecret
 * and unprotectSecret each fetch the key through userKey, use it once and wipe it, so the key file
 * is read anew for every text handled. Only the protecting path may create that file. Failures
 * come out as an empty text, while the reason a key could not be used stays in a thread-local
 * string for lastSecretKeyProblem.
 */
#include "app/shell/secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "app/shell/data_folder.h"
#include "app/shell/log.h"
#include "sys/os_error.h"

namespace tavonel {
namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;
// Authenticated along with the cipher text but not stored in it. seal and unseal must feed the
// same bytes, or the tag check fails for every stored text.
constexpr std::string_view kAssociated = "Tavonel destination";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using Key = std::array<uint8_t, kKeySize>;

// Cleared at the start of userKey. A call that returns before it needs a key leaves the earlier
// reason in place.
thread_local std::string tKeyProblem;

// Says each distinct key problem once per run: a settings save protects many values.
void reportProblem(const std::string& problem) {
  tKeyProblem = problem;
  static std::mutex m;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> lock(m);
  if (said.insert(problem).second) logWarn("protected strings: " + problem);
}

void wipe(void* p, size_t n) { OPENSSL_cleanse(p, n); }

bool readExact(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Reads the key, refusing a file that is not this user's own private file. nullopt with `missing` set
// when there is no key file at all.
std::optional<Key> readKey(const std::filesystem::path& file, bool& missing) {
  missing = false;
  // O_NOFOLLOW refuses a symbolic link as the last path part. The checks below use this
  // descriptor, not the path, so the file checked is the file read.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist sets missing; any other failure leaves it false, which keeps
    // userKey from trying to make a new key.
    if (errno == ENOENT) {
      missing = true;
    } else {
      reportProblem("the key file " + file.string() + " cannot be read: " + sys::lastOsErrorText());
    }
    return std::nullopt;
  }
  struct stat st {};
  std::optional<Key> key;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reportProblem("the key file " + file.string() + " is not a plain file; it is not used.");
  } else if (st.st_uid != ::geteuid()) {
    reportProblem("the key file " + file.string() + " belongs to another user; it is not used.");
  } else if ((st.st_mode & 077) != 0) {
    // Any group or other permission bit refuses the file: 0640 & 077 is 040, so it is refused and
    // shown as 0640, while 0600 gives 0 and passes.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    reportProblem("the key file " + file.string() + " can be read by other users (mode " + mode +
                  "); it is not used until its mode is 0600.");
  } else if (st.st_size != static_cast<off_t>(kKeySize)) {
    reportProblem("the key file " + file.string() + " is damaged (it must hold 32 bytes); it is not used.");
  } else {
    Key k;
    if (readExact(fd, k.data(), k.size())) key = k;
    else reportProblem("the key file " + file.string() + " cannot be read: " + sys::lastOsErrorText());
    wipe(k.data(), k.size());
  }
  ::close(fd);
  return key;
}

// Makes a new key file. Two processes may race here: each writes a private temporary file and links it
// into place, so the loser finds the winner's whole file and uses that.
std::optional<Key> createKey(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path folder = file.parent_path();
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
  }
  Key k;
  if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) {
    reportProblem("no random key could be made.");
    return std::nullopt;
  }
  uint8_t salt[8];
  RAND_bytes(salt, sizeof salt);
  char tmpName[64];
  std::snprintf(tmpName, sizeof tmpName, ".key-%d-%02x%02x%02x%02x.tmp", static_cast<int>(::getpid()), salt[0],
                salt[1], salt[2], salt[3]);
  const std::filesystem::path tmp = folder / tmpName;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    reportProblem("the key file " + file.string() + " cannot be made: " + sys::lastOsErrorText());
    wipe(k.data(), k.size());
    return std::nullopt;
  }
  ::fchmod(fd, 0600);
  // A short write counts as failure. The fsync comes before the link so that the key's bytes are
  // on disk before the final name points at them.
  bool written = ::write(fd, k.data(), k.size()) == static_cast<ssize_t>(k.size()) && ::fsync(fd) == 0;
  ::close(fd);
  std::optional<Key> result;
  // link fails with EEXIST where rename would replace the other process's key and leave texts
  // sealed with it unreadable. The loser goes through readKey, so the winner's file passes the
  // usual checks.
  if (!written) {
    reportProblem("the key file " + file.string() + " cannot be written: " + sys::lastOsErrorText());
  } else if (::link(tmp.c_str(), file.c_str()) == 0) {
    result = k;
  } else if (errno == EEXIST) {
    bool missing = false;
    result = readKey(file, missing);
  } else {
    reportProblem("the key file " + file.string() + " cannot be made: " + sys::lastOsErrorText());
  }
  ::unlink(tmp.c_str());
  wipe(k.data(), k.size());
  return result;
}

// Gives the key for one operation. A key file that exists but is refused or damaged is not
// replaced, even with create set: a new key could not open the texts sealed with the old one.
std::optional<Key> userKey(bool create) {
  tKeyProblem.clear();
  const std::filesystem::path file = secretKeyFile();
  if (file.empty()) {
    reportProblem("the user's configuration folder is unknown, so there is no key.");
    return std::nullopt;
  }
  bool missing = false;
  std::optional<Key> key = readKey(file, missing);
  if (!key && missing) {
    if (create) return createKey(file);
    tKeyProblem = "there is no key file yet";
  }
  return key;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<std::vector<uint8_t>> seal(const Key& key, std::string_view plain) {
  // GCM keeps the length of the plain text, so 5 bytes become 1 + 12 + 5 + 16 = 34 and the tag
  // starts right at body + plain.size().
  std::vector<uint8_t> out(1 + kNonceSize + plain.size() + kTagSize);
  out[0] = kVersion;
  uint8_t* nonce = out.data() + 1;
  uint8_t* body = nonce + kNonceSize;
  // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
  // Sealing the same text twice therefore gives different results, which cannot be compared for
  // equality.
  if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;
  CipherCtx c;
  int len = 0, fin = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(kAssociated.data()),
                        static_cast<int>(kAssociated.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, body + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) != 1)
    return std::nullopt;
  return out;
}

// The plain bytes, or nullopt when the tag does not match: a damaged or foreign text never yields
// made-up bytes.
std::optional<std::string> unseal(const Key& key, const std::vector<uint8_t>& sealed) {
  // The length test must come first: bodySize is unsigned and would wrap for fewer than 29 bytes.
  // Exactly 29 means an empty body.
  if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kVersion) return std::nullopt;
  const uint8_t* nonce = sealed.data() + 1;
  const uint8_t* body = nonce + kNonceSize;
  const size_t bodySize = sealed.size() - 1 - kNonceSize - kTagSize;
  std::vector<uint8_t> tag(body + bodySize, body + bodySize + kTagSize);
  std::string plain(bodySize, '\0');
  CipherCtx c;
  int len = 0, fin = 0;
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(kAssociated.data()),
                              static_cast<int>(kAssociated.size())) == 1 &&
            EVP_DecryptUpdate(c.ctx, reinterpret_cast<uint8_t*>(plain.data()), &len, body,
                              static_cast<int>(bodySize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<uint8_t*>(plain.data()) + len, &fin) == 1;
  // DecryptUpdate has already written bytes into plain before DecryptFinal compares the tag, so
  // they are wiped here rather than handed out.
  if (!ok) {
    wipe(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace

bool isProtectedSecret(std::string_view text) { return text.substr(0, kProtectedPrefix.size()) == kProtectedPrefix; }

// Passing protected text through unchanged makes this repeatable: saving settings twice does not
// seal twice. An empty result for a non-empty text means failure, so a caller that stores it loses
// the value.
std::string protectSecret(std::string_view text) {
  if (text.empty() || isProtectedSecret(text)) return std::string(text);
  std::optional<Key> key = userKey(true);
  if (!key) return {};
  std::optional<std::vector<uint8_t>> sealed = seal(*key, text);
  wipe(key->data(), key->size());
  if (!sealed) return {};
  return std::string(kProtectedPrefix) + base64Encode(*sealed);
}

// lastSecretKeyProblem tells the causes of an empty result apart: it names a reason when no key
// was usable and is empty when the key was fine but the text could not be opened.
std::string unprotectSecret(std::string_view text) {
  if (!isProtectedSecret(text)) return std::string(text);
  std::optional<Key> key = userKey(false);
  if (!key) return {};
  std::optional<std::string> plain = unseal(*key, base64Decode(text.substr(kProtectedPrefix.size())));
  wipe(key->data(), key->size());
  return plain ? std::move(*plain) : std::string();
}

const std::vector<std::string>& destinationSecretKeys() {
  static const std::vector<std::string> keys = {"server", "key", "passphrase", "streamid", "sctvPass"};
  return keys;
}

// Anything but an array gives an empty array. Members that are not strings stay as they are, and a
// secret that cannot be opened becomes the empty string.
nlohmann::json revealDestinationSecrets(const nlohmann::json& destinations) {
  nlohmann::json out = destinations.is_array() ? destinations : nlohmann::json::array();
  for (auto& d : out) {
    if (!d.is_object()) continue;
    for (const std::string& k : destinationSecretKeys()) {
      auto m = d.find(k);
      if (m != d.end() && m->is_string()) *m = unprotectSecret(m->get_ref<const std::string&>());
    }
  }
  return out;
}

// Three bytes become four characters. The single byte 0x4D gives v = 0x4D0000, whose top two
// groups are 19 and 16, so the result is "TQ==".
std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = at(i) << 16 | (rest > 1 ? at(i + 1) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Gives a byte whenever eight bits have gathered. For "TQ==", 19 and 16 make 1232 in 12 bits; 1232
// >> 4 is 0x4D, and the 4 bits left over are dropped.
std::vector<uint8_t> base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    // strchr also finds the closing zero of kAlphabet, so a zero character is ruled out
    // beforehand.
    const char* p = ch ? std::strchr(kAlphabet, ch) : nullptr;
    if (!p) continue;
    bits = (bits << 6) | static_cast<uint32_t>(p - kAlphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::filesystem::path secretKeyFile() {
  const std::filesystem::path config = userConfigFolder();
  return config.empty() ? config : config / "Tavonel" / "protected-strings.key";
}

std::string lastSecretKeyProblem() { return tKeyProblem; }

}  // namespace tavonel
