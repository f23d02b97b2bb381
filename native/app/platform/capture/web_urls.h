#pragma once
// Web page inputs: completing a typed address, recognising video-site addresses and their video id,
// the embed player address an input loads, and the default name of a new web page input.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::platform {

// Host (lower case, no port or user), path and query of an http/https address; all empty otherwise.
void splitUrl(const std::string& url, std::string& host, std::string& path, std::string& query);
std::string normalizeWebUrl(const std::string& typed);
std::string normalizeYouTubeUrl(const std::string& url);
std::string youTubeEmbedUrl(const nlohmann::json& settings);
std::string webSiteLabel(const std::string& url);
bool isVideoId(const std::string& id);

}  // namespace tavonel::platform
