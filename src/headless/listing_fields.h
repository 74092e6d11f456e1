// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "sampling/proc_data.h"

// The raw values of `--list --format=tsv|json`: the listing's keys, the value of each key for a
// row, and how a value is written in each format. The texts of `--format=text` are the window's
// (`ui::ProcessListing`); this part holds what scripts read.
namespace headless {

enum class ListingFormat { Text, Tsv, Json };

/// A process state as the listing's raw values and the exporter's labels name it: "running",
/// "sleeping", "disk_sleep", "stopped", "tracing_stop", "zombie", "dead", "idle"; empty for
/// `Unknown`.
const char* processStateKey(platform::ProcessState state);

/// A column of the listing, named by a stable snake_case key (documented in the man page).
struct ListingKey {
  const char* name;
  /// The window's column (`sampling::ListColumn`) whose caption and text the text format writes
  /// for this key; -1 for a key that only the raw formats have.
  int windowColumn;
  /// The raw formats have it; false for `disk_io`, the window's text of both rates.
  bool raw;
};

/// Every key, in the raw formats' default order.
const std::vector<ListingKey>& listingKeys();

/// The keys (indexes into `listingKeys`) that `format` writes when no columns are chosen: the
/// window's columns in its order for text, every raw key for tsv and json.
std::vector<std::size_t> defaultColumns(ListingFormat format);

/// The keys of a `--columns` list ("pid,name,…", in that order); `std::nullopt` with `error`
/// set when the list is empty, holds an empty entry, or names a key that `format` does not have.
std::optional<std::vector<std::size_t>> parseColumnList(std::string_view list, ListingFormat format,
                                                        std::string& error);

/// What the status fields (`platform::StatusField`) and other reads the `columns` need beyond
/// the row's record: the raw formats' user id and name (`kStatusUser`), nice value and exact
/// resident set.
std::uint32_t statusFieldsOf(const std::vector<std::size_t>& columns);
/// Whether the `columns` need the whole command line (the record keeps only its arguments).
bool needsCommandLine(const std::vector<std::size_t>& columns);
/// Whether the `columns` need to know if the rating is the user's opinion.
bool needsOpinion(const std::vector<std::size_t>& columns);

/// What the listing reads of a row's process beyond its record, for the raw formats.
struct ListingFacts {
  std::optional<std::uint32_t> userId;
  std::string userName;  ///< empty when unknown
  std::optional<int> niceValue;
  /// The exact resident set; the record's (the snapshot's) figure when empty.
  std::optional<std::uint64_t> residentBytes;
  /// The command line as the system gives it, the program as it was started included.
  std::string commandLine;
  /// The rating comes from the user's opinion, not from the process database.
  bool userOpinion = false;
};

/// One raw value: a number, a truth value, a text, a list of texts, or nothing (unknown).
struct ListingValue {
  enum class Kind { Null, Integer, Real, Boolean, Text, List };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double real = 0;
  bool boolean = false;
  std::string text;
  std::vector<std::string> list;
};

/// The raw value of `listingKeys()[key]` for a row; `clock` dates the start (local time).
ListingValue rawValue(std::size_t key, const sampling::ProcessRecord& record,
                      const ListingFacts& facts, platform::Clock& clock);

/// A file time (UTC, 100 ns since 1601) as ISO 8601 in local time with its offset from UTC,
/// "2027-01-04T18:58:29+01:00"; empty when 0 or when the clock cannot convert it.
std::string isoTime(platform::Clock& clock, std::uint64_t fileTime);

/// The priority class of a base priority: "idle" (4), "below_normal" (6), "normal" (8),
/// "above_normal" (10), "high" (13), "realtime" (24); "normal" for anything else.
const char* priorityClassName(std::int32_t priorityBase);

/// A figure as JSON and TSV write it: an integer in decimal, a real number in its shortest exact
/// form ("0.25", "1e-05"), never in the locale's notation.
std::string numberText(const ListingValue& value);

/// A value in a TSV cell: texts with "\" as "\\", a tab as "\t", a line feed as "\n", a carriage
/// return as "\r"; a list joined by ","; true and false; nothing for an unknown value.
std::string tsvCell(const ListingValue& value);
/// A value in JSON: a string (`base::jsonString`), a number, true or false, an array of
/// strings, or null.
std::string jsonValue(const ListingValue& value);

/// A TSV text cell: see `tsvCell`.
std::string tsvEscaped(std::string_view text);

}  // namespace headless
