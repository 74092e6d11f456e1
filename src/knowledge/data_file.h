// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/system_facts.h"

namespace knowledge {

/// A compressed data file whose content is not a zlib stream, or is cut short.
class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Inflates the payload of a compressed data file: two prefix bytes that are never read, then
/// one zlib stream. Inflating stops at the stream's end; bytes after it are ignored. A file of no
/// more than the prefix holds nothing. Throws `DataFileError` when the bytes after the prefix are
/// not a zlib stream, are corrupt, or end before the stream does.
std::string inflateDataBytes(std::string_view fileBytes);

/// Reads and inflates a compressed data file. Throws `platform::FileError` when the file cannot
/// be read and `DataFileError` when its content is not a zlib stream.
std::string inflateDataFile(platform::SystemFacts& system, const std::string& path);

}  // namespace knowledge
