#pragma once
// Protected strings: secrets (stream keys, server addresses with credentials, pass phrases, passwords,
// tokens) kept in the settings and the program's own files only in a form readable by this user.
//
//   protectSecret (text)      "dpapi1:" + base64 of the sealed bytes; empty and already protected texts
//                             come back unchanged; the empty text when sealing fails
//   unprotectSecret (text)    the plain value; a text without the prefix comes back unchanged; the empty
//                             text when it cannot be opened (another user, another key, a damaged text)
//   isProtectedSecret (text)  begins with "dpapi1:"
//   revealDestinationSecrets (destinations)  a copy of the destinations list with its secrets plain
//
// Sealing is AES-256-GCM under a 32-byte key of this user, kept in the key file (secretKeyFile) with
// mode 0600; the file is made on the first protect. A key file that others could read or that another
// user owns is refused: nothing is sealed or opened with it. The sealed bytes are a version byte, a
// 12-byte random nonce, the cipher text and the 16-byte tag, with "Tavonel destination" as associated
// data. No state is kept; any thread may call.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

inline constexpr std::string_view kProtectedPrefix = "dpapi1:";

std::string protectSecret(std::string_view text);
std::string unprotectSecret(std::string_view text);
bool isProtectedSecret(std::string_view text);

// The members of a streaming destination that hold secrets, in this order:
// "server", "key", "passphrase", "streamid", "sctvPass".
const std::vector<std::string>& destinationSecretKeys();
nlohmann::json revealDestinationSecrets(const nlohmann::json& destinations);

std::string base64Encode(const std::vector<uint8_t>& bytes);
std::string base64Encode(std::string_view bytes);
// Skips every character outside the alphabet (padding, blanks, line breaks); never fails.
std::vector<uint8_t> base64Decode(std::string_view text);

// "<configuration folder>/Tavonel/protected-strings.key"; empty when the user's folders are unknown.
std::filesystem::path secretKeyFile();
// Why the last protect or unprotect on this thread found no usable key; empty when it had one.
std::string lastSecretKeyProblem();

}  // namespace tavonel
