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
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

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

// True once something listens on `port` of this machine: a TCP socket in the listening state, or any
// bound UDP socket (SRT is UDP). Read from the kernel's tables, so asking takes nothing from the
// listener: a connection made to find out would be the one connection a one-shot listener accepts.
inline bool listeningOn(int type, int port) {
  char want[8];
  std::snprintf(want, sizeof want, ":%04X ", port);
  const bool udp = type == SOCK_DGRAM;
  // A plain array: the lists of a conditional would not outlive the loop's first step.
  const char* const tables[] = {udp ? "/proc/net/udp" : "/proc/net/tcp", udp ? "/proc/net/udp6" : "/proc/net/tcp6"};
  for (const char* table : tables) {
    std::ifstream f(table);
    std::string line;
    std::getline(f, line);  // the heading
    while (std::getline(f, line)) {
      // "  sl  local_address rem_address   st ...": the local address is the second field.
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      if (!(fields >> slot >> local >> remote >> state)) continue;
      if ((local + " ").find(want) == std::string::npos) continue;
      if (udp || state == "0A") return true;
    }
  }
  return false;
}

}  // namespace systest
