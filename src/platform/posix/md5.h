// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix {

/// The MD5 message digest (RFC 1321), for comparing files with the checksums that packages
/// install (dpkg's md5sums). Not for anything that needs a secure hash: it only tells a changed
/// file from the packaged one. Feed bytes in pieces with `update`, then take `hexDigest` once.
class Md5 {
 public:
  Md5();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  /// The digest as 32 lower-case hexadecimal digits; ends the hashing (call it once).
  std::string hexDigest();

 private:
  void block(const std::uint8_t* data);

  std::array<std::uint32_t, 4> state_;
  std::uint64_t length_ = 0;  // bytes fed so far
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
};

}  // namespace platform::posix
