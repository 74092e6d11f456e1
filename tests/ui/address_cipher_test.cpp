// SPDX-License-Identifier: MIT
#include "ui/address_cipher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
using namespace ui;

const AddressKey kKey = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};

TEST(AddressCipher, DecodesPairsWithTheKeyInTurn) {
  struct Case {
    std::string enciphered, address;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"7", ""},        // a lone character is no pair
      {"7845", "he"},   // 0x78 ^ 0x10, 0x45 ^ 0x20
      {"78457", "he"},  // the odd last character is ignored
      {"6A", "z"},
      {"6a", "z"},  // digits A to F in either case
      {"714151213101"
       "11E171",
       "aaaaaaaaa"},  // the ninth byte takes the first key byte again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enciphered);
    EXPECT_EQ(decodeAddress(c.enciphered, kKey), c.address);
  }
}

TEST(AddressCipher, APairThatIsNotHexadecimalIsAnError) {
  for (const char* bad : {"7G", "zz45", "78 5", "+1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(decodeAddress(bad, kKey), std::invalid_argument);
  }
  try {
    decodeAddress("7845x1", kKey);
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "'x1' is not a valid hexadecimal number");
  }
}

TEST(AddressCipher, TheSettingCarriesItsKeyBeforeTheAddress) {
  const EncipheredAddress parsed = parseEncipheredAddress("1020304050607080:7845");
  EXPECT_EQ(parsed.key, kKey);
  EXPECT_EQ(parsed.text, "7845");
  EXPECT_EQ(decodeAddress(parsed.text, parsed.key), "he");
  EXPECT_EQ(parseEncipheredAddress("1020304050607080:").text, "");

  for (const char* bad : {"", "7845", "10203040:7845", "102030405060708090:7845",
                          "10203040506070GG:7845", "1020304050607080"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseEncipheredAddress(bad), std::invalid_argument);
  }
}

}  // namespace
