// Feeds the call server's answers to its client: a local server answers every request with the
// status the first byte picks and the rest as the body; a room is asked for and, when one was made,
// a new guest link for it. Beyond the sanitizers it checks that a failure always says why, that a
// room made has an id and is kept with its host token protected, and that the store stays readable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "app/calls/call_client.h"
#include "app/net/fuzz/answer_server.h"
#include "sys/tests/fuzz_check.h"

namespace {

using namespace tavonel;

void check(bool ok, const char* what) { systest::fuzzCheck("call_answers_fuzz", ok, what); }

net::fuzz::AnswerServer& server() {
  static net::fuzz::AnswerServer* s = new net::fuzz::AnswerServer(false);
  return *s;
}

const std::filesystem::path& dataFolder() {
  static const std::filesystem::path d = [] {
    std::string dir = systest::fuzzScratchFolder("tavonel-call-fuzz").string();
    // The protected strings' key file goes below this run's folder, not the user's.
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    return std::filesystem::path(dir);
  }();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  net::fuzz::AnswerServer& s = server();
  const std::filesystem::path& folder = dataFolder();
  std::error_code ec;
  std::filesystem::remove(call::callStorePath(folder), ec);
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  s.answer(net::fuzz::statusOf(data[0]), body);

  const call::Result room = call::createRoom(folder, s.base(), "lease-1", "Studio call", "hd");
  if (!room.ok) {
    check(!room.error.empty(), "a room that was not made says why");
    return 0;
  }
  check(!room.roomId.empty(), "a room made has an id");
  const call::SavedCall saved = call::loadSavedCall(folder, room.roomId);
  check(saved.found && !saved.token.empty(), "a room made is kept with its host token");
  std::ifstream in(call::callStorePath(folder));
  const std::string stored((std::istreambuf_iterator<char>(in)), {});
  check(nlohmann::json::parse(stored, nullptr, false).is_object(), "the store stays readable");
  check(stored.find(saved.token) == std::string::npos, "the host token is never kept in the clear");
  const call::Result link = call::newGuestLink(folder, room.roomId);
  if (!link.ok) check(!link.error.empty(), "a link that was not made says why");
  return 0;
}
