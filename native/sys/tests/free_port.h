#pragma once
// A port free on 127.0.0.1 a moment ago, for tests that must put a number in settings or a command
// line. It is drawn at random below the system's ephemeral range: a port the system handed out for
// port 0 is soon handed again, to another test's listener or to any outgoing connection's local end,
// and the program under test then finds its port taken. 0 when no port could be had.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace systest {

inline bool portBindable(int type, int port) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

inline int freePort(int type = SOCK_STREAM) {
  static std::mt19937 pick(static_cast<unsigned>(::getpid()) * 2654435761u ^
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> range(20000, 32000);
  for (int tries = 0; tries < 200; ++tries) {
    const int port = range(pick);
    if (portBindable(type, port)) return port;
  }
  return 0;
}

}  // namespace systest
