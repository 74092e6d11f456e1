// SPDX-License-Identifier: MIT
#include "platform/windows/windows_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry_contract.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_test_support.h"

namespace {

using platform::Hive;
using platform::RegistryError;
using platform::windows::toUtf8;
using platform::windows::WindowsRegistry;
using ::testing::HasSubstr;
using ::testing::Optional;

// Both hives of the store below the test's own key of the user's hive, so that nothing of the
// machine's hive is touched.
struct WindowsStore {
  // The registry ignores letter case in names beyond ASCII too, so a name with "ä" and one with
  // "Ä" mean the same entry.
  static constexpr bool kFoldsNonAscii = true;
  // Declared before the registry because the registry's initializer reads its path. Members are
  // destroyed in reverse order, so the registry goes before the key's tree is deleted.
  wintest::TestKey key;
  WindowsRegistry registry{{HKEY_CURRENT_USER, key.path() + L"\\user"},
                           {HKEY_CURRENT_USER, key.path() + L"\\machine"}};

  // The registry refuses a value name longer than 16,383 characters.
  void refuseValue(std::vector<std::string>& names, std::size_t index) {
    // 20,000 characters lie above the limit of 16,383. Only the entry at `index`, which must
    // exist, is replaced; the other names stay writable.
    names[index] = std::string(20000, 'n');
  }

  // The registry has no way of refusing one key's creation that a test can arrange (Wine grants
  // every access right).
  bool refuseKey(std::string_view) { return false; }
};

}  // namespace

namespace registrycontract {
// The macro refers to names that the suite's registration generated, so it has to stand in the
// suite's own namespace.
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, RegistryContractTest, ::testing::Types<WindowsStore>);
}  // namespace registrycontract

namespace {

// A value as another program reads it, straight from the registry.
struct Raw {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// Asks twice: first without a buffer for the type and size, then for the data. RRF_NOEXPAND keeps
// a REG_EXPAND_SZ value as it is stored, where the call would otherwise expand it and report
// REG_SZ. A null `name` means the key's default value; a missing key or value gives nullopt, like
// every other failure.
std::optional<Raw> readRaw(const std::wstring& keyPath, const wchar_t* name) {
  Raw raw;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &raw.type,
                   nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  raw.bytes.resize(size);
  if (RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &raw.type,
                   raw.bytes.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // `size` went in as the buffer's capacity and came back as the bytes written, which can be fewer
  // than the first call announced.
  raw.bytes.resize(size);
  return raw;
}

// Creates the key at `keyPath` when it is missing, so the tests need not make it first. The bytes
// are stored as given, even when they do not fit `type`. A failed assertion leaves only this
// helper, and the calling test goes on.
void writeRaw(const std::wstring& keyPath, const wchar_t* name, DWORD type,
              const std::vector<BYTE>& bytes) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, keyPath.c_str(), name, type, bytes.data(),
                            static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// The bytes of `text` with its terminating zero: L"3,1,5" gives (5 + 1) * 2 = 12 bytes. It reads
// one character past the view, so the view must cover a whole zero-terminated string such as a
// literal.
std::vector<BYTE> bytesOf(std::wstring_view text) {
  const auto* begin = reinterpret_cast<const BYTE*>(text.data());
  return {begin, begin + (text.size() + 1) * sizeof(wchar_t)};
}

TEST(WindowsRegistryTest, TheRealUserHiveHoldsTheValuesAsOtherProgramsReadThem) {
  wintest::TestKey key;
  WindowsRegistry registry;  // the real hives
  // The path starts with a backslash here, while the raw reads below use it without one; both must
  // lead to the same key.
  auto tool =
      registry.openKey(Hive::CurrentUser, "\\" + toUtf8(key.path()) + "\\TasksManager", true);
  ASSERT_NE(tool, nullptr);
  tool->writeNumber("Alwaysontop", -2);
  tool->writeString("", "3,1,5");
  const std::wstring path = key.path() + L"\\TasksManager";

  const auto number = readRaw(path, L"Alwaysontop");
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(number->type, static_cast<DWORD>(REG_DWORD));
  // -2 as a 32-bit number is 0xFFFFFFFE, stored with its lowest byte first.
  EXPECT_EQ(number->bytes, (std::vector<BYTE>{0xFE, 0xFF, 0xFF, 0xFF}));
  // The null name reads the default value, which was written above under the empty name.
  const auto text = readRaw(path, nullptr);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(text->bytes, bytesOf(L"3,1,5")) << "a string is stored with its terminator";

  // Opened without creating, so the test changes nothing in the machine's hive.
  EXPECT_NE(registry.openKey(Hive::LocalMachine, "SOFTWARE", false), nullptr)
      << "the machine's hive is the system's";
  EXPECT_EQ(registry.unavailableReason(Hive::CurrentUser), std::nullopt);
  EXPECT_EQ(registry.unavailableReason(Hive::LocalMachine), std::nullopt);
}

TEST(WindowsRegistryTest, ValuesOfOtherTypesAndShapesReadAsNothingButExist) {
  wintest::TestKey key;
  WindowsRegistry registry;
  const std::wstring path = key.path() + L"\\Foreign";
  writeRaw(path, L"Expand", REG_EXPAND_SZ, bytesOf(L"%TEMP%"));
  writeRaw(path, L"Binary", REG_BINARY, {1, 2, 3, 4});
  // Two bytes where a REG_DWORD has four.
  writeRaw(path, L"ShortNumber", REG_DWORD, {1, 2});
  // The two characters "ab" with no terminating zero after them; both must still be read.
  writeRaw(path, L"Unterminated", REG_SZ, {'a', 0, 'b', 0});
  // One whole character and half of another: the odd last byte is dropped, which leaves "a".
  writeRaw(path, L"OddLength", REG_SZ, {'a', 0, 'b'});
  auto foreign = registry.openKey(Hive::CurrentUser, toUtf8(path), false);
  ASSERT_NE(foreign, nullptr);
  for (const char* name : {"Expand", "Binary", "ShortNumber"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(foreign->valueExists(name));
    EXPECT_EQ(foreign->readString(name), std::nullopt);
    EXPECT_EQ(foreign->readNumber(name), std::nullopt);
  }
  EXPECT_THAT(foreign->readString("Unterminated"), Optional(std::string("ab")));
  EXPECT_THAT(foreign->readString("OddLength"), Optional(std::string("a")));
}

// Changes a value's type, deletes its key with a subkey below it, then throws. The results are
// read past the registry class, since type and exact bytes must return and its own readers give
// nothing for such types.
TEST(WindowsRegistryTest, ARolledBackTransactionPutsBackValuesOfEveryType) {
  wintest::TestKey key;
  WindowsRegistry registry;
  const std::wstring path = key.path() + L"\\Kept";
  writeRaw(path, L"Binary", REG_BINARY, {9, 8, 7});
  writeRaw(path + L"\\Sub", L"Expand", REG_EXPAND_SZ, bytesOf(L"%PATH%"));
  auto parent = registry.openKey(Hive::CurrentUser, toUtf8(key.path()), false);
  ASSERT_NE(parent, nullptr);
  EXPECT_THROW(registry.transaction(Hive::CurrentUser,
                                    [&] {
                                      auto kept =
                                          registry.openKey(Hive::CurrentUser, toUtf8(path), false);
                                      // Turns the binary value into a string, so the rollback has
                                      // to restore the type as well as the bytes.
                                      kept->writeString("Binary", "replaced");
                                      // A failure here leaves only the lambda; the throw below is
                                      // then not reached and EXPECT_THROW fails too.
                                      ASSERT_TRUE(parent->deleteSubKey("Kept"));
                                      // The exception must both undo the changes and reach the
                                      // caller of transaction().
                                      throw RegistryError("stop");
                                    }),
               RegistryError);
  const auto binary = readRaw(path, L"Binary");
  ASSERT_TRUE(binary.has_value());
  EXPECT_EQ(binary->type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(binary->bytes, (std::vector<BYTE>{9, 8, 7}));
  const auto expand = readRaw(path + L"\\Sub", L"Expand");
  ASSERT_TRUE(expand.has_value());
  EXPECT_EQ(expand->type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(expand->bytes, bytesOf(L"%PATH%"));
}

// Windows enumerates a key's values in the order they were made; Wine sorts them by name. The
// contract promises neither, but the block list shows the names in this order.
TEST(WindowsRegistryTest, ValuesEnumerateInTheOrderTheyWereMadeExceptUnderWine) {
  wintest::TestKey key;
  WindowsRegistry registry;
  auto list = registry.openKey(Hive::CurrentUser, toUtf8(key.path()) + "\\Blocked", true);
  ASSERT_NE(list, nullptr);
  // Neither rising nor falling by name, so a sorted list (alpha, mid, zeta) cannot pass for the
  // order of creation.
  for (const char* name : {"zeta.exe", "alpha.exe", "mid.exe"}) list->writeString(name, "1");
  const std::vector<std::string> names = list->valueNames();
  if (wintest::runningUnderWine()) {
    GTEST_SKIP() << "Wine gives the values in its own order (sorted by name), not in the order "
                    "they were made: "
                 << ::testing::PrintToString(names);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("zeta.exe", "alpha.exe", "mid.exe"));
}

// Sets the access list of the key at `path` below HKEY_CURRENT_USER: everyone may read it, or
// (null list) do anything. The owner keeps the right to change the list.
LONG setAccess(const std::wstring& path, bool readOnly) {
  HKEY handle = nullptr;
  // Asks for WRITE_DAC alone, which Windows grants the owner whatever the list says. Asking for
  // more would fail on the second call, when the list allows only reading.
  LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &handle);
  if (status != ERROR_SUCCESS) return status;
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  // Aligned because the bytes are used as an ACL. One entry for the short "everyone" SID needs far
  // less than 256 bytes.
  alignas(ACL) BYTE aclBuffer[256];
  auto* acl = reinterpret_cast<ACL*>(aclBuffer);
  InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
  // A list that is present but null allows everything; an empty one would refuse everything. The
  // descriptor only points to the list, so the buffer must live until the key's security is set.
  SetSecurityDescriptorDacl(&descriptor, TRUE, readOnly ? acl : nullptr, FALSE);
  status = RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, &descriptor);
  RegCloseKey(handle);
  FreeSid(everyone);
  return status;
}

// A key whose access list lets this user read but not write: it opens for reading, and its
// writes say why they fail.
TEST(WindowsRegistryTest, AKeyThatRefusesWritesOpensForReadingAndItsWritesSayWhy) {
  wintest::TestKey key;
  const std::wstring path = key.path() + L"\\ReadOnly";
  writeRaw(path, L"Value", REG_DWORD, {5, 0, 0, 0});
  ASSERT_EQ(setAccess(path, true), ERROR_SUCCESS);
  // Collects the outcome instead of asserting it at once, so that no early return skips giving the
  // access back.
  std::string said;
  {
    WindowsRegistry registry;
    // Asks to create the key if needed, yet a key that refuses writing must still open for
    // reading.
    auto readOnly = registry.openKey(Hive::CurrentUser, toUtf8(path), true);
    if (readOnly != nullptr) {
      EXPECT_THAT(readOnly->readNumber("Value"), Optional(5));
      try {
        readOnly->writeNumber("Value", 6);
        said = "the write went through";
      } catch (const RegistryError& error) {
        said = error.what();
      }
    } else {
      said = "the key did not open";
    }
  }
  // Comes before the skip and the last check, because deleting the test key needs the rights that
  // the read-only list withholds.
  EXPECT_EQ(setAccess(path, false), ERROR_SUCCESS) << "the test key cannot be deleted";
  if (said == "the write went through" && wintest::runningUnderWine()) {
    GTEST_SKIP() << "Wine let the write through: it checks no access lists of registry keys";
  }
  // 5 is the system's error code ERROR_ACCESS_DENIED, not the value stored above.
  EXPECT_THAT(said, HasSubstr("(5)")) << "the system's reason, access denied, was not given";
}

}  // namespace
