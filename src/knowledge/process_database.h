// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "knowledge/name_lists.h"
#include "platform/file_system.h"
#include "platform/path_syntax.h"
#include "platform/registry.h"

// The process database and the risk rating of an executable.
//
// The database is a list of lines "name=value". A name that contains a path delimiter of the
// platform's syntax is a path-suffix entry (it rates every path that ends with it); any other
// name is a file-name entry (it rates every path with that file name). Names compare with the
// ASCII letters folded. Of all lines that match a path, the one nearest the end of the file wins.
// Lines that are not entries (headings, blank lines, values that are not integers) are skipped
// when the index is built.
//
// Ratings: 0 trustworthy to 100 dangerous, -1 not rated; the database may hold other integers
// and they pass through unchanged.
namespace knowledge {

/// A text that should be a decimal integer and is not (or does not fit 32 bits), such as the
/// opinion part of a stored comment.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A decimal integer with an optional "+" or "-" and nothing else (no blanks); it must fit a
/// signed 32-bit number. Throws `ConversionError` otherwise.
std::int32_t parseInteger(std::string_view text);

/// The file of the process database in the tool's folder (`toolDir` ends with a delimiter).
std::string processDatabasePath(const std::string& toolDir, const platform::PathSyntax& syntax);

/// Reads `toolDir` + "data" + delimiter + "process.dat", inflates it and puts its lines, in
/// order, into `lists.processDatabase` (replacing its content). Lines end at CR LF, a lone CR or
/// a lone LF; the last line needs no end. Zero bytes at the end of the text are ignored; a line
/// that holds a zero byte elsewhere is damaged and left out, the lines after it are kept.
///
/// Failure: throws `platform::FileError` when the file is missing or cannot be read and
/// `DataFileError` when it does not inflate (no zlib stream, corrupt, or cut short); both
/// messages name the file. `lists.processDatabase` is then left empty, so every rating comes
/// from the user's opinion or is -1. The caller (the main window's creation) shows the message
/// and goes on.
///
/// Thread: the user-interface thread, once, before any worker starts.
void loadProcessDatabase(SharedNameLists& lists, platform::FileSystem& files,
                         const std::string& toolDir, const platform::PathSyntax& syntax);

/// The database lines indexed for lookup, with exactly the results of walking the entries from
/// the last to the first and taking the first that matches.
///
/// Only lines of the form name "=" integer are entries. Any other line (a heading, a blank
/// line, a value that is not a 32-bit integer, such as "worker=") is skipped here, when the
/// database is taken in: it rates nothing, and no lookup can fail on it.
///
/// Build it once from `SharedNameLists::processDatabase` after `loadProcessDatabase` (whether
/// that succeeded or not; a default-constructed index holds nothing). It keeps no reference to
/// the lines.
///
/// Thread: read-only after construction, so any number of threads may look up without a lock.
class ProcessDatabaseIndex {
 public:
  ProcessDatabaseIndex() = default;
  ProcessDatabaseIndex(const std::vector<std::string>& lines, const platform::PathSyntax& syntax);

  /// The value of the last entry that matches `exePath` ("=" in it read as ">"), -1 when none
  /// matches. Never throws.
  std::int32_t lookup(std::string_view exePath) const;

  /// The path syntax the entries were classified with; lookups use the same.
  const platform::PathSyntax& syntax() const { return syntax_; }

 private:
  struct SuffixEntry {
    std::string name;  ///< lower case, ends with the bucket's file name
    std::size_t line = 0;
    std::int32_t value = 0;
  };
  // All entries that can match a path with one file-name part: the last file-name entry of that
  // name and the path-suffix entries whose final part is that name, latest line first.
  struct Bucket {
    bool hasFileEntry = false;
    std::size_t fileLine = 0;
    std::int32_t fileValue = 0;
    std::vector<SuffixEntry> suffixes;
  };

  platform::PathSyntax syntax_;
  std::unordered_map<std::string, Bucket> buckets_;
};

/// The registry key (current user) of the users' comments, one value per executable path.
std::string commentKeyPath();

/// The name of the comment value of an executable, made from the bytes of its path (the writer
/// and every reader use this one rule): the path with leading and trailing blanks and control
/// characters removed, its well-formed UTF-8 as it is (so names stored before stay valid), and
/// each byte that is no part of a well-formed character (a Linux path may hold any bytes) as
/// the private-use character U+10FF00 plus the byte (U+10FF80 to U+10FFFF). The name is thus
/// always UTF-8, and survives any conversion to and from UTF-16 text unchanged.
std::string commentValueName(std::string_view exePath);

/// The path bytes a comment value name stands for: `commentValueName` backwards, each of the
/// characters U+10FF80 to U+10FFFF as its byte (no real path holds these, the last characters
/// of a private-use plane).
std::string pathOfCommentValueName(std::string_view valueName);

/// The rating an opinion index gives: 0 → 50, 1 → 0, 2 → 100, 3 → -1; `std::nullopt` for any
/// other index (the database rating stays).
std::optional<std::int32_t> opinionRating(std::int32_t opinionIndex);

/// The risk rating of an executable: the database rating (`index.lookup`), overridden by the
/// user's opinion when the comment value of `exePath` holds one ("index|comment").
///
/// Failure: throws `ConversionError` when the stored opinion part is not an integer, and
/// `platform::RegistryError` when the comment value is not a string (or the store fails a read).
/// When the comment key is missing or cannot be opened (it is never created here), or the value
/// is missing, empty or has no "|", the database rating stands. The caller keeps its -1 ("not
/// rated") on a throw, and its row.
///
/// Thread: any; it keeps no state, and opens and closes the comment key on every call.
std::int32_t getProcessRating(const ProcessDatabaseIndex& index, platform::Registry& registry,
                              std::string_view exePath);

}  // namespace knowledge
