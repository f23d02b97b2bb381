// Feeds the release service's answers to the updater's check as the frame's "Check for updates" asks
// it (the offer only; nothing is fetched), then to the texts the About page and the notices build from
// them and to the release notes reader. Beyond the sanitizers it checks that a release is offered
// only when it is newer than the running version, that the answer the texts read agrees with that,
// and that every text of a failed check is there to show.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/net/service.h"
#include "app/updates/texts.h"
#include "app/updates/updater.h"
#include "sys/tests/fuzz_check.h"

namespace {

using nlohmann::json;
using namespace tavonel;

void check(bool ok, const char* what) { systest::fuzzCheck("release_answer_fuzz", ok, what); }

const std::filesystem::path& dataFolder() {
  static const std::filesystem::path d = systest::fuzzScratchFolder("tavonel-update-fuzz");
  return d;
}

bool isTrue(const json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const json parsed = json::parse(text, nullptr, false);
  updates::Updater u;
  u.configure(dataFolder(), "3.0.2", true, {}, [&](const std::string&) {
    if (parsed.is_discarded()) return net::serviceFailure("E_BAD_ANSWER");
    net::ServiceResult r;
    r.ok = true;
    r.json = parsed;
    return r;
  });
  u.runCheck(false);
  const updates::Updater::Status s = u.status();
  const json answer = u.releaseAnswer();
  check(s.state == "idle" || s.state == "available", "a check that fetches nothing offers or says nothing new");
  if (s.state == "available") {
    check(updates::compareVersions(s.version, "3.0.2") > 0, "only a newer release is offered");
    check(isTrue(answer, "update_available"), "the answer held says there is an update");
  }
  const json& latest = updates::latestRelease(answer);
  if (isTrue(answer, "update_available") && isTrue(answer, "ok") && latest.is_object() &&
      latest.contains("version") && latest["version"].is_string())
    check(updates::compareVersions(latest["version"].get<std::string>(), "3.0.2") > 0,
          "the answer the texts read offers no release that is not newer");
  const updates::TwoTexts said = updates::readReleaseAnswer(answer);
  check(!answer.is_object() || !said.first.empty(), "a check that was answered always has something to say");
  updates::updateNotice(answer, s);
  updates::updateStatusLine(s);
  updates::isUpdateRequired(answer, "3.0.2");
  if (latest.is_object()) {
    updates::signedStatement(latest);
    u.preferPatch(latest);
    if (latest.contains("notes") && latest["notes"].is_string()) updates::parseReleaseNotes(latest["notes"].get<std::string>());
  }
  return 0;
}
