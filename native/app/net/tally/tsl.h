#pragma once
// TSL UMD tally messages (versions 3.1 and 5.0) for hardware tally lights and under-monitor displays,
// and the tally boxes as the settings list them under "tsl". Pure functions; the sending is TslOutput's.
//
//   readTslDestinations (tsl)        the enabled boxes with a host, in settings order
//   buildTslPackets (box, entries)   one packet per addressable entry, in entry order
//   tslV31Message / tslV5Message / tslTcpFrame / tslText
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct TslDestination {
  std::string id;
  bool enabled = true;
  std::string host;
  int32_t port = 40001;
  std::string protocol = "v31";  // "v31" or "v5"
  std::string transport = "udp";  // "udp" or "tcp"
  int32_t offset = 0;             // added to the input number: the tally address
  int32_t screen = 0;             // TSL 5.0 screen index
};

struct TallyEntry {
  int32_t number = 0;  // the input's 1-based place
  std::string label;   // the input's name
  bool onProgram = false;
  bool onPreview = false;
};

struct TslTally {
  bool program = false;
  bool preview = false;
  std::string text;
};

using TslPacket = std::vector<uint8_t>;

std::vector<TslDestination> readTslDestinations(const nlohmann::json& tsl);
TslDestination readTslDestination(const nlohmann::json& object);
std::vector<TslPacket> buildTslPackets(const TslDestination& destination, const std::vector<TallyEntry>& entries);

TslPacket tslV31Message(int32_t address, const TslTally& tally);
TslPacket tslV5Message(int32_t index, const TslTally& tally, int32_t screen);
TslPacket tslTcpFrame(const TslPacket& packet);
std::string tslText(const std::string& text, size_t maxLength);
double jsonNumberOr(const nlohmann::json& object, const char* key, double fallback);

}  // namespace tavonel
