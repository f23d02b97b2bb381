#pragma once
// What the program asks of a mixer channel's kind (the "kind" of an entry of the session's mixer
// "channels"), answered by one row per kind instead of by comparing the kind's text wherever a question
// comes up. The kind's text itself (in project files, engine commands, the web remote) is untouched.
//
//   ChannelKindRow              the answers for one kind text; the neutral row (kind null) answers for
//                               any other text, and states nothing
//   channelKindOf (text)        the row of a kind text, the neutral row for any other (never throws)
//   channelKindOf (channel)     the row of a channel entry's "kind" (not an object, or not a text: neutral)
//   channelKindRows             every row, the neutral one last
//   channelName (channel)       what the mixer pages call a sound device's channel
//   mixerChannels (setup)       the session document's channel entries
//   kInputChannel ...           the kind texts
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

inline constexpr const char* kInputChannel = "input";          // an input's own channel
inline constexpr const char* kDeviceChannel = "device";        // a microphone or line input
inline constexpr const char* kDesktopChannel = "desktop";      // what the computer plays
inline constexpr const char* kExclusiveChannel = "exclusive";  // a device pair the engine opens itself

struct ChannelKindRow {
  const char* kind = nullptr;  // the kind text; null: the neutral row

  bool followsInput = false;  // an input's own channel, found by its "inputUid"
  // A sound device of its own: a strip of the mixer board and its pages, a channel of Program's mix
  // under "ch:" and its id, a source for live captions.
  bool soundDevice = false;
  bool sharedCapture = false;  // read through the program's shared sound capture (else opened alone)
  bool namesDevice = false;    // its "device" names the device (else it is stored empty)
  bool keepsPair = false;      // its "pair" is the device's channel pair
  // The name it shows when it has none of its own; null: its device's name.
  const char* fixedName = nullptr;
  // What the mixer pages call the kind.
  const char* caption = nullptr;
  // A second channel of its kind with the same device (and pair) is refused: the refusal names the
  // name given, else the device (false: the device alone).
  bool refusalNamesGivenName = false;
};

const ChannelKindRow& channelKindOf(std::string_view kind);
const ChannelKindRow& channelKindOf(const nlohmann::json& channel);
// A text is a kind, not a channel (a JSON value could be made of either).
inline const ChannelKindRow& channelKindOf(const std::string& kind) { return channelKindOf(std::string_view(kind)); }
inline const ChannelKindRow& channelKindOf(const char* kind) { return channelKindOf(std::string_view(kind)); }
const std::vector<ChannelKindRow>& channelKindRows();

// The channel's "name", else its kind's fixed name, else its "device", else "Audio".
std::string channelName(const nlohmann::json& channel);

// The session document's mixer "channels" (an empty array where the document has none).
const nlohmann::json& mixerChannels(const nlohmann::json& setup);

}  // namespace tavonel
