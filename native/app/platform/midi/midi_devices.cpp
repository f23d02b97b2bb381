// MIDI devices: the scan and reopen, the locked queue of received messages, lamps out; the RtMidi
// (ALSA sequencer) backend and the fake one.
#include "app/platform/midi/midi_devices.h"

#include <RtMidi.h>

#include <algorithm>
#include <cctype>

namespace tavonel::platform {

// ---- the devices ----

void MidiDevices::poll(double now, bool on) {
  if (!on) {
    if (isOpen()) closeAll();
    return;
  }
  // Switching off does not reset lastScan_, so a quick off and on still waits out the interval
  // before the ports open again.
  if (now - lastScan_ < 2) return;
  lastScan_ = now;
  std::vector<std::string> names = backend_->inputNames();
  // Only input names are compared, so the outputs are listed again only when the inputs change.
  if (names == scanned_) return;
  openAll();
  // This has to follow openAll, whose closeAll clears scanned_; set earlier, it would be lost and
  // every scan would reopen all the ports.
  scanned_ = std::move(names);
}

void MidiDevices::openAll() {
  closeAll();
  // openInput takes an index into the backend's latest listing, so the names are read again here
  // rather than taken from poll, whose listing may be out of date by now.
  const std::vector<std::string> names = backend_->inputNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i];
    // The callback holds `this` and its own copy of the name, so this object must outlive the open
    // ports. It may run on the backend's thread, which is why queue takes the lock.
    if (backend_->openInput(i, [this, name](uint8_t s, uint8_t d1, uint8_t d2) { queue(name, s, d1, d2); }))
      inputs_.push_back(name);
  }
  const std::vector<MidiOutputInfo> outs = backend_->outputs();
  for (size_t i = 0; i < outs.size(); ++i) {
    // Skipped outputs still count in `i`, which must stay the index in the backend's list.
    if (outs[i].synth) continue;
    const int handle = backend_->openOutput(i);
    if (handle >= 0) outputs_.emplace_back(outs[i].name, handle);
  }
}

void MidiDevices::closeAll() {
  // The backend stops every input before it returns, so no delivery outlives its port.
  if (backend_) backend_->closeAll();
  // Messages already queued are left alone, so takeMessages can still return some from a device
  // that has just been closed.
  inputs_.clear();
  outputs_.clear();
  scanned_.clear();
}

void MidiDevices::queue(const std::string& device, uint8_t status, uint8_t d1, uint8_t d2) {
  std::lock_guard<std::mutex> hold(lock_);
  // When the queue is full the newest message is dropped and the older ones keep their order.
  if (queue_.size() >= kQueueLimit) return;
  queue_.push_back({device, status, static_cast<uint8_t>(d1 & 0x7F), static_cast<uint8_t>(d2 & 0x7F)});
}

std::vector<MidiMessage> MidiDevices::takeMessages() {
  std::vector<MidiMessage> out;
  std::lock_guard<std::mutex> hold(lock_);
  // The swap empties the queue in one short step, so a delivering thread is hardly held up while
  // the caller works through the messages.
  out.swap(queue_);
  return out;
}

bool MidiDevices::sendShort(const std::string& device, uint8_t status, uint8_t d1, uint8_t d2) {
  for (const auto& [name, handle] : outputs_) {
    // With two outputs of the same name, the first one opened gets the message.
    if (name == device) return backend_->send(handle, status, d1, d2);
  }
  return false;
}

// ---- the fake backend ----

bool FakeMidiBackend::openInput(size_t index, Deliver deliver) {
  if (index >= inputs.size()) return false;
  ++inputOpens;
  open_.emplace_back(inputs[index], std::move(deliver));
  return true;
}

int FakeMidiBackend::openOutput(size_t index) {
  if (index >= outputList.size()) return -1;
  openOutputs_.push_back(outputList[index].name);
  // The handle is the position among the opened outputs, not `index`: opening index 2 first gives
  // handle 0. closeAll makes earlier handles void.
  return static_cast<int>(openOutputs_.size()) - 1;
}

bool FakeMidiBackend::send(int handle, uint8_t status, uint8_t d1, uint8_t d2) {
  if (handle < 0 || static_cast<size_t>(handle) >= openOutputs_.size()) return false;
  sent.push_back({openOutputs_[static_cast<size_t>(handle)], status, d1, d2});
  return true;
}

void FakeMidiBackend::closeAll() {
  open_.clear();
  openOutputs_.clear();
}

void FakeMidiBackend::emit(const std::string& device, uint8_t status, uint8_t d1, uint8_t d2) {
  // Delivery runs on the caller's thread, to each open input of that name. A callback must not
  // open or close inputs, as that would change the list during the loop.
  for (auto& [name, deliver] : open_) {
    if (name == device) deliver(status, d1, d2);
  }
}

// ---- RtMidi over the ALSA sequencer ----

std::string stableMidiName(const std::string& name) {
  // "Pad:Pad MIDI 1 24:0" -> "Pad:Pad MIDI 1": the client and port numbers change with every plug-in.
  const size_t blank = name.find_last_of(' ');
  if (blank == std::string::npos) return name;
  const std::string tail = name.substr(blank + 1);
  const size_t colon = tail.find(':');
  // Digits are needed on both sides of the colon, so "Pad 1", "Pad :0" and "Pad 24:" keep their
  // full names.
  if (colon == std::string::npos || colon == 0 || colon + 1 == tail.size()) return name;
  for (size_t i = 0; i < tail.size(); ++i) {
    // A second colon is not a digit and leaves the name whole. The cast matters because isdigit is
    // undefined for the negative chars that UTF-8 bytes can become.
    if (i != colon && !std::isdigit(static_cast<unsigned char>(tail[i]))) return name;
  }
  return name.substr(0, blank);
}

namespace {

bool notAController(const std::string& name) {
  return name.find("Tavonel") != std::string::npos || name.find("Midi Through") != std::string::npos ||
         name.find("FLUID") != std::string::npos || name.find("TiMidity") != std::string::npos;
}

// A probe's ports as `take` lists them (it adds a port's entry and tells whether it kept the port),
// with the port number of each kept one in `listed`; a probe that fails lists nothing.
template <typename Entry, typename Take>
std::vector<Entry> listPorts(RtMidi* probe, std::vector<unsigned>& listed, Take take) {
  std::vector<Entry> out;
  listed.clear();
  if (!probe) return out;
  try {
    const unsigned n = probe->getPortCount();
    // `listed` turns a list index back into a port number: if ports 1 and 3 of four are kept, it
    // holds {1, 3}, and index 1 opens port 3.
    for (unsigned i = 0; i < n; ++i)
      if (take(probe->getPortName(i), out)) listed.push_back(i);
  } catch (const RtMidiError&) {
    // Both lists are emptied together, since a partial one would break the match between entries
    // and port numbers.
    out.clear();
    listed.clear();
  }
  return out;
}

// The two probes only list ports; each opened port gets an RtMidi object of its own. inputNames
// and outputs must run before openInput and openOutput, which accept only indexes from the last
// listing.
class SystemMidiBackend : public MidiBackend {
 public:
  std::vector<std::string> inputNames() override {
    return listPorts<std::string>(probeIn_.get(), listedIn_, [](const std::string& name, std::vector<std::string>& out) {
      if (name.empty() || notAController(name)) return false;  // our own ports and the sequencer's echo
      out.push_back(stableMidiName(name));
      return true;
    });
  }

  std::vector<MidiOutputInfo> outputs() override {
    return listPorts<MidiOutputInfo>(probeOut_.get(), listedOut_, [](const std::string& name, std::vector<MidiOutputInfo>& out) {
      // Every output is kept and the unsuitable ones are marked as synths, leaving the choice to
      // the caller; inputs are filtered out instead.
      out.push_back({stableMidiName(name), name.empty() || notAController(name)});
      return true;
    });
  }

  bool openInput(size_t index, Deliver deliver) override {
    if (index >= listedIn_.size()) return false;
    try {
      // RtMidi is given this object's address, so it lives on the heap, where it does not move
      // when ins_ grows.
      auto port = std::make_unique<InPort>();
      port->deliver = std::move(deliver);
      port->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Tavonel");
      port->in->ignoreTypes(true, true, true);  // no sysex, timing or active sensing
      // The callback and its target are set before the port opens, so the first message already
      // finds them in place.
      port->in->setCallback(&SystemMidiBackend::received, port.get());
      port->in->openPort(listedIn_[index], "Tavonel in");
      ins_.push_back(std::move(port));
      return true;
    } catch (const RtMidiError&) {
      return false;
    }
  }

  int openOutput(size_t index) override {
    if (index >= listedOut_.size()) return -1;
    try {
      auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Tavonel");
      out->openPort(listedOut_[index], "Tavonel out");
      outs_.push_back(std::move(out));
      return static_cast<int>(outs_.size()) - 1;
    } catch (const RtMidiError&) {
      return -1;
    }
  }

  bool send(int handle, uint8_t status, uint8_t d1, uint8_t d2) override {
    if (handle < 0 || static_cast<size_t>(handle) >= outs_.size()) return false;
    // Three bytes go out whatever the status, which fits note, cc and pitch messages.
    const std::vector<unsigned char> bytes{status, d1, d2};
    try {
      outs_[static_cast<size_t>(handle)]->sendMessage(&bytes);
      return true;
    } catch (const RtMidiError&) {
      return false;
    }
  }

  void closeAll() override {
    for (auto& p : ins_) {
      // Each port has its own try, so a failure on one does not keep the rest from being closed.
      try {
        p->in->cancelCallback();
        p->in->closePort();
      } catch (const RtMidiError&) {
      }
    }
    ins_.clear();
    for (auto& o : outs_) {
      try {
        o->closePort();
      } catch (const RtMidiError&) {
      }
    }
    outs_.clear();
  }

  SystemMidiBackend() {
    // A machine without a sequencer: no devices, and no retrying every scan.
    try {
      probeIn_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Tavonel");
      probeOut_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Tavonel");
    } catch (const RtMidiError&) {
      // If either probe fails both are dropped; the listings are then empty and no index can be
      // opened.
      probeIn_.reset();
      probeOut_.reset();
    }
  }
  ~SystemMidiBackend() override { closeAll(); }

 private:
  // Members are destroyed in reverse order, `deliver` before `in`, so the callback has to be
  // cancelled before an open InPort is released, as closeAll does.
  struct InPort {
    std::unique_ptr<RtMidiIn> in;
    Deliver deliver;
  };

  static void received(double, std::vector<unsigned char>* bytes, void* user) {
    // Only short messages that begin with a status byte pass; data bytes that were not sent are
    // given as 0.
    if (!bytes || bytes->empty() || bytes->size() > 3 || (*bytes)[0] < 0x80) return;
    const uint8_t d1 = bytes->size() > 1 ? (*bytes)[1] : 0;
    const uint8_t d2 = bytes->size() > 2 ? (*bytes)[2] : 0;
    static_cast<InPort*>(user)->deliver((*bytes)[0], d1, d2);
  }

  std::unique_ptr<RtMidiIn> probeIn_;
  std::unique_ptr<RtMidiOut> probeOut_;
  std::vector<unsigned> listedIn_, listedOut_;
  std::vector<std::unique_ptr<InPort>> ins_;
  std::vector<std::unique_ptr<RtMidiOut>> outs_;
};

}  // namespace

std::unique_ptr<MidiBackend> makeSystemMidiBackend() { return std::make_unique<SystemMidiBackend>(); }

}  // namespace tavonel::platform
