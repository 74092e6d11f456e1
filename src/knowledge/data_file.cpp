// SPDX-License-Identifier: MIT
#include "knowledge/data_file.h"

#include <array>
#include <limits>

#include <zlib.h>

namespace knowledge {

namespace {

constexpr std::size_t kPrefixSize = 2;
// A zlib header (2), the shortest deflate block (2: an empty final block) and the Adler-32 (4).
constexpr std::size_t kShortestStream = 8;

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kMebibyte = std::size_t{1} << 20;
  if (bytes != 0 && bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string inflateDataBytes(std::string_view fileBytes, std::size_t maxPayload) {
  if (fileBytes.size() < kPrefixSize + kShortestStream) {
    throw DataFileError("the file holds " + std::to_string(fileBytes.size()) +
                        " bytes, too few for a compressed data file");
  }
  const std::string_view stream = fileBytes.substr(kPrefixSize);
  // zlib counts its input in 32 bits; no data file comes near that.
  if (stream.size() > std::numeric_limits<uInt>::max()) {
    throw DataFileError("the file is larger than a compressed data file can be");
  }

  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw DataFileError("zlib could not be initialised");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());

  std::string out;
  std::array<char, 16384> chunk{};
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - z.avail_out;
    // Checked before the bytes are kept, so that memory never holds more than the bound.
    if (produced > maxPayload - out.size()) {
      inflateEnd(&z);
      throw DataFileError("the data unpacks to more than " + sizeText(maxPayload) +
                          " (the most a data file may hold)");
    }
    out.append(chunk.data(), produced);
    // Input exhausted before the stream's end: a truncated file, refused whole rather than
    // passed on as a silently shortened payload.
    if (status == Z_BUF_ERROR && z.avail_in == 0) {
      inflateEnd(&z);
      throw DataFileError("the data ends before its compressed stream does (truncated file)");
    }
  }
  const char* message = z.msg;
  inflateEnd(&z);
  if (status == Z_STREAM_END) return out;
  throw DataFileError(std::string("the data is not a valid zlib stream") +
                      (message ? std::string(": ") + message : std::string()));
}

std::string inflateDataFile(platform::FileSystem& files, const std::string& path) {
  const std::string bytes = files.readFile(path, kMaxDataFilePayload);
  try {
    return inflateDataBytes(bytes);
  } catch (const DataFileError& error) {
    throw DataFileError("\"" + path + "\": " + error.what());
  }
}

}  // namespace knowledge
