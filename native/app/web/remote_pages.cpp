/*
 * Turns the page sources compiled into the program into strings and fills in the tally page for
 * one input. The fixed pages are handed out by reference to strings that live until the program
 * ends, so asking again copies nothing. The tally page starts from its own copy of such a string
 * and has the id written into it, so the kept text never carries an id from one request to the
 * next.
 */
#include "app/web/remote_pages.h"

#include <nlohmann/json.hpp>

// The page sources of assets/web/pages, compiled in by the build (embedded_pages.cpp).
namespace tavonel::web::embedded {
extern const char kSwitcherPage[];
extern const char kManifest[];
extern const char kSwitcherScript[];
extern const char kCreatorPage[];
extern const char kTallyPage[];
extern const char kTallyLoginPage[];
}  // namespace tavonel::web::embedded

namespace tavonel::web {

namespace {

// Each page's text is copied once, by whichever thread asks first.
template <const char* Source>
const std::string& held() {
  // The template argument gives each source array a static of its own, and the language lets one
  // thread initialise it while others wait.
  static const std::string text = Source;
  return text;
}

}  // namespace

const std::string& switcherPage() { return held<embedded::kSwitcherPage>(); }
const std::string& manifestText() { return held<embedded::kManifest>(); }
const std::string& switcherScript() { return held<embedded::kSwitcherScript>(); }
const std::string& creatorPage() { return held<embedded::kCreatorPage>(); }
const std::string& tallyLoginPage() { return held<embedded::kTallyLoginPage>(); }

std::string tallyPage(const std::string& id) {
  // Bytes that are not valid UTF-8 become U+FFFD; with the default handler dump would throw on
  // them. The result includes its quotes.
  std::string json = nlohmann::json(id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string safe;
  safe.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '&') {
      safe += "\\u0026";
    } else if (c == '<') {
      safe += "\\u003c";
    } else if (c == '>') {
      safe += "\\u003e";
    } else if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < json.size() &&
               static_cast<unsigned char>(json[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
      // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so the third byte decides.
      safe += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Steps over the other two bytes of the sequence, which the escape has replaced.
      i += 2;
    } else {
      safe.push_back(c);
    }
  }
  static const std::string marker = "/*TALLY_ID*/";
  std::string out = held<embedded::kTallyPage>();
  size_t at = out.find(marker);
  // The first marker is replaced by the whole quoted literal; a page without a marker goes out
  // unchanged.
  if (at != std::string::npos) out.replace(at, marker.size(), safe);
  return out;
}

}  // namespace tavonel::web
