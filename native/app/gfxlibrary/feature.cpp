#include "app/gfxlibrary/feature.h"

#include "app/gfxlibrary/library_loader.h"
#include "app/host/host.h"
#include "app/session/app_state.h"

namespace tavonel::gfxlibrary {

namespace {

LibraryFolders folders(const host::FrameView& v) {
  return {findBuiltinTemplatesFolder(v.setup.exeFolder), userTemplatesFolder(v.setup.dataFolder)};
}

}  // namespace

void install(host::FeatureHost& host) {
  LibraryLoader& loader = host.keep<LibraryLoader>();
  host.request("action:gfxlib:load", [&loader](const std::string&, host::FrameView& v) {
    loadLibrary(loader, v.app, folders(v), false);
  });
  host.request("action:gfxlib:reload", [&loader](const std::string&, host::FrameView& v) {
    loadLibrary(loader, v.app, folders(v), true);
  });
  host.request("action:gfxlib:import", [&loader](const std::string&, host::FrameView& v) {
    const auto files = v.host.pickFilesModal("Import graphic templates", templateFileTypes(), true);
    importAndReload(loader, files, v.app, folders(v));
  });
  host.request("action:gfxlib:importFile:", [&loader](const std::string& path, host::FrameView& v) {
    importAndReload(loader, {path}, v.app, folders(v));
  });
  // The pages that show the library ask for it every frame until it is there; asking from the start
  // has it ready when they open, and collects a reload that an import asked for with no page open.
  host.step(host::Phase::Requests, [&loader](host::FrameView& v) {
    if (!v.app.graphicsLibrary.is_array()) loadLibrary(loader, v.app, folders(v), false);
  });
}

}  // namespace tavonel::gfxlibrary
