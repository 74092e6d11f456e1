// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Web addresses that the tool keeps enciphered: each byte of the address combined by exclusive or
// with a key of eight bytes used in turn, written as pairs of hexadecimal digits. It keeps the
// address out of plain sight in the executable and the settings; it is no protection.
namespace ui {

using AddressKey = std::array<std::uint8_t, 8>;

/// An enciphered address together with its key: the form in which the setting holds it.
struct EncipheredAddress {
  AddressKey key{};
  std::string text;  ///< pairs of hexadecimal digits
};

/// Deciphers `enciphered`, pair by pair from the first: each pair read as a hexadecimal number
/// (digits and the letters A to F in either case), combined with the next key byte, the key
/// starting again after its eighth byte. An odd last character is ignored; "" gives "".
/// Throws `std::invalid_argument` naming the first pair that is not hexadecimal.
std::string decodeAddress(std::string_view enciphered, const AddressKey& key);

/// Reads the setting's form: the key as 16 hexadecimal digits, a ":", then the enciphered address.
/// Throws `std::invalid_argument` when the key part is not 16 hexadecimal digits or the ":" is
/// missing; the enciphered part is checked only when it is deciphered.
EncipheredAddress parseEncipheredAddress(std::string_view setting);

}  // namespace ui
