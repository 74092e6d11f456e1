// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace knowledge {

/// A compressed data file whose content is not a zlib stream, is cut short, is too short to
/// hold one, or unpacks to more than `kMaxDataFilePayload` bytes.
class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The most bytes a data file may unpack to, and the most a data file may hold. The shipped
/// files unpack to a few dozen KiB; the bound keeps a small hostile file (a "zlib bomb") from
/// exhausting memory.
inline constexpr std::size_t kMaxDataFilePayload = std::size_t{64} << 20;

/// Inflates the payload of a compressed data file: two prefix bytes that are never read, then
/// one zlib stream. Inflating stops at the stream's end; bytes after it are ignored. Throws
/// `DataFileError` when the file is too short to hold the prefix and a stream (an empty file
/// included), when the bytes after the prefix are not a zlib stream, are corrupt or end before
/// the stream does, or when the payload would exceed `maxPayload` bytes.
std::string inflateDataBytes(std::string_view fileBytes,
                             std::size_t maxPayload = kMaxDataFilePayload);

/// Reads and inflates a compressed data file. Throws `platform::FileError` when the file cannot
/// be read (or is no regular file, or is larger than `kMaxDataFilePayload`) and `DataFileError`
/// as `inflateDataBytes` does; both messages name the file.
std::string inflateDataFile(platform::FileSystem& files, const std::string& path);

}  // namespace knowledge
