#pragma once
// The owner's manual: opened online at the section of a topic when the maker's site answers, else
// from the PDF copy installed with the program.
//
//   open (topic, options)      blocks for the probe (4 s per phase) and the opener; run it off the frame
//   localPdf (program folder)  "docs/Tavonel-Owners-Manual.pdf" beside the program, else the first
//                              "docs/user-manual/Tavonel-Owners-Manual.pdf" going up from the program's
//                              folder; the search stops at the first folder owned by neither this user
//                              nor root, and only regular files count
//   openWithDesktop (target)   the desktop's opener (xdg-open) from an argument vector; false when it
//                              cannot start or says it failed
//
// The site's address is TAVONEL_BASE_MANUAL when set (the tests' local fake), else kManualBase.
#include <functional>
#include <string>

namespace tavonel::platform::manual {

inline constexpr const char* kManualBase = "https://tavonel.tv";
inline constexpr const char* kPdfName = "Tavonel-Owners-Manual.pdf";

struct Result {
  bool opened = false;
  std::string where;  // "online" or "pdf" when opened
  std::string error;  // the sentence to show when nothing was opened
};

struct Options {
  std::string base;       // empty: the configured address
  std::string exeFolder;  // the program's folder
  std::function<bool(const std::string& target)> opener;  // unset: openWithDesktop
  long probeMs = 4000;
};

Result open(const std::string& topic, const Options& options);
std::string localPdf(const std::string& exeFolder);
bool openWithDesktop(const std::string& target);

}  // namespace tavonel::platform::manual
