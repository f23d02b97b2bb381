#pragma once
// The json code nearly every file uses (the value type's own members, writing text, reading it from a
// string, a character range or a stream) is compiled once, in json_instances.cpp, instead of again in
// every unit that includes json through a shared precompiled header: a test program's unit compiles
// about a seventh faster, a small one twice as fast. Every target built with those headers links tv_json.
#include <istream>
#include <nlohmann/json.hpp>
#include <string>

namespace tavonel_json {
using Json = nlohmann::json;
using StringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
using CharsInput = nlohmann::detail::iterator_input_adapter<const char*>;
using StreamInput = nlohmann::detail::input_stream_adapter;
}  // namespace tavonel_json

#define TAVONEL_JSON_INSTANCES(kind)                                                             \
  kind template class nlohmann::basic_json<>;                                                     \
  kind template class nlohmann::detail::serializer<tavonel_json::Json>;                           \
  kind template class nlohmann::detail::lexer<tavonel_json::Json, tavonel_json::StringInput>;     \
  kind template class nlohmann::detail::parser<tavonel_json::Json, tavonel_json::StringInput>;    \
  kind template class nlohmann::detail::lexer<tavonel_json::Json, tavonel_json::CharsInput>;      \
  kind template class nlohmann::detail::parser<tavonel_json::Json, tavonel_json::CharsInput>;     \
  kind template class nlohmann::detail::lexer<tavonel_json::Json, tavonel_json::StreamInput>;     \
  kind template class nlohmann::detail::parser<tavonel_json::Json, tavonel_json::StreamInput>;

TAVONEL_JSON_INSTANCES(extern)
