// A second process for the protected-string tests: "protect <text>" or "unprotect <text>" prints the
// result on one line, so a test can see what another process of the same (or another) user reads.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell/secret.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string out;
  if (std::strcmp(argv[1], "protect") == 0) out = tavonel::protectSecret(argv[2]);
  else if (std::strcmp(argv[1], "unprotect") == 0) out = tavonel::unprotectSecret(argv[2]);
  else return 2;
  std::printf("%s\n", out.c_str());
  return 0;
}
