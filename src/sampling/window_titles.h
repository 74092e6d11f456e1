// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/window_source.h"

namespace sampling {

/// One entry of the window-title list: the display name of every row of one executable.
struct WindowTitle {
  std::string exeName;  ///< the key, ASCII letters compared without case
  std::string caption;  ///< what rows of this executable show as their name
  std::uint32_t processId =
      0;  ///< the first process seen under this name; its windows set `Caption`
};

/// The window-title list: per executable file name, the text its rows show as their name, and per
/// process the title of its own window. One for the whole program; entries are only appended,
/// never removed or re-keyed.
///
/// Thread: `Lookup` runs on the refresh worker, `titleTick` on the user-interface thread; each
/// holds the list's lock for its whole run.
class WindowTitleList {
 public:
  /// The display name of a row: "System Idle Process" for process 0; else the title of the
  /// process's own window (the last one a tick saw, kept after the window closed); else the
  /// caption of the first entry of `exeName`; else `description` (or `exeName` when that is
  /// empty). An executable without an entry gets one for `processId` (with that caption), so
  /// that its processes without a window of their own show its first process's title.
  ///
  /// A process's own title belongs to the executable it was first looked up under: when its id
  /// comes back under another executable (the id was reused), the title is dropped.
  std::string lookup(std::string_view exeName, std::uint32_t processId,
                     std::string_view description);

  /// Takes the titles of `windows` (in enumeration order): for every visible window with a
  /// non-empty title, each entry whose `processId` is the window's process gets the title as
  /// its caption, and so does the process itself. Windows whose process is not known (0) name
  /// nothing.
  void titleTick(const std::vector<platform::TopLevelWindow>& windows);

  /// A copy of the entries, in list order.
  std::vector<WindowTitle> entries() const;

 private:
  mutable std::mutex lock_;
  std::vector<WindowTitle> entries_;
  /// Indexes into `entries_`, so that a pass over many rows and a tick over many windows cost
  /// the same however many executables have been seen: by ASCII-folded name (first entry), and
  /// by process id.
  std::unordered_map<std::string, std::size_t> byName_;
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> byProcess_;

  /// A process's own window title, and the folded executable name it was first looked up under
  /// (empty until then).
  struct OwnTitle {
    std::string title;
    std::string exeKey;
  };
  std::unordered_map<std::uint32_t, OwnTitle> ownTitles_;
};

}  // namespace sampling
