#pragma once
// The one masker of secrets: every log line, ffmpeg error line and logged argument list passes
// through it before it is written anywhere. It replaces with "***":
//   - the user information of URLs              rtmp://user:pw@host/app  -> rtmp://***@host/app
//   - the stream-key path of rtmp(s) URLs        rtmp://host/live2/KEY    -> rtmp://host/live2/***
//   - values of secret names in every form       passphrase=x, -password x, "streamKey":"x"
// A name is secret when, lower-cased, it ends in passphrase, password, key, token or streamid.
// No dependencies beyond the standard library: library tv_mask, which every program links.
#include <string>
#include <string_view>

namespace protocol {

std::string mask_secrets(std::string_view text);

// True when a parameter, option or member of this name holds a secret.
bool is_secret_name(std::string_view name);

}  // namespace protocol
