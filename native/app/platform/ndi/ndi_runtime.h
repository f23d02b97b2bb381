#pragma once
// The network video runtime, bound at run time: the program never links it. Two tables, each built on
// its accessor's first call and kept for the run: receiving (finder, receivers, PTZ) and sending.
//
//   ndiReceiveRuntime / ndiSendRuntime     the process's tables
//   ndiReceiveAvailable / ndiSendAvailable their loaded flags, with the reason when not loaded
//   loadNdiReceiveRuntime / loadNdiSendRuntime (lookup)
//                                          a table from an explicit lookup (what the accessors use
//                                          with the process's environment; tests pass their own)
//   setNdiDownloadAddress (address)        where the "not installed" reason sends the operator;
//                                          empty (the default): it says to install the runtime
//
// The library is looked for at $NDI_RUNTIME_DIR_V6, _V5, _V4 (in that order) + "/libndi.so.6", then
// by its name through the normal library search. Nothing is thrown; callers test the flag (and each
// optional PTZ entry point) before calling. A runtime that tells where it announces its sources
// (this project's stand-in, `tvndi_runtime_note`) and passed a folder over, one another user made
// first say, has that in `note`: the process's tables log it once as a warning, and a runtime that
// then cannot start gives it as its reason. Nothing else is logged.
#include <functional>
#include <string>

#include "ndi/ndi_abi.h"

namespace tavonel::platform {

inline constexpr const char* kNdiLibraryName = "libndi.so.6";
inline constexpr const char* kNdiTooOld = "The NDI runtime is too old for Tavonel.";
inline constexpr const char* kNdiUnsupportedCpu = "This processor is not supported by NDI.";

struct NdiRuntime {
  NdiInitializeFn initialize = nullptr;
  NdiFindCreateFn findCreate = nullptr;
  NdiFindWaitFn findWait = nullptr;
  NdiFindSourcesFn findSources = nullptr;
  NdiRecvCreateFn recvCreate = nullptr;
  NdiRecvDestroyFn recvDestroy = nullptr;
  NdiRecvCaptureFn recvCapture = nullptr;
  NdiRecvFreeVideoFn freeVideo = nullptr;
  NdiRecvFreeAudioFn freeAudio = nullptr;
  // Optional: absent ones make their PTZ action unavailable.
  NdiPtzSupportedFn ptzSupported = nullptr;
  NdiPtzPanTiltFn ptzPanTilt = nullptr;
  NdiPtzZoomFn ptzZoom = nullptr;
  NdiPtzStoreFn ptzStore = nullptr;
  NdiPtzRecallFn ptzRecall = nullptr;
  bool loaded = false;
  std::string reason;
  std::string note;  // the runtime's word on where it announces (a folder passed over); often empty
};

struct NdiSendRuntime {
  NdiInitializeFn initialize = nullptr;
  NdiSendCreateFn sendCreate = nullptr;
  NdiSendDestroyFn sendDestroy = nullptr;
  NdiSendVideoFn sendVideo = nullptr;
  NdiSendAudioFn sendAudio = nullptr;
  NdiSendConnectionsFn connections = nullptr;
  bool loaded = false;
  std::string reason;
  std::string note;
};

// Where the library is looked for: an environment reader and the name for the normal search.
struct NdiLookup {
  std::function<std::string(const char*)> env;  // "" when unset
  std::string searchName = kNdiLibraryName;  // for the normal library search; the folders hold kNdiLibraryName
};
NdiLookup processNdiLookup();

// The sentence for a computer without the runtime.
std::string ndiNotInstalledText();
void setNdiDownloadAddress(std::string address);

NdiRuntime loadNdiReceiveRuntime(const NdiLookup& lookup);
NdiSendRuntime loadNdiSendRuntime(const NdiLookup& lookup);

const NdiRuntime& ndiReceiveRuntime();
const NdiSendRuntime& ndiSendRuntime();
bool ndiReceiveAvailable(std::string* reason);
bool ndiSendAvailable(std::string* reason);

}  // namespace tavonel::platform
