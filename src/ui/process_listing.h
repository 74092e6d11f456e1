// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>

#include "headless/headless_passes.h"
#include "monitor/monitor.h"
#include "ui/backend.h"

namespace ui {

class ProcessListModel;

/// The process list without a window, for scripts and checks (`--list`): the same core
/// (`monitor::Monitor`), settings and cell texts as the window's list, as the window shows it
/// after its first pass (`headless::sampleFirstPass`: the first population, then a second later
/// the window titles and one refresh pass, then the integrity verdicts), written as tab-separated
/// lines.
///
/// There is no worker: the passes run on the calling thread, whose hand-overs run at once.
/// Nothing is ended and nothing is blocked: the block list is not enforced.
///
/// Thread: the thread that created it; the environment record must be installed, and a
/// QCoreApplication must exist (no GUI application is needed).
class ProcessListing {
 public:
  explicit ProcessListing(Backend& backend);
  ~ProcessListing();
  ProcessListing(const ProcessListing&) = delete;
  ProcessListing& operator=(const ProcessListing&) = delete;

  /// The first population, then, `interval` later, one refresh pass, then the integrity check
  /// for at most `integrityBound` until every row has its verdict. Failures of a pass are written
  /// to standard error; the rows filled so far stay.
  void sample(std::chrono::milliseconds interval, std::chrono::milliseconds integrityBound);

  /// A header line of the column captions, then one line per row in list order; every column
  /// (also those the window hides), tab-separated, with the texts the list shows.
  void write(std::ostream& out) const;

  /// A cell text on one line: "\" as "\\", a tab as "\t", a line feed as "\n", a carriage return
  /// as "\r"; UTF-8.
  static std::string escaped(const QString& text);

 private:
  monitor::Monitor monitor_;
  std::unique_ptr<ProcessListModel> model_;
};

/// The whole run of `--list` on a backend: a QCoreApplication (no display is needed), the
/// environment record, the version check, the listing written to `out`, the finalisation.
/// Returns the exit code: 0, or 1 when start-up failed or `out` could not be written (the reason
/// is on standard error).
int runListing(int& argc, char** argv, Backend& backend, std::ostream& out);

}  // namespace ui
