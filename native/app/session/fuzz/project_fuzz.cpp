// Feeds whole files to the project loader and on through what opening a project does: the missing
// media are found, relinked or removed, the setup becomes the session, its undo snapshot is taken and
// applied back, and the session is saved as a project again. Beyond the sanitizers it checks that a
// refused file says why, that no missing file is left once each has been relinked or removed, that a
// snapshot applied back gives the same snapshot, and that every project opened can be saved and opened
// again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/media_refs.h"
#include "app/session/project.h"
#include "app/session/session_doc.h"

namespace {

using namespace tavonel;

// Half the files a project names are on this machine, the same half every time.
bool present(const std::string& path) {
  return path.rfind("/relinked/", 0) == 0 || (std::hash<std::string>{}(path) & 1) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base =
      (std::filesystem::temp_directory_path() / ("tavonel-project-fuzz-" + std::to_string(getpid()))).string();
  static const std::string file = base + ".tvn";
  static const std::string again = base + "-again.tvn";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  nlohmann::json setup;
  try {
    setup = loadProject(file);
  } catch (const std::exception& e) {
    if (!*e.what()) std::abort();
    return 0;
  }
  const std::vector<MissingMedia> missing = findMissingMedia(setup, present);
  for (size_t i = 0; i < missing.size(); ++i) {
    if (missing[i].users.empty()) std::abort();
    if (i % 2 == 0)
      relinkMedia(setup, missing[i].path, "/relinked/" + std::to_string(i) + ".mp4");
    else
      removeMediaFromSetup(setup, missing[i].path);
  }
  if (!findMissingMedia(setup, present).empty()) std::abort();

  AppState app;
  app.loadSession(setup);
  const std::string snapshot = app.undoSnapshot();
  applySessionInputs(app, snapshot);
  if (app.undoSnapshot() != snapshot) std::abort();
  const nlohmann::json saved = sessionToJson(app);
  (void)setupSnapshotText(saved);
  try {
    writeProjectFile(again, saved, "0.0.0");
    (void)loadProject(again);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "an opened project could not be saved and opened again: %s\n", e.what());
    std::abort();
  }
  return 0;
}
