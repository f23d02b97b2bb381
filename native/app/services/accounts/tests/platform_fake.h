#pragma once
// One HTTPS fake on 127.0.0.1 for the account platforms (certificate of the run, trusted through the
// test CA): the web service's token route and the YouTube, Restream, Twitch, Facebook and StreamingChurch
// routes the Go Live preparation asks. Each platform answers from a script a test may change; every
// request is kept in the server's log.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/net/tests/local_server.h"

namespace tavonel::accounts::test {

using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

class PlatformFake {
 public:
  using Script = std::function<Answer(const Seen&)>;

  // The ingest the fake hands out for YouTube and StreamingChurch (a local receiver in program tests).
  std::string youTubeIngest = "rtmp://127.0.0.1:1935/live2";
  std::string sctvIngest = "rtmp://127.0.0.1:1935/sctv";
  bool reusableStream = false;  // the channel already has a "Tavonel" stream

  PlatformFake() : server_([this](const Seen& s) { return route(s); }, true) {}

  std::string base() const { return server_.base(); }
  std::vector<Seen> seen() { return server_.seen(); }
  // The requests whose target begins with `prefix`.
  std::vector<Seen> seenUnder(const std::string& prefix) {
    std::vector<Seen> out;
    for (const Seen& s : server_.seen())
      if (s.target.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }

  // Replaces a route's answers: "youtube", "restream", "twitch", "facebook", "sctv" or "token".
  void script(const std::string& route, Script s) {
    std::lock_guard<std::mutex> hold(lock_);
    scripts_[route] = std::move(s);
  }

  // Environment for a client (this process or a program started by the test).
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"TAVONEL_BASE_SERVICE", base() + "/api/v1"},
            {"TAVONEL_BASE_YOUTUBE", base() + "/youtube/v3"},
            {"TAVONEL_BASE_RESTREAM", base() + "/restream/v2"},
            {"TAVONEL_BASE_TWITCH", base() + "/helix"},
            {"TAVONEL_BASE_FACEBOOK", base() + "/graph/v21.0"},
            {"TAVONEL_BASE_SCTV", base() + "/sctv"},
            {"TAVONEL_TEST_CA_FILE", net::test::testPki().caFile}};
  }
  void useHere() const {
    for (const auto& [k, v] : environment()) ::setenv(k.c_str(), v.c_str(), 1);
  }

  static nlohmann::json youTubeStream(const std::string& title, const std::string& type, const std::string& address,
                                      bool reusable = true) {
    return {{"id", "stream-1"},
            {"snippet", {{"title", title}}},
            {"cdn", {{"ingestionType", type}, {"ingestionInfo", {{"ingestionAddress", address}, {"streamName", "yt-key-1"}}}}},
            {"contentDetails", {{"isReusable", reusable}}}};
  }

 private:
  Answer route(const Seen& s) {
    const std::string t = s.target;
    const char* name = t.rfind("/api/v1/", 0) == 0    ? "token"
                       : t.rfind("/youtube/", 0) == 0 ? "youtube"
                       : t.rfind("/restream/", 0) == 0 ? "restream"
                       : t.rfind("/helix/", 0) == 0   ? "twitch"
                       : t.rfind("/graph/", 0) == 0   ? "facebook"
                       : t.rfind("/sctv/", 0) == 0    ? "sctv"
                                                      : "";
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (auto it = scripts_.find(name); it != scripts_.end() && it->second) return it->second(s);
    }
    using nlohmann::json;
    const std::string n = name;
    if (n == "token") {
      // "/api/v1/platforms/connections/<id>/token": a token that names its connection.
      const std::string id = t.substr(30, t.find('/', 30) - 30);
      return Answer{200, json{{"ok", true},
                              {"access_token", "tok-" + id},
                              {"client_id", "client-" + id},
                              {"connection", {{"account_id", "user 42"}}}}
                             .dump()};
    }
    if (n == "youtube") {
      if (t.rfind("/youtube/v3/liveStreams?part=id", 0) == 0) {
        json items = json::array();
        if (reusableStream) items.push_back(youTubeStream("Tavonel", "RTMP", youTubeIngest));
        return Answer{200, json{{"items", items}}.dump()};
      }
      if (t.rfind("/youtube/v3/liveStreams?", 0) == 0)
        return Answer{200, youTubeStream("Tavonel", "rtmp", youTubeIngest).dump()};
      if (t.rfind("/youtube/v3/liveBroadcasts?", 0) == 0)
        return Answer{200, json{{"id", "bc-7"}, {"snippet", {{"liveChatId", "chat-7"}}}}.dump()};
      if (t.rfind("/youtube/v3/liveBroadcasts/bind?", 0) == 0) return Answer{200, json{{"id", "bc-7"}}.dump()};
    }
    if (n == "restream") return Answer{200, json{{"streamKey", "  re-key-1 "}}.dump()};
    if (n == "twitch") return Answer{200, json{{"data", {{{"stream_key", "live_tw_1"}}}}}.dump()};
    if (n == "facebook") {
      if (t.rfind("/graph/v21.0/me/accounts", 0) == 0)
        return Answer{200, json{{"data", {{{"id", "42"}, {"name", "Chapel"}, {"access_token", "page-tok"}}}}}.dump()};
      return Answer{200, json{{"id", "lv-1"}, {"secure_stream_url", "rtmps://fb.example:443/rtmp/FB-KEY?s=1"}}.dump()};
    }
    if (n == "sctv")
      return Answer{200, "<channels><channel id=\"7\" name=\"Main\"><rtmp>" + sctvIngest +
                             "</rtmp><stream>sc-key</stream></channel></channels>"};
    return Answer{404, "{}"};
  }

  std::mutex lock_;
  std::map<std::string, Script> scripts_;
  LocalServer server_;
};

}  // namespace tavonel::accounts::test
