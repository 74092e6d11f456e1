// SPDX-License-Identifier: MIT
// The child that the inspection tests look into: it holds the file named by its first argument
// open for writing, listens on a TCP port of the loopback address and holds a connection to it
// (both ends), holds a connected pair of local sockets, runs two threads named "tm-reader" and
// "tm-writer", then writes its listening port to the file named by its second argument and
// waits to be killed. Its environment is the test's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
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
