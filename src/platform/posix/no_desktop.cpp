// SPDX-License-Identifier: MIT
#include "platform/posix/no_desktop.h"

namespace platform::posix {

namespace {

// Answers desktop requests with a failure that carries this one shared text, either as the return
// value or through the callback.
constexpr const char* kNoDesktop = "this program runs without a desktop";

}  // namespace

// The callback runs on the caller's stack, so a caller must not hold a lock that its callback also
// takes.
void NoDesktop::restart(DesktopCallback done) { done(DesktopResult::failure(kNoDesktop)); }

void NoDesktop::shutDown(DesktopCallback done) { done(DesktopResult::failure(kNoDesktop)); }

DesktopResult NoDesktop::open(const std::string&) { return DesktopResult::failure(kNoDesktop); }

void NoDesktop::showProperties(const std::string&, DesktopCallback done) {
  done(DesktopResult::failure(kNoDesktop));
}

DesktopResult NoDesktop::startProgram(const std::string&, const std::vector<std::string>&,
                                      const std::string&) {
  return DesktopResult::failure(kNoDesktop);
}

DesktopResult NoDesktop::becomeSystemMonitor(const std::string&, bool) {
  return DesktopResult::failure(kNoDesktop);
}

// Refuses through its own outcome type, which pairs LibraryMissing with the same text.
AboutResult NoDesktop::showAbout(const std::string&, void*, const std::string&) {
  return {AboutOutcome::LibraryMissing, kNoDesktop};
}

}  // namespace platform::posix
