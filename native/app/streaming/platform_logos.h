#pragma once
// The platform logos the destinations strip and the destination pages draw: one picture per streaming
// preset, "<preset id>.png" in the program's branding folder, each made a texture at start-up and again
// after the graphics device was made anew. A preset whose picture does not load is stored without one,
// so its chip shows the coloured badge instead.
//
//   loadPlatformLogos (logos, folder, make)   every preset's texture through `make` (path -> texture id,
//                                             null when it cannot), stored in the logo store; returns how
//                                             many loaded
//   releasePlatformLogos (logos, drop)        each texture through `drop`, and the store emptied of them
// Interface thread only, with the window's GL context current for the real textures.
#include <functional>
#include <map>
#include <string>

namespace tavonel::streaming {

struct PlatformLogos {
  std::map<std::string, void*> textures;  // preset id -> texture id (null: its picture did not load)
};

int loadPlatformLogos(PlatformLogos& logos, const std::string& folder,
                      const std::function<void*(const std::string& path)>& make);
void releasePlatformLogos(PlatformLogos& logos, const std::function<void(void* texture)>& drop);

}  // namespace tavonel::streaming
