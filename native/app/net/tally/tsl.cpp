/*
 * Turns the settings into checked destinations, and destinations plus tally entries into packets
 * ready to send. Reading never fails: bad values become defaults or limits, so the packet builders
 * can rely on known protocol and transport names and on a screen that fits 16 bits.
 * buildTslPackets decides which entries have an address and which flag wins, then hands each to
 * the message function of the box's protocol. Nothing here keeps state between calls.
 */
#include "app/net/tally/tsl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace tavonel {

using Json = nlohmann::json;

double jsonNumberOr(const Json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return std::atof(it->get<std::string>().c_str());
  return fallback;
}

namespace {

// Infinity goes to the limit on its side and NaN to the lower one. Clamping comes before the cast,
// since converting an out-of-range double to an integer is undefined.
int32_t roundClamp(double v, int32_t lo, int32_t hi) {
  if (!std::isfinite(v)) v = v > 0 ? hi : lo;
  double r = std::round(v);  // halves away from zero
  return static_cast<int32_t>(std::clamp(r, static_cast<double>(lo), static_cast<double>(hi)));
}

std::string exactString(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

TslDestination readTslDestination(const Json& object) {
  TslDestination d;
  if (!object.is_object()) return d;
  d.id = exactString(object, "id");
  auto en = object.find("enabled");
  // A missing or non-boolean value counts as enabled.
  d.enabled = en == object.end() || !en->is_boolean() || en->get<bool>();
  std::string host = exactString(object, "host");
  size_t a = host.find_first_not_of(" \t");
  size_t b = host.find_last_not_of(" \t");
  d.host = a == std::string::npos ? std::string() : host.substr(a, b - a + 1).substr(0, 253);
  double port = jsonNumberOr(object, "port", 40001);
  // Written as a negation so that NaN, which atof can return for text, also gets the default port.
  if (!(port > 0)) port = 40001;
  d.port = roundClamp(port, 1, 65535);
  d.protocol = exactString(object, "protocol") == "v5" ? "v5" : "v31";
  d.transport = exactString(object, "transport") == "tcp" ? "tcp" : "udp";
  d.offset = roundClamp(jsonNumberOr(object, "offset", 0), -1000, 1000);
  d.screen = roundClamp(jsonNumberOr(object, "screen", 0), 0, 65535);
  return d;
}

std::vector<TslDestination> readTslDestinations(const Json& tsl) {
  std::vector<TslDestination> out;
  if (!tsl.is_object()) return out;
  auto en = tsl.find("enabled");
  // Stricter than the flag of a single box: missing or of another type means no output at all.
  if (en == tsl.end() || !en->is_boolean() || !en->get<bool>()) return out;
  auto list = tsl.find("destinations");
  if (list == tsl.end() || !list->is_array()) return out;
  for (const auto& e : *list) {
    TslDestination d = readTslDestination(e);
    if (d.enabled && !d.host.empty()) out.push_back(std::move(d));
  }
  return out;
}

// Bytes are filtered one by one, so a multi-byte UTF-8 character vanishes whole. The limit counts
// only the bytes kept.
std::string tslText(const std::string& text, size_t maxLength) {
  std::string out;
  for (char c : text) {
    if (out.size() >= maxLength) break;
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u <= 0x7E) out.push_back(c);
  }
  return out;
}

TslPacket tslV31Message(int32_t address, const TslTally& tally) {
  // The message has a fixed length; starting from spaces pads a short text without a further step.
  TslPacket p(18, 0x20);
  p[0] = static_cast<uint8_t>(0x80 + std::clamp(address, 0, 126));
  p[1] = static_cast<uint8_t>(0x30 | (tally.program ? 0x01 : 0) | (tally.preview ? 0x02 : 0));
  std::string text = tslText(tally.text, 16);
  std::copy(text.begin(), text.end(), p.begin() + 2);
  return p;
}

TslPacket tslV5Message(int32_t index, const TslTally& tally, int32_t screen) {
  std::string text = tslText(tally.text, 64);
  const size_t n = text.size();
  TslPacket p;
  p.reserve(12 + n);
  auto put16 = [&](uint32_t v) {
    p.push_back(static_cast<uint8_t>(v & 0xFF));
    p.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  uint32_t colour = tally.program ? 1 : tally.preview ? 2 : 0;
  // The count leaves out its own two bytes: 1 + 1 for version and flags, plus four 16-bit fields,
  // makes 10 before the text. 16-bit values go out low byte first.
  put16(static_cast<uint32_t>(10 + n));
  p.push_back(0);  // VER
  p.push_back(0);  // FLAGS
  put16(static_cast<uint32_t>(screen));
  put16(static_cast<uint32_t>(index));
  // The same two-bit colour is written to three fields: colour 1 gives 0x01 | 0x04 | 0x10 | 0xC0 =
  // 0xD5.
  put16(colour | (colour << 2) | (colour << 4) | (3u << 6));
  put16(static_cast<uint32_t>(n));
  p.insert(p.end(), text.begin(), text.end());
  return p;
}

TslPacket tslTcpFrame(const TslPacket& packet) {
  TslPacket out{0xFE, 0x02};
  for (uint8_t b : packet) {
    out.push_back(b);
    // Doubling 0xFE in the body keeps it from being taken for the start of a new frame.
    if (b == 0xFE) out.push_back(0xFE);
  }
  return out;
}

std::vector<TslPacket> buildTslPackets(const TslDestination& d, const std::vector<TallyEntry>& entries) {
  std::vector<TslPacket> out;
  for (const auto& e : entries) {
    if (e.number < 1) continue;
    int32_t address = e.number + d.offset;
    if (address < 0) continue;
    // Skipped here because tslV31Message would clamp a higher address to 126 and so overwrite the
    // display that really has it.
    if (d.protocol != "v5" && address > 126) continue;
    TslTally t;
    t.program = e.onProgram;
    t.preview = e.onPreview && !e.onProgram;
    t.text = e.label.empty() ? "Input " + std::to_string(e.number) : e.label;
    if (d.protocol == "v5") {
      TslPacket p = tslV5Message(address, t, d.screen);
      out.push_back(d.transport == "tcp" ? tslTcpFrame(p) : std::move(p));
    } else {
      out.push_back(tslV31Message(address, t));
    }
  }
  return out;
}

}  // namespace tavonel
