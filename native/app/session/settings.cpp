#include "app/session/settings.h"

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "app/session/files.h"
#include "app/session/kinds.h"
#include "app/session/project.h"
#include "app/session/session_defaults.h"
#include "app/shell/data_folder.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/secret.h"
#include "sys/os_error.h"

namespace tavonel {

using nlohmann::json;

namespace {

constexpr size_t kRecentCap = 10;
constexpr auto kBackupAge = std::chrono::hours(12);

std::filesystem::path backupPathOf(const std::filesystem::path& file) {
  std::filesystem::path b = file;
  b.replace_extension(".bak.json");
  return b;
}

// Exists, does not exist, or its state could not be read (reason set).
enum class Presence { Yes, No, Unknown };

Presence presence(const std::filesystem::path& p, std::string& reason) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  if (st.type() == std::filesystem::file_type::not_found) return Presence::No;
  if (ec) {
    reason = sys::osErrorText(ec.value());
    return Presence::Unknown;
  }
  return Presence::Yes;
}

// Windows-form texts name the same file however their case and separators are written, and
// "." and ".." are resolved as Windows resolves them.
std::string windowsKey(std::string_view text) {
  const std::string folded = pathKey(text);
  std::vector<std::string> parts;
  std::string prefix;
  size_t i = 0;
  if (folded.rfind("\\\\", 0) == 0) {
    prefix = "\\\\";
    i = 2;
  } else if (folded.size() >= 2 && folded[1] == ':') {
    prefix = folded.substr(0, 2);
    i = 2;
    if (folded.size() > 2 && folded[2] == '\\') {
      prefix += '\\';
      i = 3;
    }
  } else if (!folded.empty() && folded[0] == '\\') {
    prefix = "\\";
    i = 1;
  }
  while (i <= folded.size()) {
    size_t end = folded.find('\\', i);
    if (end == std::string::npos) end = folded.size();
    std::string part = folded.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = end + 1;
  }
  std::string key = prefix;
  for (size_t k = 0; k < parts.size(); ++k) key += (k ? "\\" : "") + parts[k];
  return key;
}

std::string posixKey(std::string_view text) {
  try {
    std::error_code ec;
    const std::filesystem::path p = pathFromUtf8(text);
    std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
    // A path that cannot be resolved at all is still compared in its absolute, tidied form.
    if (ec) canon = std::filesystem::absolute(p, ec).lexically_normal();
    return canon.native();
  } catch (const std::exception&) {
    return std::string(text);
  }
}

// Settings members that hold secrets. The destination secrets stay protected in the document too (their
// editors protect and their readers reveal); the others are read and written plain by their pages, so
// the store reveals them on load. On disk every one of them is protected.
struct SecretMember {
  const char* section;
  const char* key;
};
constexpr SecretMember kPlainInMemorySecrets[] = {
    {"youtube", "clientSecret"}, {"webRemote", "pin"}, {"service", "token"}};
// A phone input's link: whoever has its code and token can put a camera into the show.
constexpr const char* kPhoneInputSecrets[] = {"code", "token"};

// Calls `each` on every phone input of the session the settings keep.
template <class Each>
void forPhoneInputs(json& doc, Each each) {
  auto inputs = doc.find("inputs");
  if (inputs == doc.end() || !inputs->is_array()) return;
  for (json& in : *inputs) {
    if (!in.is_object()) continue;
    const auto kind = in.find("kind");
    if (kind != in.end() && kind->is_string() && kindOf(kind->get_ref<const std::string&>()).guest == Guest::Phone) each(in);
  }
}

// Protects one string member in place; false when a value could not be protected.
bool protectMember(json& object, const std::string& key) {
  auto m = object.find(key);
  if (m == object.end() || !m->is_string()) return true;
  const std::string& plain = m->get_ref<const std::string&>();
  if (plain.empty() || isProtectedSecret(plain)) return true;
  std::string sealed = protectSecret(plain);
  if (sealed.empty()) return false;
  *m = std::move(sealed);
  return true;
}

// The document as it is written: every secret member protected. `changed` tells whether any was plain.
bool protectStoredSecrets(json& doc, bool& changed) {
  if (!doc.is_object()) return true;
  const json before = doc;
  bool ok = true;
  if (auto d = doc.find("destinations"); d != doc.end() && d->is_array()) {
    for (json& dest : *d)
      if (dest.is_object())
        for (const std::string& k : destinationSecretKeys()) ok = protectMember(dest, k) && ok;
  }
  for (const SecretMember& s : kPlainInMemorySecrets) {
    auto sec = doc.find(s.section);
    if (sec != doc.end() && sec->is_object()) ok = protectMember(*sec, s.key) && ok;
  }
  forPhoneInputs(doc, [&](json& in) {
    for (const char* k : kPhoneInputSecrets) ok = protectMember(in, k) && ok;
  });
  changed = doc != before;
  return ok;
}

void revealMember(json& object, const std::string& key) {
  auto m = object.find(key);
  if (m != object.end() && m->is_string()) *m = unprotectSecret(m->get_ref<const std::string&>());
}

void revealPlainInMemorySecrets(json& doc) {
  for (const SecretMember& s : kPlainInMemorySecrets) {
    auto sec = doc.find(s.section);
    if (sec != doc.end() && sec->is_object()) revealMember(*sec, s.key);
  }
  forPhoneInputs(doc, [](json& in) {
    for (const char* k : kPhoneInputSecrets) revealMember(in, k);
  });
}

}  // namespace

json defaultSettings() {
  json d = json::object();
  d["switcher"] = {{"fx", "fade"}, {"fxMs", 600}};
  d["theme"] = "dark";
  d["accent"] = "#13a58b";
  d["timeFormat"] = "24h";
  d["language"] = "";
  d["project"] = nullptr;
  d["projectDirty"] = false;
  d["recentProjects"] = json::array();
  d["importedElectron"] = false;
  const json session = defaultSessionJson();
  for (auto& [key, value] : session.items()) d[key] = value;
  return d;
}

int Settings::load(const std::filesystem::path& file) {
  path = file;
  document = defaultSettings();
  const std::filesystem::path backup = backupPathOf(file);

  json value;
  int result = 2;
  std::string reason;
  switch (presence(file, reason)) {
    case Presence::Yes:
      try {
        value = readJsonFile(file);
        // Valid JSON that is no object (a cut-short write, a hand edit) holds no settings either:
        // the backup still has the operator's settings.
        if (value.is_object())
          result = 0;
        else
          logWarn("settings: settings.json does not hold settings. Trying the backup.");
      } catch (const std::runtime_error& e) {
        logWarn(std::string("settings: ") + e.what() + " Trying the backup.");
      }
      break;
    case Presence::Unknown:
      logWarn("settings: " + reason + " Trying the backup.");
      break;
    case Presence::No:
      break;
  }

  if (result != 0) {
    std::string backupReason;
    switch (presence(backup, backupReason)) {
      case Presence::Yes:
        try {
          value = readJsonFile(backup);
          result = 1;
        } catch (const std::runtime_error& e) {
          logWarn(std::string("settings backup: ") + e.what());
        }
        break;
      case Presence::Unknown:
        logWarn("settings backup: " + backupReason);
        break;
      case Presence::No:
        break;
    }
  }

  if (result == 2 || !value.is_object()) return 2;
  for (auto& [key, member] : value.items()) document[key] = member;
  revealPlainInMemorySecrets(document);
  return result;
}

bool Settings::save() {
  lastError.clear();
  if (path.empty()) return false;
  // Secrets never reach the disk in the clear: a value that cannot be protected stops the save, so
  // the file keeps its last protected copy instead of losing the secret or showing it.
  json onDisk = document;
  bool changed = false;
  if (!protectStoredSecrets(onDisk, changed)) {
    lastError = "Secrets in the settings could not be protected: " + lastSecretKeyProblem();
    logError("settings not saved: " + lastError);
    return false;
  }
  try {
    std::string reason;
    const std::filesystem::path backup = backupPathOf(path);
    if (presence(path, reason) == Presence::Yes) {
      std::error_code ec;
      const auto written = std::filesystem::last_write_time(backup, ec);
      const bool due = ec || std::filesystem::file_time_type::clock::now() - written > kBackupAge;
      if (due) {
        // The backup is what a start falls back to, so it is only ever refreshed from a file that
        // reads as settings. A damaged settings.json (the case that made the last start use the
        // backup) would otherwise replace the one good copy before this save is known to succeed.
        const std::string bytes = readFileBytes(path);
        json earlier;
        bool usable = false;
        try {
          earlier = parseJsonText(bytes);
          usable = earlier.is_object();
        } catch (const std::runtime_error&) {
        }
        // A file edited by hand may hold plain secrets; the backup gets them protected.
        bool plainSecrets = false;
        const bool sealed = usable && protectStoredSecrets(earlier, plainSecrets);
        if (!usable) {
          logWarn("settings: settings.json does not hold readable settings; settings.bak.json is kept as it is");
        } else if (sealed && plainSecrets) {
          writeFileAtomic(backup, earlier, 2);
        } else if (sealed) {
          writeBytesAtomic(backup, bytes);
        }
      }
    }
    writeFileAtomic(path, onDisk, 2);
    return true;
  } catch (const std::runtime_error& e) {
    lastError = e.what();
    logError("settings not saved: " + lastError);
    return false;
  }
}

bool importEarlierSettings(json& document, const std::filesystem::path& earlierFile) {
  std::string reason;
  if (presence(earlierFile, reason) == Presence::No) return false;
  json earlier;
  try {
    earlier = readJsonFile(earlierFile);
  } catch (const std::runtime_error& e) {
    logWarn(std::string("Electron settings not imported: ") + e.what());
    return false;
  }
  if (!earlier.is_object() || !document.is_object()) return false;
  static const char* const kNeverImported[] = {"destinations", "rememberKeys", "youtube",
                                               "migrations",   "project",      "projectDirty"};
  for (auto& [key, value] : earlier.items()) {
    bool skip = false;
    for (const char* k : kNeverImported) skip = skip || key == k;
    if (!skip) document[key] = value;
  }
  document["importedElectron"] = true;
  logInfo("imported the Electron app's settings from " + earlierFile.native());
  return true;
}

void keepUnreadableSettings(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  try {
    if (readJsonFile(file).is_object()) return;
  } catch (const std::exception&) {
  }
  // Each unreadable file under a name of its own, with the time it was found: a second damaged file
  // never takes the place of the copy of the first, which may be the one that still holds the show.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  fs::path aside;
  for (int n = 1; n < 1000; ++n) {
    aside = file.parent_path() /
            ("settings.unreadable-" + std::string(stamp) + (n > 1 ? "-" + std::to_string(n) : "") + ".json");
    ec.clear();
    if (fs::copy_file(file, aside, fs::copy_options::none, ec)) {
      // The copy may hold the operator's secrets: the owner's alone, whoever could read the original.
      fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
      ec.clear();
      break;
    }
    if (ec != std::errc::file_exists) break;
  }
  if (ec) logWarn("settings.json could not be read, and no copy of it could be kept: " + ec.message());
  else logWarn("settings.json could not be read; it is kept as " + aside.filename().native());
}


int startSettings(Settings& settings, const std::filesystem::path& settingsFile,
                  const std::filesystem::path& earlierFile) {
  const int result = settings.load(settingsFile);
  if (result == 1) logWarn("settings.json was unreadable; restored settings.bak.json");
  if (!jsonBool(settings.document, "importedElectron", false)) {
    if (!importEarlierSettings(settings.document, earlierFile)) settings.document["importedElectron"] = true;
    settings.save();
  }
  return result;
}

void storeWorkingSession(json& document, const json& setup, std::string_view projectPath, bool dirty) {
  if (!document.is_object()) return;
  if (setup.is_object()) {
    for (const std::string& key : projectSetupKeys()) {
      const auto m = setup.find(key);
      if (m != setup.end()) document[key] = *m;
    }
  }
  document["project"] = projectPath.empty() ? json(nullptr) : json(std::string(projectPath));
  document["projectDirty"] = dirty;
}

json workingSessionSetup(const json& document) {
  json setup = defaultSessionJson();
  if (!document.is_object()) return setup;
  for (const std::string& key : projectSetupKeys()) {
    const auto m = document.find(key);
    if (m != document.end()) setup[key] = *m;
  }
  return setup;
}

std::filesystem::path earlierSettingsFile() {
  const std::filesystem::path config = userConfigFolder();
  return config.empty() ? config : config / "Tavonel" / "settings.json";
}

bool samePath(std::string_view a, std::string_view b) {
  const bool wa = isWindowsFormPath(a);
  const bool wb = isWindowsFormPath(b);
  if (wa || wb) return wa && wb && windowsKey(a) == windowsKey(b);
  return posixKey(a) == posixKey(b);
}

void addRecentProject(json& document, std::string_view utf8Path) {
  if (!document.is_object()) return;
  json list = json::array();
  list.push_back(std::string(utf8Path));
  const auto old = document.find("recentProjects");
  if (old != document.end() && old->is_array()) {
    for (const json& e : *old) {
      if (list.size() >= kRecentCap) break;
      if (e.is_string() && !samePath(e.get_ref<const std::string&>(), utf8Path)) list.push_back(e);
    }
  }
  document["recentProjects"] = std::move(list);
}

void removeRecentProject(json& document, std::string_view utf8Path) {
  if (!document.is_object()) return;
  json list = json::array();
  const auto old = document.find("recentProjects");
  if (old != document.end() && old->is_array()) {
    for (const json& e : *old) {
      if (e.is_string() && !samePath(e.get_ref<const std::string&>(), utf8Path)) list.push_back(e);
    }
  }
  document["recentProjects"] = std::move(list);
}

}  // namespace tavonel
