#include <dlfcn.h>

#include <cstdlib>

#include "decklink/card.h"
#include "decklink/simulated_card.h"

namespace tavonel::platform::dl {

namespace {

// The driver's library on Linux and the entry point that makes its card iterator.
constexpr const char* kDriverLibrary = "libDeckLinkAPI.so";
constexpr const char* kIteratorEntry = "CreateDeckLinkIteratorInstance";

struct NoCards : CardIterator {
  Result next(std::unique_ptr<Card>*) override { return kFalse; }
};

// The driver's own library, kept open while anything uses it. Only its presence and its iterator entry
// point are known to this build: the card interfaces behind them are not declared here, so the driver
// counts as installed but of unknown version, which the listings and runs turn into their "old
// version" answer instead of calling into interfaces they cannot check.
class LibraryDriver : public Driver {
 public:
  explicit LibraryDriver(void* handle) : handle_(handle) {}
  ~LibraryDriver() override { ::dlclose(handle_); }
  Result apiVersion(int64_t*) override { return kNoInterface; }
  std::unique_ptr<CardIterator> iterator() override { return std::make_unique<NoCards>(); }

 private:
  void* handle_;
};

}  // namespace

std::string fourccText(uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::shared_ptr<Driver> openDriverLibrary(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  if (!::dlsym(handle, kIteratorEntry)) {
    ::dlclose(handle);
    return nullptr;
  }
  return std::make_shared<LibraryDriver>(handle);
}

std::shared_ptr<Driver> loadDriver() {
  if (const char* sim = std::getenv("TAVONEL_DECKLINK_SIM"); sim && *sim) return simulatedDriverFromFile(sim);
  const char* library = std::getenv("TAVONEL_DECKLINK_LIBRARY");
  return openDriverLibrary(library && *library ? library : kDriverLibrary);
}

}  // namespace tavonel::platform::dl
