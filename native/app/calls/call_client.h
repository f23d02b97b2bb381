#pragma once
// The call server's client: rooms for Call inputs, new guest links for saved rooms, and the store of
// the rooms this PC made ("call-rooms.json" in the data folder, host tokens protected for this user).
//
//   CallServerClient (method, url, body, bearer, answer)  one JSON exchange; never raises
//   createRoom (data, server, lease, name, quality)     a room, stored with its protected host token
//   newGuestLink (data, roomId)                         a fresh guest link for a room made here
//   loadSavedCall (data, roomId)                        the room's server and plain host token
//   normaliseServer (typed)                             https, or http to this PC only; else the default
//   readCallStore / writeCallStore / callStorePath      the store file, always under callStoreLock
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::call {

// The maker's call server, used when no usable address is set (TAVONEL_BASE_CALL replaces it).
inline constexpr const char* kDefaultCallServer = "https://call.tavonel.tv";

struct Result {
  bool ok = false;
  std::string code;
  std::string error;
  std::string roomId;
  std::string guestUrl;
};

struct SavedCall {
  std::string server;
  std::string token;
  bool found = false;
};

Result CallServerClient(const std::string& method, const std::string& url, const std::optional<nlohmann::json>& body,
                        const std::string& bearer, nlohmann::json& answer);
Result createRoom(const std::filesystem::path& dataFolder, const std::string& server, const std::string& lease,
                  const std::string& name, const std::string& quality);
Result newGuestLink(const std::filesystem::path& dataFolder, const std::string& roomId);
SavedCall loadSavedCall(const std::filesystem::path& dataFolder, const std::string& roomId);
std::string normaliseServer(const std::string& typed);
nlohmann::json readCallStore(const std::filesystem::path& dataFolder);
// False when the store could not be written in full (the old file then stays).
bool writeCallStore(const std::filesystem::path& dataFolder, const nlohmann::json& store);
std::filesystem::path callStorePath(const std::filesystem::path& dataFolder);

extern std::mutex callStoreLock;

}  // namespace tavonel::call
