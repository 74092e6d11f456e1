// SPDX-License-Identifier: MIT
#include "platform/fake/fake_integrity_source.h"

#include <algorithm>

namespace platform::fake {

// Plays back scripted integrity facts and models a content check that is paid for out of a byte
// budget. Facts and contents are kept by path, deletions by process id, and executableFacts merges
// the three. checkContent keeps its progress per path between calls, so a large file can take
// several, and a finished one repeats its result without spending budget.
void FakeIntegritySource::setFacts(const std::string& exePath, const ExecutableFacts& facts) {
  std::lock_guard lock(mutex_);
  facts_[exePath] = facts;
}

void FakeIntegritySource::setDeleted(std::uint32_t processId, bool deleted) {
  std::lock_guard lock(mutex_);
  if (deleted) {
    deleted_.insert(processId);
  } else {
    deleted_.erase(processId);
  }
}

void FakeIntegritySource::setContent(const std::string& exePath, ContentCheck result,
                                     std::uint64_t size) {
  std::lock_guard lock(mutex_);
  // Scripting a path again resets its progress, so the next check reads it from the start and
  // counts it anew.
  contents_[exePath] = Content{result, size, 0, false};
}

int FakeIntegritySource::contentReads() const {
  std::lock_guard lock(mutex_);
  return contentReads_;
}

ExecutableFacts FakeIntegritySource::executableFacts(std::uint32_t processId,
                                                     const std::string& exePath) {
  std::lock_guard lock(mutex_);
  ExecutableFacts facts;
  if (const auto it = facts_.find(exePath); it != facts_.end()) facts = it->second;
  // A size given through setFacts wins; the content's size only fills in a zero.
  if (const auto it = contents_.find(exePath); it != contents_.end() && facts.size == 0) {
    facts.size = it->second.size;
  }
  // This only ever adds the flag: setDeleted with false does not undo a deletion given in
  // setFacts.
  if (deleted_.count(processId) != 0) facts.deleted = true;
  return facts;
}

bool FakeIntegritySource::processFileDeleted(std::uint32_t processId) {
  std::lock_guard lock(mutex_);
  return deleted_.count(processId) != 0;
}

ContentCheck FakeIntegritySource::checkContent(std::uint32_t, const std::string& exePath,
                                               std::uint64_t& byteBudget) {
  std::lock_guard lock(mutex_);
  const auto it = contents_.find(exePath);
  if (it == contents_.end()) return ContentCheck::NotApplicable;
  Content& content = it->second;
  if (content.read < content.size) {
    // With size 100 and a budget of 60, the first call takes 60 and is Postponed; a second call
    // with 60 takes 40, leaves 20 and answers.
    const std::uint64_t step = std::min(byteBudget, content.size - content.read);
    byteBudget -= step;
    content.read += step;
    if (content.read < content.size) return ContentCheck::Postponed;
    content.counted = true;
    ++contentReads_;
  } else if (!content.counted) {
    content.counted = true;  // an empty file: read at once
    ++contentReads_;
  }
  return content.result;
}

}  // namespace platform::fake
