// SPDX-License-Identifier: MIT
#include "ui/address_cipher.h"

#include <stdexcept>

namespace ui {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::uint8_t hexPair(std::string_view pair) {
  const int high = hexDigit(pair[0]);
  const int low = hexDigit(pair[1]);
  if (high < 0 || low < 0) {
    throw std::invalid_argument("'" + std::string(pair) + "' is not a valid hexadecimal number");
  }
  return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace

std::string decodeAddress(std::string_view enciphered, const AddressKey& key) {
  std::string result;
  result.reserve(enciphered.size() / 2);
  std::size_t keyPosition = 0;
  for (std::size_t i = 0; i + 1 < enciphered.size(); i += 2) {
    result.push_back(static_cast<char>(hexPair(enciphered.substr(i, 2)) ^ key[keyPosition]));
    keyPosition = (keyPosition + 1) % key.size();
  }
  return result;
}

EncipheredAddress parseEncipheredAddress(std::string_view setting) {
  EncipheredAddress parsed;
  const std::size_t colon = setting.find(':');
  if (colon != parsed.key.size() * 2) {
    throw std::invalid_argument("the address setting '" + std::string(setting) +
                                "' does not begin with a key of 16 hexadecimal digits and a ':'");
  }
  for (std::size_t i = 0; i < parsed.key.size(); ++i)
    parsed.key[i] = hexPair(setting.substr(2 * i, 2));
  parsed.text = std::string(setting.substr(colon + 1));
  return parsed;
}

}  // namespace ui
