#include "app/net/server/http_util.h"

#include <nlohmann/json.hpp>

namespace tavonel::web {

Response jsonResponse(int status, const nlohmann::json& value) {
  // nlohmann objects are ordered maps, so keys come out sorted.
  return makeResponse(status, "application/json", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response withCors(Response response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back({"Access-Control-Allow-Headers", "content-type"});
  response.headers.push_back({"Access-Control-Allow-Methods", "GET, POST, OPTIONS"});
  response.headers.push_back({"Access-Control-Allow-Private-Network", "true"});
  return response;
}

std::string stripQuery(const std::string& target) { return target.substr(0, target.find('?')); }

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    std::string piece = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (!piece.empty()) out.push_back(piece);
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return out;
}

std::string queryParam(const std::string& target, const std::string& name) {
  size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::string query = target.substr(q + 1);
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string piece = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = piece.find('=');
    if (piece.substr(0, eq) == name) return eq == std::string::npos ? std::string() : piece.substr(eq + 1);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return {};
}

}  // namespace tavonel::web
