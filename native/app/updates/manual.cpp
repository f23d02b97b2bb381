/*
 * Finds the owner's manual and hands it to the desktop to show. open() first probes the site and
 * passes the online address to the opener; if the site does not answer well or the opener fails,
 * it falls back on the file that localPdf() finds. The result says which way worked or carries a
 * sentence for the user. Nothing is shared between calls, but a call blocks on the network and on
 * the opener.
 */
#include "app/updates/manual.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/net/http.h"
#include "app/pages/help.h"
#include "sys/process.h"

namespace fs = std::filesystem;

namespace tavonel::platform::manual {

namespace {

// Long enough for an opener to report a failure; one that is still running after this counts as
// opened.
constexpr auto kOpenerWait = std::chrono::seconds(10);

bool regularFile(const fs::path& p) {
  // stat follows links, so a link to a regular file counts too.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder that another user owns may hold a planted manual: the search goes no higher than it.
bool trustedFolder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && (st.st_uid == ::getuid() || st.st_uid == 0);
}

std::string withoutScheme(const std::string& base) {
  const size_t sep = base.find("://");
  std::string host = sep == std::string::npos ? base : base.substr(sep + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

}  // namespace

std::string localPdf(const std::string& exeFolder) {
  if (exeFolder.empty()) return "";
  const fs::path program(exeFolder);
  if (regularFile(program / "docs" / kPdfName)) return (program / "docs" / kPdfName).string();
  for (fs::path folder = program; !folder.empty(); folder = folder.parent_path()) {
    if (!trustedFolder(folder)) break;
    const fs::path candidate = folder / "docs" / "user-manual" / kPdfName;
    if (regularFile(candidate)) return candidate.string();
    // The root folder is its own parent, so without this the loop would never end.
    if (folder.parent_path() == folder) break;
  }
  return "";
}

bool openWithDesktop(const std::string& target) {
  const std::string opener = sys::findProgram("xdg-open");
  if (opener.empty()) return false;
  sys::SpawnOptions o{.err = sys::Stdio::Null};
  auto child = sys::spawn({opener, target}, o);
  if (!child) return false;
  if (!(*child)->waitFor(kOpenerWait)) {
    // Some openers stay with the program they started: handed over counts as opened.
    std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
    return true;
  }
  return (*child)->exitCode() == 0;
}

Result open(const std::string& topic, const Options& options) {
  std::string base = options.base.empty() ? net::baseAddress("manual", kManualBase) : options.base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::function<bool(const std::string&)> opener = options.opener ? options.opener : openWithDesktop;
  const std::string anchor = ui::guideAnchor(topic);

  net::Request probe;
  // HEAD asks only whether the page is there; no body is needed.
  probe.method = "HEAD";
  probe.url = base + "/manual/";
  probe.phaseMs = options.probeMs;
  probe.followRedirects = true;
  probe.maxBody = 0;
  const net::Response answer = net::perform(probe);
  Result r;
  // An opener that fails is not taken for an opened manual: the PDF is tried next.
  if (answer.status >= 200 && answer.status <= 399 && opener(base + "/manual/" + anchor)) {
    r.opened = true;
    r.where = "online";
    return r;
  }
  const std::string pdf = localPdf(options.exeFolder);
  if (pdf.empty()) {
    r.error = "The manual is not installed. Open " + withoutScheme(base) + "/manual when you are online.";
    return r;
  }
  // Reached when the site did not answer or its address could not be opened.
  if (opener(pdf)) {
    r.opened = true;
    r.where = "pdf";
  } else {
    r.error = "The manual could not be opened (no PDF reader?).";
  }
  return r;
}

}  // namespace tavonel::platform::manual
