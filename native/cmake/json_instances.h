#pragma once
// The json code nearly every file uses (the value type's own members, writing text, reading it from a
// string or a stream) is compiled once, in json_instances.cpp, instead of again in every unit that
// includes json through a shared precompiled header: a test file's unit compiles about an eighth
// faster, a small one twice as fast. Every target built with those headers links tv_json.
#include <istream>
#include <nlohmann/json.hpp>
#include <string>

#define TAVONEL_JSON_INSTANCES(kind)                                                                          \
  kind template class nlohmann::basic_json<>;                                                                  \
  kind template class nlohmann::detail::serializer<nlohmann::json>;                                            \
  kind template class nlohmann::detail::lexer<nlohmann::json,                                                  \
                                              nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>; \
  kind template class nlohmann::detail::parser<nlohmann::json,                                                 \
                                               nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>; \
  kind template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;  \
  kind template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>; \
  kind template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::input_stream_adapter>;           \
  kind template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::input_stream_adapter>;

TAVONEL_JSON_INSTANCES(extern)
