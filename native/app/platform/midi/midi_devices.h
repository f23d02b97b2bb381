#pragma once
// The program's one connection to MIDI hardware: every controller input and every hardware output,
// opened through a backend (the ALSA sequencer through RtMidi, or the fake of the tests).
//
//   MidiDevices::poll (now, on)       while on, lists the inputs at most every 2 s and closes and opens
//                                     everything again when the list of input names changed; while
//                                     off, keeps everything closed
//   MidiDevices::takeMessages ()      what the inputs delivered since the last call, oldest first
//   MidiDevices::sendShort (name, ...) a short message (a button lamp) to the first output of that name
//   MidiDevices::inputNames ()        the open inputs
//
// Inputs deliver on the backend's own thread; that thread does one locked append, and a queue that
// already holds 4,096 messages drops the newest, so a flood between two frames costs the frame
// nothing. Output names equal input names for a controller with both, which is how lamps find
// their device. Soft synthesizers and through ports are never opened as outputs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/midi/mappings.h"

namespace tavonel::platform {

struct MidiOutputInfo {
  std::string name;
  bool synth = false;  // a software synthesizer or a through port: not a controller's lamps
};

class MidiBackend {
 public:
  using Deliver = std::function<void(uint8_t status, uint8_t data1, uint8_t data2)>;
  virtual ~MidiBackend() = default;
  virtual std::vector<std::string> inputNames() = 0;
  virtual std::vector<MidiOutputInfo> outputs() = 0;
  // Opens input `index` of the last listing; `deliver` runs on the backend's thread for each short
  // message until closeAll returns.
  virtual bool openInput(size_t index, Deliver deliver) = 0;
  // Opens output `index`; its handle, or -1.
  virtual int openOutput(size_t index) = 0;
  virtual bool send(int handle, uint8_t status, uint8_t data1, uint8_t data2) = 0;
  virtual void closeAll() = 0;
};

// The ALSA sequencer through RtMidi; a machine without a sequencer has no devices, which is not an
// error. Names drop ALSA's trailing client:port numbers, so a controller keeps its name when it is
// plugged in again.
std::unique_ptr<MidiBackend> makeSystemMidiBackend();
std::string stableMidiName(const std::string& alsaName);

// Devices the tests plug in and out; `emit` plays a message from every open input of that name.
class FakeMidiBackend : public MidiBackend {
 public:
  struct Sent {
    std::string device;
    uint8_t status = 0, data1 = 0, data2 = 0;
  };
  std::vector<std::string> inputs;
  std::vector<MidiOutputInfo> outputList;
  std::vector<Sent> sent;
  int inputOpens = 0;

  std::vector<std::string> inputNames() override { return inputs; }
  std::vector<MidiOutputInfo> outputs() override { return outputList; }
  bool openInput(size_t index, Deliver deliver) override;
  int openOutput(size_t index) override;
  bool send(int handle, uint8_t status, uint8_t data1, uint8_t data2) override;
  void closeAll() override;
  void emit(const std::string& device, uint8_t status, uint8_t data1, uint8_t data2);
  size_t openInputCount() const { return open_.size(); }

 private:
  std::vector<std::pair<std::string, Deliver>> open_;
  std::vector<std::string> openOutputs_;
};

class MidiDevices {
 public:
  static constexpr size_t kQueueLimit = 4096;

  explicit MidiDevices(std::unique_ptr<MidiBackend> backend) : backend_(std::move(backend)) {}
  ~MidiDevices() { closeAll(); }
  MidiDevices(const MidiDevices&) = delete;
  MidiDevices& operator=(const MidiDevices&) = delete;

  void poll(double nowSeconds, bool on);
  std::vector<MidiMessage> takeMessages();
  bool sendShort(const std::string& device, uint8_t status, uint8_t data1, uint8_t data2);
  std::vector<std::string> inputNames() const { return inputs_; }
  void closeAll();
  bool isOpen() const { return !inputs_.empty() || !outputs_.empty(); }

 private:
  void openAll();
  void queue(const std::string& device, uint8_t status, uint8_t data1, uint8_t data2);

  std::unique_ptr<MidiBackend> backend_;
  std::vector<std::string> inputs_;
  std::vector<std::pair<std::string, int>> outputs_;
  std::mutex lock_;
  std::vector<MidiMessage> queue_;
  double lastScan_ = -10;
  std::vector<std::string> scanned_;
};

}  // namespace tavonel::platform
