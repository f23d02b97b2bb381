/*
 * Answers questions about mixer channels from one table, built on the first call and kept for the
 * life of the program, so row references stay valid. Both lookups end at the last row when nothing
 * matches, and channelName draws on them for a fallback name.
 */
#include "app/session/channel_kinds.h"

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel {

const std::vector<ChannelKindRow>& channelKindRows() {
  static const std::vector<ChannelKindRow> rows = [] {
    // Five rows, four filled in. A new kind must go before the last one, because the lookups take
    // back() as the neutral row.
    std::vector<ChannelKindRow> r(5);
    r[0].kind = kInputChannel;
    r[0].followsInput = true;

    r[1].kind = kDeviceChannel;
    r[1].soundDevice = r[1].sharedCapture = r[1].namesDevice = true;
    r[1].caption = "Microphone / line";

    r[2].kind = kDesktopChannel;
    r[2].soundDevice = r[2].sharedCapture = true;
    r[2].fixedName = "Desktop Audio";
    r[2].caption = "Desktop audio";

    r[3].kind = kExclusiveChannel;
    r[3].soundDevice = r[3].namesDevice = r[3].keepsPair = true;
    r[3].caption = "Exclusive input";
    r[3].refusalNamesGivenName = true;
    return r;  // r[4]: the neutral row
  }();
  return rows;
}

const ChannelKindRow& channelKindOf(std::string_view kind) {
  const std::vector<ChannelKindRow>& rows = channelKindRows();
  // The neutral row's null kind is skipped, as comparing a text with a null pointer is undefined.
  for (const ChannelKindRow& row : rows)
    if (row.kind && kind == row.kind) return row;
  return rows.back();
}

const ChannelKindRow& channelKindOf(const nlohmann::json& channel) {
  if (!channel.is_object()) return channelKindRows().back();
  const auto kind = channel.find("kind");
  if (kind == channel.end() || !kind->is_string()) return channelKindRows().back();
  return channelKindOf(kind->get_ref<const std::string&>());
}

std::string channelName(const nlohmann::json& channel) {
  std::string name = jsonStr(channel, "name");
  if (!name.empty()) return name;
  if (const char* fixed = channelKindOf(channel).fixedName) return fixed;
  name = jsonStr(channel, "device");
  return name.empty() ? "Audio" : name;
}

const nlohmann::json& mixerChannels(const nlohmann::json& setup) {
  static const nlohmann::json none = nlohmann::json::array();
  if (!setup.is_object()) return none;
  const auto m = setup.find("mixer");
  if (m == setup.end() || !m->is_object()) return none;
  const auto c = m->find("channels");
  // Both branches are const lvalues of one type, so this refers into the document without a copy;
  // the reference lasts only as long as that array does.
  return c != m->end() && c->is_array() ? *c : none;
}

}  // namespace tavonel
