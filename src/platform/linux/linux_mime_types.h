// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace platform::linuxos {

/// What the shared MIME database tells of a type: its icon name (its own, else its generic one)
/// and its comment (in the language of the locale).
struct MimeTypeFacts {
  std::string icon;
  std::string comment;
  /// The database's default type (application/octet-stream): no pattern claimed the name.
  bool isDefault = false;
};

/// The shared MIME database as the file information reads it: types by a file name's extension
/// and by their names. Kept apart from the file information so that a face without a desktop
/// (the headless exporter) builds without the library that reads it.
///
/// Thread: every member may be called from any thread at once.
class MimeTypes {
 public:
  virtual ~MimeTypes() = default;
  /// The type that the name alone suggests (nothing is read from disk); the default type when
  /// no pattern matches; nothing when the database has no types at all.
  virtual std::optional<MimeTypeFacts> byFileName(const std::string& fileName) const = 0;
  /// The type of that name (such as "inode/directory"); nothing when the database has none.
  virtual std::optional<MimeTypeFacts> byName(const std::string& typeName) const = 0;
};

}  // namespace platform::linuxos
