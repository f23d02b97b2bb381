#pragma once
// One HTTPS fake on 127.0.0.1 for the maker's web service (/api/v1/zoom/...), Zoom's OAuth endpoint
// (/oauth/...) and Zoom's REST v2 (/v2/...). Each route answers from a script a test may replace;
// every request is kept. Also a plain client for the page server and a private folder per test.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/net/tests/local_server.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::zoom::test {

using net::test::Answer;
using net::test::Seen;

class ZoomFake {
 public:
  using Script = std::function<Answer(const Seen&)>;
  ZoomFake();
  // Points this process at the fake (service, OAuth and REST bases, the test CA).
  void useHere() const;
  std::string base() const { return server_.base(); }
  // Route keys are "METHOD path" with the query left out, e.g. "POST /oauth/token".
  void script(const std::string& route, Script s);
  void answer(const std::string& route, int status, const nlohmann::json& body);
  std::vector<Seen> seen(const std::string& route);

 private:
  Answer route(const Seen& s);
  std::mutex lock_;
  std::map<std::string, Script> scripts_;
  net::test::LocalServer server_;
};

// The page server's port for this test process: a free one, the same for every client of the process.
int pagePort();

// The sign-in addresses a client was asked to open. The opener holds the list, so a job that calls it
// after its test has ended writes into the list and nothing else.
class Opened {
 public:
  std::function<void(const std::string& address)> opener() const;
  std::vector<std::string> all() const;

 private:
  struct List {
    std::mutex lock;
    std::vector<std::string> addresses;
  };
  std::shared_ptr<List> list_ = std::make_shared<List>();
};

struct Reply {
  int status = 0;  // 0: closed without an answer
  std::string head, body, raw;
  std::string header(const std::string& name) const;  // the value of the first such line, or ""
};
// Sends `text` as it is to the page server and reads until the server closes.
Reply rawRequest(const std::string& text);
Reply pageGet(const std::string& target, const std::string& host = "");
Reply pagePost(const std::string& target, const std::string& body);

// The test's folder, with files made in it the usual way (umask 022): the SDK and zoom.dev.json checks
// do not count a file others may write.
struct TempFolder : systest::TempFolder {
  TempFolder() : systest::TempFolder("zoomtest") { ::umask(022); }
};

void writeFile(const std::filesystem::path& p, const std::string& bytes);

// Waits up to `seconds` for `done`.
bool waitFor(const std::function<bool()>& done, double seconds = 30);

}  // namespace tavonel::zoom::test
