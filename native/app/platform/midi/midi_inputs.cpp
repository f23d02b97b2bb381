// MIDI inputs through RtMidi (ALSA sequencer), and the fake source of the tests.
#include "app/platform/midi/midi_inputs.h"

#include <RtMidi.h>

#include <algorithm>

namespace tavonel::platform {

// Hands out each queued message once, in the order the test queued them; the device list stays as
// it is.
std::vector<MidiInputMessage> FakeMidiSource::take() {
  std::vector<MidiInputMessage> out(queued.begin(), queued.end());
  queued.clear();
  return out;
}

namespace {

// rescan alone changes ports_; names and take read it. Each open port has its own RtMidiIn, and
// dropping the entry closes the port along with whatever still waited in it.
class SystemMidiSource : public MidiSource {
 public:
  std::vector<std::string> names() override {
    std::vector<std::string> out;
    for (const Port& p : ports_) out.push_back(p.name);
    return out;
  }

  std::vector<MidiInputMessage> take() override {
    std::vector<MidiInputMessage> out;
    std::vector<unsigned char> bytes;
    for (Port& p : ports_) {
      // At most 1,024 messages a port in one call, so a device that sends as fast as it is read
      // cannot hold the caller here.
      for (int guard = 0; guard < 1024; ++guard) {
        try {
          p.in->getMessage(&bytes);
        } catch (const RtMidiError&) {
          // Without this the bytes of the message before would be taken for a new one.
          bytes.clear();
        }
        // RtMidi leaves the vector empty when the port's queue is drained.
        if (bytes.empty()) break;
        out.push_back({p.name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
      }
    }
    return out;
  }

  void rescan() override {
    std::vector<std::string> found;
    if (unavailable_) return;
    try {
      // The probe only lists ports and is kept between scans; it never opens one.
      if (!probe_) probe_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Tavonel");
      const unsigned n = probe_->getPortCount();
      for (unsigned i = 0; i < n; ++i) found.push_back(probe_->getPortName(i));
    } catch (const RtMidiError&) {
      // No sequencer on this machine: no controllers, and no retrying every scan.
      unavailable_ = true;
      ports_.clear();
      return;
    }
    // Our own ports and the sequencer's announcer are not controllers.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const std::string& n) { return n.find("Tavonel") != std::string::npos ||
                                                                 n.find("Midi Through") != std::string::npos; }),
                found.end());
    // Ports still listed stay open and keep their waiting messages; only those whose name is gone
    // are closed.
    ports_.erase(std::remove_if(ports_.begin(), ports_.end(),
                                [&](const Port& p) { return std::find(found.begin(), found.end(), p.name) == found.end(); }),
                 ports_.end());
    for (const std::string& name : found) {
      if (std::any_of(ports_.begin(), ports_.end(), [&](const Port& p) { return p.name == name; })) continue;
      try {
        auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Tavonel");
        // The index is looked up again by name: found has been filtered, so its positions are not
        // port numbers, and the list may have changed since the probe read it.
        const unsigned n = in->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
          if (in->getPortName(i) != name) continue;
          in->openPort(i, "Tavonel in");
          in->ignoreTypes(true, true, true);  // no sysex, timing or active sensing
          ports_.push_back({name, std::move(in)});
          break;
        }
      } catch (const RtMidiError&) {
        // A port that cannot be opened now is tried again at the next scan.
      }
    }
  }

 private:
  struct Port {
    std::string name;
    std::unique_ptr<RtMidiIn> in;
  };
  std::unique_ptr<RtMidiIn> probe_;
  bool unavailable_ = false;
  std::vector<Port> ports_;
};

}  // namespace

std::unique_ptr<MidiSource> makeSystemMidiSource() { return std::make_unique<SystemMidiSource>(); }

// Scans before it reads, so a port opened now is in the names of this same poll. Both results
// replace what the caller passed in. After a scan at 10.0, a poll at 11.9 only drains and one at
// 12.0 scans again.
void MidiInputs::poll(double nowSeconds, std::vector<std::string>& names, std::vector<MidiInputMessage>& messages) {
  if (nowSeconds - lastScan_ >= 2.0) {
    lastScan_ = nowSeconds;
    source_->rescan();
  }
  names = source_->names();
  messages = source_->take();
}

}  // namespace tavonel::platform
