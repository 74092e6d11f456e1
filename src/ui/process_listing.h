// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless/headless_passes.h"
#include "headless/listing_fields.h"
#include "monitor/monitor.h"
#include "sampling/held_file_search.h"
#include "ui/backend.h"

namespace ui {

class ProcessListModel;

/// What `--list` writes: its format, columns and rows.
struct ListingOptions {
  headless::ListingFormat format = headless::ListingFormat::Text;
  /// Indexes into `headless::listingKeys()`, in the order written; empty for the format's
  /// default columns.
  std::vector<std::size_t> columns;
  /// The `--columns` list as given, until it is checked against the format.
  std::string columnList;
  bool headers = true;  ///< the caption line (text) or the key line (tsv); JSON has none
  /// Only the rows of these process ids (`--pid`); every row when empty.
  std::vector<std::uint32_t> processIds;
  /// Only the rows whose program name matches this pattern (`--name`, see `globMatches`).
  std::optional<std::string> namePattern;

  /// Whether rows are chosen at all: then a listing without rows ends with status 1.
  bool filters() const { return !processIds.empty() || namePattern.has_value(); }
};

/// Whether `name` matches the shell pattern `pattern` as a whole: `*` any text, `?` any one
/// character, `[...]` one character of a set (ranges `a-z`, `!` or `^` first for the complement,
/// `]` first for itself), `\` before a character for that character itself. Letter case aside,
/// as the find bar compares (Unicode case folding); a `[` without its `]` is itself.
bool globMatches(const QString& pattern, const QString& name);

/// The program name that `--name` is matched against: the row's program (`programName`, the
/// script or program that an interpreter runs, else the executable's file name).
std::string listingProgramName(const sampling::ProcessRecord& record);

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

  /// The rows that `options` choose, in list order, as its format writes them: text as `write`
  /// does for the chosen columns; tsv a line of keys, then one line of raw values per row; JSON
  /// one array of objects, a row per line. Reads what the raw columns need beyond the rows'
  /// records (the whole command line, the user id, the nice value, the user's opinion) now,
  /// for the chosen rows only. Returns the number of rows written.
  std::size_t write(std::ostream& out, const ListingOptions& options);

  /// A cell text on one line: "\" as "\\", a tab as "\t", a line feed as "\n", a carriage return
  /// as "\r"; UTF-8.
  static std::string escaped(const QString& text);

 private:
  /// The rows of the list that `options` choose.
  std::vector<int> chosenRows(const ListingOptions& options);
  headless::ListingFacts factsOf(const sampling::ProcessRecord& record,
                                 const std::vector<std::size_t>& columns);

  Backend& backend_;
  monitor::Monitor monitor_;
  std::unique_ptr<ProcessListModel> model_;
};

/// The whole run of `--list` on a backend: a QCoreApplication (no display is needed), the
/// environment record, the version check, the listing written to `out`, then the shut-down in
/// reverse order.
/// Returns the exit code: 0, or 1 when start-up failed or `out` could not be written (the reason
/// is on standard error), or when `options` choose rows and none matched (as pgrep does). A pipe
/// whose reader went away (`--list | head -1`) ends the listing quietly, with 0.
int runListing(int& argc, char** argv, Backend& backend, std::ostream& out,
               const ListingOptions& options = {});

/// The matches of `--find-open` as they come, in `format`: for text and tsv one tab-separated
/// line per match (process id, program, kind as `sampling::heldFileKindKey` words, path; tabs
/// and line breaks in a name or path escaped as `ProcessListing::escaped` does), no header; for
/// JSON one array of objects (`pid`, `program`, `kind`, `path`), a match per line. `begin`
/// before the first batch, `end` after the last.
class FoundFileWriter {
 public:
  FoundFileWriter(std::ostream& out, headless::ListingFormat format);
  void begin();
  void write(const std::vector<sampling::FoundFile>& batch);
  void end();

 private:
  std::ostream& out_;
  headless::ListingFormat format_;
  std::size_t written_ = 0;
};

/// The whole run of `--find-open FRAGMENT`: every process searched for open files, mapped files
/// and modules whose path holds `fragment` (`sampling::searchHeldFiles`), the matches written to
/// `out` as they are found. The number of processes that could not be searched (another user's)
/// goes to standard error. Returns 0 when something matched, 1 when nothing did (as fuser and
/// lsof do) or `out` could not be written; a reader that went away ends it quietly with 0.
int runFindOpen(Backend& backend, std::ostream& out, const std::string& fragment,
                headless::ListingFormat format);

}  // namespace ui
