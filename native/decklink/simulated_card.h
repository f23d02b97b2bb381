#pragma once
// A simulated card driver, for machines without a card and for tests: cards, modes and a signal read
// from a JSON file; captures deliver a moving test picture (bars with a moving white box) and a 1 kHz
// tone at the pace of the signal's mode, from a thread of the card's own.
//
// The file:
//   {"version": "16.1.0" | "15.3.1" | "unknown" (no API information object),
//    "iterator": false (the driver cannot list its cards),
//    "cards": [{
//      "name", "model" (either may be left out: the card gives none),
//      "id": persistent id (0 or absent: none), "capture": bool, "playback": bool,
//      "attributes": false (the card has no profile attributes), "formatDetection", "externalKeying",
//      "internalKeying", "channels" (maximum sound channels), "busy" (capture refuses to enable),
//      "audio": false (the card refuses sound input), "hasInput": false (no input side despite "capture"),
//      "refuseSwitch": true (the input, once enabled, refuses another format),
//      "rowPadding": bytes after every picture row,
//      "late": [n, ...], "drop": [n, ...] (output frame positions shown late or dropped),
//      "record": prefix of the files the output writes what it plays into: <prefix>.video (the frames
//                shown, rows without padding), <prefix>.audio (the sound, interleaved 16-bit),
//                <prefix>.blocks (one line per sound block: stream time and sound frames) and
//                <prefix>.frames (one line per frame in <prefix>.video: the frame time it was shown at,
//                in frames since playback began, so a dropped frame leaves its gap),
//      "reference": bool (reference input locked; absent: the card cannot tell), "referenceMode": its mode
//                code, "temperature": degrees (any of the three gives the card a status),
//      "recordEvery": n (only every nth frame shown goes into <prefix>.video; a 1080-line recording
//                of every frame grows by 100 MB a second),
//      "modes": ["Hi50", ...] or [{"code", "name", "width", "height", "timeScale", "frameDuration",
//                                  "field": "uppr" | "lowr" | "prog", "pixelFormats": ["2vuy", "BGRA"]}],
//      "signal": [{"mode": code, "frames": n, "rgb": bool, "noSignal": bool, "notify": bool}, ...]}]}
// Known mode codes: "Hi50" 1080i50, "Hp25" 1080p25, "Hi59" 1080i59.94, "hp50" 720p50, "4k25" 2160p25.
// The signal plays its steps in order and stays on the last; without one, the card's first mode with
// signal forever. The output plays on a clock of its own at the enabled mode's pace. A step whose format differs from the one before (or with "notify") is reported to a
// detecting input as a format change at its first frame.
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decklink/card.h"

namespace tavonel::platform::dl {

// Null with `error` set when the file cannot be read or is not a card file.
std::shared_ptr<Driver> simulatedDriver(const nlohmann::json& file, std::string* error = nullptr);
std::shared_ptr<Driver> simulatedDriverFromFile(const std::string& path, std::string* error = nullptr);

// A known mode by its code; false when it is not known.
bool knownMode(uint32_t code, DisplayMode* out);

}  // namespace tavonel::platform::dl
