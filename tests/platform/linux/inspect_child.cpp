// SPDX-License-Identifier: MIT
// The child that the inspection tests look into: it holds the file named by its first argument
// open for writing, listens on a TCP port of the loopback address and holds a connection to it
// (both ends), holds a connected pair of local sockets and a listening local socket whose name
// forges a line of /proc/net/unix, runs two threads named "tm-reader" and
// "tm-writer", then writes its listening port to the file named by its second argument and
// waits to be killed. Its environment is the test's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  _exit(2);
}

void namedThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int held = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (held < 0) fail("open");

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("listen");
  }
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    fail("connect");
  }
  const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (server < 0) fail("accept");
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
  // A listening local socket whose abstract name holds a line feed and, after it, a line shaped
  // like /proc/net/unix's that names the first end of the pair as a listener called "forged".
  struct stat pairEnd {};
  if (fstat(pair[0], &pairEnd) != 0) fail("fstat");
  const std::string forgery = std::string(1, '\0') + "tm-forge\n0000000000000000: 00000002 " +
                              "00000000 00010000 0001 01 " + std::to_string(pairEnd.st_ino) +
                              " forged";
  const int forger = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un forged{};
  forged.sun_family = AF_UNIX;
  if (forgery.size() > sizeof(forged.sun_path)) fail("forgery");
  std::memcpy(forged.sun_path, forgery.data(), forgery.size());
  if (forger < 0 ||
      bind(forger, reinterpret_cast<sockaddr*>(&forged),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + forgery.size())) != 0 ||
      listen(forger, 1) != 0) {
    fail("forger");
  }

  std::thread reader(namedThread, "tm-reader");
  std::thread writer(namedThread, "tm-writer");

  const std::string ready = std::string(argv[2]) + ".part";
  FILE* out = std::fopen(ready.c_str(), "w");
  if (out == nullptr) fail("ready");
  std::fprintf(out, "%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fclose(out);
  if (std::rename(ready.c_str(), argv[2]) != 0) fail("rename");
  reader.join();
  writer.join();
  return 0;
}
