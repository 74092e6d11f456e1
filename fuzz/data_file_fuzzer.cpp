// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the inflater of the compressed data files, three ways: as a whole
// file; as the deflate data of a file whose zlib header and checksum are made right around it,
// so that mutations reach the decoder instead of failing the checksum; and as the payload of a
// file compressed here, which must come back unchanged.
//
// Besides the sanitizers it checks the documented behaviour: bytes after the stream change
// nothing, a stream cut short by even one byte is an error, never a shorter payload, and so is a
// payload longer than the bound asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

#include "knowledge/data_file.h"

namespace {

// Deflate cannot expand data more than 1032 times: a decoder still producing past that bound
// is broken, and the reference stops there.
constexpr std::size_t kMaxExpansion = 1032;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::optional<std::string> inflate(std::string_view fileBytes,
                                   std::size_t maxPayload = knowledge::kMaxDataFilePayload) {
  try {
    return knowledge::inflateDataBytes(fileBytes, maxPayload);
  } catch (const knowledge::DataFileError&) {
    return std::nullopt;
  }
}

struct Decoded {
  std::string out;
  std::size_t consumed = 0;
};

// Decodes `stream` in one go: raw deflate data (`windowBits` -15) or a zlib stream (15). Nullopt
// when it is invalid, cut short or inflates beyond what deflate can.
std::optional<Decoded> decode(std::string_view stream, int windowBits) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  const std::size_t cap = kMaxExpansion * stream.size() + 1024;
  Decoded decoded;
  decoded.out.resize(std::min<std::size_t>(cap, std::max<std::size_t>(4 * stream.size(), 1024)));
  int status = Z_OK;
  while (status == Z_OK) {
    if (z.total_out == decoded.out.size()) {
      if (decoded.out.size() >= cap) break;
      decoded.out.resize(std::min(cap, 2 * decoded.out.size()));
    }
    z.next_out = reinterpret_cast<Bytef*>(decoded.out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(decoded.out.size() - z.total_out);
    status = inflate(&z, Z_NO_FLUSH);
  }
  decoded.out.resize(z.total_out);
  decoded.consumed = z.total_in;
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return decoded;
}

// A file that holds `stream`: the prefix, then the stream, then `trailing`.
std::string file(std::string_view stream, std::string_view trailing = {}) {
  return "QD" + std::string(stream) + std::string(trailing);
}

void checkFile(std::string_view bytes) {
  const std::optional<std::string> out = inflate(bytes);
  // The prefix and the shortest zlib stream (header, an empty block, checksum).
  if (bytes.size() < 2 + 8) {
    check(!out);
    return;
  }
  const auto reference = decode(bytes.substr(2), 15);
  check(out.has_value() == reference.has_value());
  if (!out) return;
  check(*out == reference->out && out->size() <= kMaxExpansion * bytes.size());
  check(inflate(file(bytes.substr(2, reference->consumed), "\x78\x9c trailing")) == out);
  check(!inflate(file(bytes.substr(2, reference->consumed - 1))));
  // The bound on the payload holds to the byte: a payload of exactly the bound is kept, one byte
  // less is refused.
  check(inflate(bytes, out->size()) == out);
  if (!out->empty()) check(!inflate(bytes, out->size() - 1));
}

void checkDeflateData(std::string_view deflate) {
  const auto decoded = decode(deflate, -15);
  if (!decoded) return;
  const uLong adler =
      adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(decoded->out.data()),
              static_cast<uInt>(decoded->out.size()));
  std::string stream = "\x78\x9c" + std::string(deflate.substr(0, decoded->consumed));
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xFF);
  checkFile(file(stream));
  check(inflate(file(stream)) == decoded->out);
}

void checkPayload(std::string_view payload, int level) {
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()),
                level) != Z_OK) {
    __builtin_trap();
  }
  packed.resize(size);
  check(inflate(file(packed)) == std::string(payload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkFile(bytes);
  checkDeflateData(bytes);
  checkPayload(bytes, size == 0 ? 6 : data[0] % 10);
  return 0;
}
