/*
 * Matches the phone service to the current inputs at most once a second and reports its state to
 * the pages. It collects the codes and tokens, starts or stops the service, and then copies ports,
 * links and device names into app.phoneService. Links go in after a start, because a start empties
 * the table, and before the phones are read, so that the report covers the current codes.
 */
#include "app/phones/phone_step.h"

#include "app/session/kinds.h"
#include "app/shell/log.h"
#include "app/shell/json_read.h"

namespace tavonel::phones {

namespace {

}  // namespace

void runPhoneStep(PhoneStep& step, AppState& app, double now) {
  if (now - step.lastRun < 1.0) return;
  step.lastRun = now;

  std::map<std::string, std::string> codeToToken;
  std::map<std::string, std::string> idToCode;
  std::map<std::string, std::pair<std::string, std::string>> tallies;
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    const Input& in = app.inputs[i];
    if (kindOf(in).guest != Guest::Phone) continue;
    const std::string code = jsonStr(in.settings, "code");
    const std::string token = jsonStr(in.settings, "token");
    if (code.empty() || token.empty()) continue;
    codeToToken[code] = token;
    idToCode[in.id] = code;
    const int32_t index = static_cast<int32_t>(i);
    // An input that is both on program and in preview counts as program.
    const char* tally = index == app.programIndex ? "program" : index == app.previewIndex ? "preview" : "";
    tallies[code] = {tally, in.name};
  }

  const bool wanted = !codeToToken.empty() || app.phoneServiceWanted;
  // The request lasts for one run only, so a page has to raise it again before the next run to
  // keep the service up without phone inputs.
  app.phoneServiceWanted = false;
  // A failed start is tried again only after 10 s; the initial lastFailure of -1e9 lets the first
  // try through.
  if (wanted && !step.service.running() && now - step.lastFailure > 10.0) {
    if (step.service.start(step.port, step.pageFolder, step.certFolder)) {
      logInfo("Phone camera: serving phones on port " + std::to_string(step.service.phonePort()) + " (studio " +
              std::to_string(step.service.localPort()) + ")");
    } else {
      step.lastFailure = now;
      logWarn("Phone camera: " + step.service.status());
    }
  } else if (!wanted && step.service.running()) {
    step.service.stop();
    logInfo("Phone camera: server stopped (no phone inputs)");
  }

  PhoneServiceState& status = app.phoneService;
  status.running = step.service.running();
  status.phonePort = step.service.phonePort();
  status.localPort = step.service.localPort();
  status.deviceNames.clear();
  status.recentlyOpened.clear();
  if (status.running) {
    step.service.setLinks(codeToToken);
    // Must follow setLinks, as setTally fills only records that already exist.
    step.service.setTally(tallies);
    status.links = step.service.links();
    status.error.clear();
    const std::map<std::string, PhoneInfo> heard = step.service.phones();
    for (const auto& [id, code] : idToCode) {
      auto found = heard.find(code);
      if (found == heard.end()) continue;
      status.deviceNames[id] = found->second.device;
      status.recentlyOpened[id] = found->second.secondsSinceSeen < 12.0;
    }
  } else {
    status.links.clear();
    status.error = step.service.status();
  }
}

}  // namespace tavonel::phones
