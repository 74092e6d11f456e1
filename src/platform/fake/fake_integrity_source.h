// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/integrity_source.h"

namespace platform::fake {

/// Scripted integrity facts. A path that is not scripted has the default facts (nothing
/// inspected); a content check of a path that is not scripted is `NotApplicable`. Thread-safe.
class FakeIntegritySource final : public IntegritySource {
 public:
  void setFacts(const std::string& exePath, const ExecutableFacts& facts);
  /// The process's running file counts as deleted from now on (or no longer).
  void setDeleted(std::uint32_t processId, bool deleted);
  /// The content check of `exePath` answers `result` once `size` bytes of budget are there.
  void setContent(const std::string& exePath, ContentCheck result, std::uint64_t size);
  /// How many files were read to their end (answers known from before are not counted).
  /// How many content checks read a file (answers known from before are not counted).
  int contentReads() const;

  ExecutableFacts executableFacts(std::uint32_t processId, const std::string& exePath) override;
  bool processFileDeleted(std::uint32_t processId) override;
  ContentCheck checkContent(std::uint32_t processId, const std::string& exePath,
                            std::uint64_t& byteBudget) override;

 private:
  struct Content {
    ContentCheck result = ContentCheck::NotApplicable;
    std::uint64_t size = 0;
    std::uint64_t read = 0;  // bytes read so far
    bool counted = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, ExecutableFacts> facts_;
  std::set<std::uint32_t> deleted_;
  std::map<std::string, Content> contents_;
  int contentReads_ = 0;
};

}  // namespace platform::fake
