// A stand-in renderer for the client's tests: writes its arguments and every command line it reads to the
// file TAVONEL_FAKE_GFX_RECORD, writes the lines of the file TAVONEL_FAKE_GFX_SCRIPT as its events (a
// line "frames N" becomes N "frame" events of the program view with textures it made and lent, "frames N
// VIEW" the same of that view, "frames N VIEW G" the same naming state generation G), answers a
// "repaint" of the program view with a new picture naming generation TAVONEL_FAKE_GFX_REPAINT when that is
// set (and then writes "answered repaint" to the record), and ends at "quit" unless TAVONEL_FAKE_GFX_DEAF
// is set.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sys/texture.h"

int main(int argc, char** argv) {
  const char* rec = std::getenv("TAVONEL_FAKE_GFX_RECORD");
  std::ofstream out(rec ? rec : "/dev/null", std::ios::app);
  for (int i = 1; i < argc; ++i) out << (i > 1 ? " " : "") << argv[i];
  out << "\n" << std::flush;
  std::vector<std::shared_ptr<sys::SharedTexture>> keep;
  if (const char* script = std::getenv("TAVONEL_FAKE_GFX_SCRIPT")) {
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("frames ", 0) == 0) {
        int n = std::atoi(line.c_str() + 7);
        const auto space = line.find(' ', 7);
        std::string view = space == std::string::npos ? "program" : line.substr(space + 1);
        std::string gen;
        if (const auto g = view.find(' '); g != std::string::npos) {
          gen = R"(,"gen":)" + view.substr(g + 1);
          view.resize(g);
        }
        for (int i = 0; i < n; ++i) {
          auto t = sys::createSharedTexture({4, 2, 28, 1, 16, 32});
          if (!t) continue;
          keep.push_back(*t);
          std::cout << R"({"event":"frame","handle":")" << sys::lendSharedTexture(**t)
                    << R"(","height":2,"view":")" << view << R"(","width":4)" << gen << "}\n";
        }
      } else {
        std::cout << line << "\n";
      }
    }
    std::cout << std::flush;
  }
  bool deaf = std::getenv("TAVONEL_FAKE_GFX_DEAF") != nullptr;
  const char* repaintGen = std::getenv("TAVONEL_FAKE_GFX_REPAINT");
  std::string line;
  while (std::getline(std::cin, line)) {
    out << line << "\n" << std::flush;
    if (repaintGen && line == R"({"cmd":"repaint","view":"program"})") {
      if (auto t = sys::createSharedTexture({4, 2, 28, 1, 16, 32})) {
        keep.push_back(*t);
        std::cout << R"({"event":"frame","gen":)" << repaintGen << R"(,"handle":")" << sys::lendSharedTexture(**t)
                  << R"(","height":2,"view":"program","width":4})" << "\n" << std::flush;
        out << "answered repaint\n" << std::flush;
      }
    }
    if (line.find(R"("cmd":"status")") != std::string::npos) {
      // Tells the test how many of its textures still have a handle out.
      int lent = 0;
      for (auto& t : keep) lent += sys::sharedTextureLentHandles(*t) > 0;
      std::cout << R"({"event":"log","line":"lent )" << lent << R"("})" << "\n" << std::flush;
    }
    if (!deaf && line.find(R"("cmd":"quit")") != std::string::npos) return 0;
  }
  if (deaf) pause();
  return 0;
}
