#pragma once
// The destination editor's "Test connection": can a TCP connection to the server's host and port be
// opened? Nothing is sent and the stream key is not tried. Blocks for the name lookup and up to one
// time-out per resolved address, so it runs on a probe thread, never on the interface thread.
#include <string>

namespace tavonel::streaming {

// A sentence for the operator; `reached` is true only when a connection was opened.
std::string testDestination(const std::string& address, int timeoutMs, bool& reached);

}  // namespace tavonel::streaming
