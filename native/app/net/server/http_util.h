#pragma once
// Small helpers for request handlers: a JSON answer, the cross-origin headers of a local signalling
// server, and taking a request target apart. No state; callable from any thread. Nothing here
// decodes percent escapes or folds case.
//
//   jsonResponse (status, value)  "application/json", compact, keys sorted, UTF-8 kept as bytes
//   withCors (response)           appends the four Access-Control-* headers
//   stripQuery (target)           the target before its first "?"
//   splitPath (path)              the non-empty pieces between "/"
//   queryParam (target, name)     the first piece of the query whose key is exactly name; "" otherwise
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/net/server/http_server.h"

namespace tavonel::web {

// Invalid UTF-8 inside the value is written as U+FFFD instead of failing.
Response jsonResponse(int status, const nlohmann::json& value);
Response withCors(Response response);
std::string stripQuery(const std::string& target);
std::vector<std::string> splitPath(const std::string& path);
std::string queryParam(const std::string& target, const std::string& name);

}  // namespace tavonel::web
