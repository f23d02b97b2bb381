#pragma once
// The pages built into the program (their sources live in assets/web/pages and are compiled in): the
// switcher page, its web app manifest, the switcher script behind `window.PandrelSwitcher`, the
// creator page, and the tally page with its PIN form.
#include <string>

namespace tavonel::web {

const std::string& switcherPage();
const std::string& manifestText();
const std::string& switcherScript();
const std::string& creatorPage();
const std::string& tallyLoginPage();

// The tally page of one input id (uid or number). The id is embedded as a JSON string with "&", "<",
// ">", U+2028 and U+2029 escaped, so it can never close the script element.
std::string tallyPage(const std::string& id);

}  // namespace tavonel::web
