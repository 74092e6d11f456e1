// SPDX-License-Identifier: MIT
#include "platform/posix/sway_window_source.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/posix/local_socket.h"
#include "platform/posix/window_title_text.h"

namespace platform::posix {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kGetTree = 4;
constexpr std::size_t kHeaderBytes = sizeof kMagic + 8;

std::string header(std::uint32_t length, std::uint32_t type) {
  std::string bytes(kMagic, sizeof kMagic);
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
  return bytes;
}

}  // namespace

SwayWindowSource::SwayWindowSource(std::string socketPath, std::chrono::milliseconds timeout,
                                   std::chrono::milliseconds retryInterval)
    : socketPath_(std::move(socketPath)), timeout_(timeout), retryInterval_(retryInterval) {}

std::vector<TopLevelWindow> SwayWindowSource::topLevelWindows() {
  const auto now = std::chrono::steady_clock::now();
  if (lastFailure_ && now - *lastFailure_ < retryInterval_) return {};
  std::optional<std::vector<TopLevelWindow>> found = views();
  if (!found) {
    lastFailure_ = now;
    return {};
  }
  lastFailure_.reset();
  return std::move(*found);
}

std::optional<std::vector<TopLevelWindow>> SwayWindowSource::views() {
  std::optional<LocalSocket> socket = LocalSocket::connect(socketPath_, timeout_);
  if (!socket || !socket->send(header(0, kGetTree))) return std::nullopt;
  const std::optional<std::string> head = socket->receive(kHeaderBytes);
  if (!head || std::memcmp(head->data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  std::memcpy(&length, head->data() + sizeof kMagic, sizeof length);
  std::memcpy(&type, head->data() + sizeof kMagic + sizeof length, sizeof type);
  if (type != kGetTree || length > kMaxReplyBytes) return std::nullopt;
  const std::optional<std::string> payload = socket->receive(length);
  if (!payload) return std::nullopt;
  return parseTree(*payload);
}

std::optional<std::vector<TopLevelWindow>> SwayWindowSource::parseTree(std::string_view json) {
  // The parser is iterative and checks UTF-8; a parse error gives a discarded value.
  const nlohmann::json tree = nlohmann::json::parse(json, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
  std::vector<TopLevelWindow> windows;
  // Depth first in the tree's order with a stack of its own, so that a deep tree cannot
  // exhaust the thread's stack: children are pushed in reverse.
  std::vector<const nlohmann::json*> pending{&tree};
  while (!pending.empty()) {
    const nlohmann::json& node = *pending.back();
    pending.pop_back();
    if (!node.is_object()) continue;
    const auto pid = node.find("pid");
    if (pid != node.end() && pid->is_number_integer()) {
      const auto value = pid->get<std::int64_t>();
      TopLevelWindow window;
      window.processId = value > 0 && value <= UINT32_MAX ? static_cast<std::uint32_t>(value) : 0;
      window.visible = true;
      const auto name = node.find("name");
      if (name != node.end() && name->is_string()) {
        window.title = fitWindowTitle(name->get_ref<const std::string&>());
      }
      windows.push_back(std::move(window));
    }
    for (const char* key : {"floating_nodes", "nodes"}) {
      const auto children = node.find(key);
      if (children == node.end() || !children->is_array()) continue;
      for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
    }
  }
  return windows;
}

}  // namespace platform::posix
