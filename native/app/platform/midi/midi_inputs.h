#pragma once
// MIDI controllers: the names of the connected MIDI inputs and the messages they sent since the last
// poll. The frame loop polls once a frame; a controller plugged in or out shows within two seconds.
//
//   MidiSource          where names and messages come from: the ALSA sequencer through RtMidi, or a
//                       fake one for tests (FakeMidiSource) that plays back what the test queues
//   MidiInputs::poll    the current names and the messages received since the last poll, oldest first
//
// RtMidi delivers on its own thread into a queue per port; polling only drains the queues, so a frame
// never waits for a device. A machine without a sequencer has no inputs, which is not an error.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavonel::platform {

struct MidiInputMessage {
  std::string device;
  std::vector<uint8_t> bytes;
};

class MidiSource {
 public:
  virtual ~MidiSource() = default;
  virtual std::vector<std::string> names() = 0;
  virtual std::vector<MidiInputMessage> take() = 0;
  // Looks for inputs that came or went (called at most every two seconds).
  virtual void rescan() {}
};

std::unique_ptr<MidiSource> makeSystemMidiSource();

class FakeMidiSource : public MidiSource {
 public:
  std::vector<std::string> devices;
  std::deque<MidiInputMessage> queued;
  std::vector<std::string> names() override { return devices; }
  std::vector<MidiInputMessage> take() override;
};

class MidiInputs {
 public:
  explicit MidiInputs(std::unique_ptr<MidiSource> source) : source_(std::move(source)) {}
  void poll(double nowSeconds, std::vector<std::string>& names, std::vector<MidiInputMessage>& messages);

 private:
  std::unique_ptr<MidiSource> source_;
  double lastScan_ = -1e9;
};

}  // namespace tavonel::platform
