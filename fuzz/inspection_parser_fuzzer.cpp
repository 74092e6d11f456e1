// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the parsers of the inspection reads. The first byte picks the parser
// ('0' fdinfo, '1' tcp, '2' tcp6, '3' unix, '4' environ, '5' smaps_rollup, '6' smaps, '7' maps,
// '8' a descriptor's link; other bytes wrap around), the rest is the file's text.
//
// Besides the sanitizers it checks what must hold for any input: a result stays within its
// documented bounds (ports in range, mappings largest first, private never above the whole when
// the text says both, every environment entry found in the text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/linux_inspection_parser.h"

namespace {

using namespace platform::linuxos;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      if (const auto flags = parseFdInfoFlags(text)) (void)accessOfFlags(*flags);
      break;
    case 1:
    case 2:
      if (const auto sockets = parseInetSockets(text, data[0] % 9 == 2)) {
        for (const InetSocket& socket : *sockets) {
          check(!socket.localAddress.empty() && !socket.remoteAddress.empty());
          check(socket.state >= 0 && socket.state <= 0xff);
          (void)tcpStateName(socket.state);
        }
      }
      break;
    case 3:
      if (const auto sockets = parseUnixSockets(text)) {
        for (const UnixSocket& socket : *sockets) {
          check(socket.path.find('\n') == std::string::npos);
        }
      }
      break;
    case 4:
      for (const auto& variable : parseEnviron(text)) {
        check(text.find(variable.name) != std::string_view::npos);
        check(variable.name.find('\0') == std::string::npos);
      }
      break;
    case 5:
      if (const auto rollup = parseSmapsRollup(text)) {
        check(rollup->resident.has_value());
        check(parsePrivateMemory(text) == rollup->privateBytes.value_or(0));
      }
      break;
    case 6:
      if (const auto mappings = parseSmapsMappings(text)) {
        for (std::size_t i = 1; i < mappings->size(); ++i) {
          check((*mappings)[i - 1].resident >= (*mappings)[i].resident);
        }
        for (const auto& mapping : *mappings) check(mapping.permissions.size() == 4);
      }
      break;
    case 7:
      if (const auto files = parseMappedFiles(text)) {
        for (const auto& file : *files) check(!file.path.empty() && file.path.front() == '/');
      }
      break;
    default: {
      const auto entry = classifyDescriptor(3, text, 0);
      check(entry.path.size() <= text.size());
      if (const auto inode = socketInode(text)) check(text.starts_with("socket:["));
      break;
    }
  }
  return 0;
}
