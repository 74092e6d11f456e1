// SPDX-License-Identifier: MIT
#include "knowledge/data_file.h"

#include <array>

#include <zlib.h>

namespace knowledge {

std::string inflateDataBytes(std::string_view fileBytes) {
  if (fileBytes.size() <= 2) return {};
  const std::string_view stream = fileBytes.substr(2);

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
    out.append(chunk.data(), chunk.size() - z.avail_out);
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

std::string inflateDataFile(platform::SystemFacts& system, const std::string& path) {
  // Data files are a few dozen KiB; the bound keeps a device or a huge file out of memory.
  const std::string bytes = system.readFile(path, std::size_t{64} << 20);
  try {
    return inflateDataBytes(bytes);
  } catch (const DataFileError& error) {
    throw DataFileError("\"" + path + "\": " + error.what());
  }
}

}  // namespace knowledge
