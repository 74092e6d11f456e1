// SPDX-License-Identifier: MIT
// What every settings store promises, as one type-parameterised suite. A test binary includes
// this once and instantiates it for its stores:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Linux, RegistryContractTest, ::testing::Types<LinuxStore>);
// A store type is default-constructible on an empty store of its own and has
//   platform::Registry registry;                  (or a reference to one)
//   static constexpr bool kFoldsNonAscii;         whether "Ä" and "ä" name one value or key
//   void refuseValue(std::vector<std::string>& names, std::size_t index);
//     arranges that writing the value names[index] fails, by the store's means (it may change
//     that name to one the store refuses).
//   bool refuseKey(std::string_view path);
//     arranges that creating the key at `path` fails (openKey with create gives nullptr), by
//     the store's means; false when the store has none, and the cases that need it are skipped.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/blocked_names.h"
#include "platform/registry.h"

namespace registrycontract {

using platform::Hive;
using platform::Registry;
using platform::RegistryError;
using platform::RegistryKey;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::UnorderedElementsAre;

template <class Store>
class RegistryContractTest : public ::testing::Test {
 protected:
  Registry& registry() { return store_.registry; }
  std::unique_ptr<RegistryKey> open(std::string_view path, bool create = false) {
    return registry().openKey(Hive::CurrentUser, path, create);
  }
  std::unique_ptr<RegistryKey> create(std::string_view path) { return open(path, true); }

  Store store_;
};

TYPED_TEST_SUITE_P(RegistryContractTest);

TYPED_TEST_P(RegistryContractTest, KeyPathsAreOneNamespaceWhateverTheirSpelling) {
  auto key = this->create("\\SOFTWARE\\Morvane\\Quorvia");
  ASSERT_NE(key, nullptr);
  key->writeString("Language", "English");
  for (const char* spelling : {"Software\\Morvane\\Quorvia", "\\software\\MORVANE\\quorvia",
                               "Software\\Morvane\\Quorvia\\"}) {
    SCOPED_TRACE(spelling);
    auto same = this->open(spelling);
    ASSERT_NE(same, nullptr);
    EXPECT_THAT(same->readString("language"), Optional(std::string("English")));
  }
  EXPECT_NE(this->open("software"), nullptr) << "parents are keys of their own";
  EXPECT_NE(this->open("Software\\Morvane"), nullptr);
  EXPECT_EQ(this->open("Software\\Morvane\\Quorvia\\Missing"), nullptr);
  EXPECT_EQ(this->open("Software\\Morvane\\Quorvia\\Missing"), nullptr)
      << "opening without create created the key";
  // The machine's hive may hold anything (a real one holds "Software"), but not this key.
  EXPECT_EQ(this->registry().openKey(Hive::LocalMachine, "Software\\Morvane\\Quorvia", false),
            nullptr)
      << "a user key appeared in the machine hive";
  using namespace std::string_literals;
  for (const std::string& invalid : {""s, "\\"s, "a\\\\b"s, "\\\\a"s, "a\0b"s}) {
    EXPECT_EQ(this->create(invalid), nullptr) << invalid;
  }
}

TYPED_TEST_P(RegistryContractTest, NamesFoldAsciiLettersAndOthersAsTheStoreFolds) {
  auto key = this->create("Software\\Names");
  key->writeString("Language", "a");
  key->writeString("\xC3\x84", "upper umlaut");
  key->writeString("\xC3\xA4", "lower umlaut");
  EXPECT_THAT(key->readString("LANGUAGE"), Optional(std::string("a")));
  constexpr bool folds = TypeParam::kFoldsNonAscii;
  EXPECT_THAT(key->readString("\xC3\x84"),
              Optional(std::string(folds ? "lower umlaut" : "upper umlaut")));
  EXPECT_THAT(key->readString("\xC3\xA4"), Optional(std::string("lower umlaut")));
  EXPECT_EQ(key->valueNames().size(), folds ? 2u : 3u);
  EXPECT_NE(this->create("Software\\\xC3\x84"), nullptr);
  EXPECT_EQ(this->open("SOFTWARE\\\xC3\xA4") != nullptr, folds);
}

TYPED_TEST_P(RegistryContractTest, TypedValuesAndTheDefaultValue) {
  auto key = this->create("Software\\Values");
  key->writeString("", "default");
  key->writeString("Text", "");
  key->writeNumber("Number", -7);
  key->writeString("Nul", std::string("a\0b", 3));

  EXPECT_THAT(key->readString(""), Optional(std::string("default")));
  EXPECT_THAT(key->readString("Text"), Optional(std::string()));
  EXPECT_THAT(key->readNumber("Number"), Optional(-7));
  EXPECT_THAT(key->readString("Nul"), Optional(std::string("a\0b", 3)));
  EXPECT_EQ(key->readNumber("Text"), std::nullopt) << "a string is no number";
  EXPECT_EQ(key->readString("Number"), std::nullopt) << "a number is no string";
  EXPECT_TRUE(key->valueExists("Number"));
  EXPECT_FALSE(key->valueExists("Missing"));
  EXPECT_EQ(key->readString("Missing"), std::nullopt);
  EXPECT_EQ(key->readNumber("Missing"), std::nullopt);
}

TYPED_TEST_P(RegistryContractTest, ValuesAreEnumeratedOnceEachInTheirFirstSpelling) {
  auto key = this->create("Software\\Order");
  EXPECT_THAT(key->valueNames(), IsEmpty());
  key->writeString("Width", "1");
  key->writeNumber("Height", 2);
  key->writeString("", "default");
  key->writeNumber("Left", 3);
  key->writeNumber("WIDTH", 4);  // replaced: first spelling kept, new type
  EXPECT_THAT(key->valueNames(), UnorderedElementsAre("Width", "Height", "", "Left"));
  EXPECT_THAT(key->readNumber("width"), Optional(4));

  EXPECT_TRUE(key->deleteValue("height"));
  EXPECT_FALSE(key->deleteValue("Height"));
  key->writeNumber("HEIGHT", 5);  // a deleted value comes back in its new spelling
  EXPECT_THAT(key->valueNames(), UnorderedElementsAre("Width", "", "Left", "HEIGHT"));
}

TYPED_TEST_P(RegistryContractTest, DeleteSubKeyTakesNestedKeysAndValues) {
  auto parent = this->create("Software\\Parent");
  for (const char* path : {"Software\\Parent\\Child", "Software\\Parent\\Child\\Grandchild",
                           "Software\\Parent\\Child\\Grandchild\\Deep", "Software\\Parent\\Child2",
                           "Software\\Parent\\Chil"}) {
    this->create(path)->writeString("Mark", path);
  }
  EXPECT_TRUE(parent->deleteSubKey("CHILD"));
  EXPECT_FALSE(parent->deleteSubKey("Child"));
  EXPECT_EQ(this->open("Software\\Parent\\Child"), nullptr);
  EXPECT_EQ(this->open("Software\\Parent\\Child\\Grandchild\\Deep"), nullptr);
  auto recreated = this->create("Software\\Parent\\Child\\Grandchild");
  EXPECT_THAT(recreated->valueNames(), IsEmpty()) << "values outlived their key";
  for (const char* sibling : {"Software\\Parent\\Child2", "Software\\Parent\\Chil"}) {
    auto key = this->open(sibling);
    ASSERT_NE(key, nullptr) << sibling;
    EXPECT_THAT(key->readString("Mark"), Optional(std::string(sibling)));
  }
  EXPECT_FALSE(parent->deleteSubKey(""));
}

TYPED_TEST_P(RegistryContractTest, WildcardCharactersInKeyNamesAreLiteral) {
  auto parent = this->create("Software\\Wild");
  const std::vector<std::string> names = {"%", "_", "x_", "x%", "xy", "x_y", "ab", "%x", "*", "?"};
  for (const auto& name : names) this->create("Software\\Wild\\" + name + "\\Child");

  for (const std::string victim : {"_", "%", "x_", "*"}) {
    SCOPED_TRACE(victim);
    EXPECT_TRUE(parent->deleteSubKey(victim));
    EXPECT_EQ(this->open("Software\\Wild\\" + victim), nullptr);
    this->create("Software\\Wild\\" + victim + "\\Child");
    for (const auto& name : names) {
      EXPECT_NE(this->open("Software\\Wild\\" + name + "\\Child"), nullptr) << name;
    }
  }
}

TYPED_TEST_P(RegistryContractTest, KeyObjectOfADeletedKeyRecreatesNothing) {
  auto parent = this->create("Software\\Gone");
  auto key = this->create("Software\\Gone\\Key");
  key->writeString("Value", "x");
  ASSERT_TRUE(parent->deleteSubKey("Key"));

  EXPECT_FALSE(key->valueExists("Value"));
  EXPECT_EQ(key->readString("Value"), std::nullopt);
  EXPECT_THAT(key->valueNames(), IsEmpty());
  EXPECT_THROW(key->writeString("Value", "y"), RegistryError);
  EXPECT_THROW(key->writeNumber("Value", 1), RegistryError);
  EXPECT_FALSE(key->deleteValue("Value"));
  EXPECT_FALSE(key->deleteSubKey("Sub"));
  EXPECT_EQ(this->open("Software\\Gone\\Key"), nullptr);
  // Whether the object works again once the path is created anew is the store's choice; a key
  // opened anew always does.
  this->create("software\\gone\\KEY")->writeNumber("Value", 2);
  EXPECT_THAT(this->open("Software\\Gone\\Key")->readNumber("Value"), Optional(2));
}

// A key whose creation the stores refuse in the transaction table, below a parent that its
// creation would have made.
inline constexpr const char* kRefusedKey = "Software\\Tool\\Half\\Made\\Refused";

TYPED_TEST_P(RegistryContractTest, ATransactionStoresEveryWriteOrNone) {
  struct Case {
    const char* name;
    bool stored;  // the new values are there afterwards, the old ones gone
    void (*run)(Registry& registry, const std::function<void()>& rewrite);
  };
  const Case cases[] = {
      {"returns", true,
       [](Registry& r, const std::function<void()>& rewrite) {
         r.transaction(Hive::CurrentUser, rewrite);
       }},
      {"throws", false,
       [](Registry& r, const std::function<void()>& rewrite) {
         r.transaction(Hive::CurrentUser, [&] {
           rewrite();
           throw std::runtime_error("stop");
         });
       }},
      {"inner joins the outer that throws", false,
       [](Registry& r, const std::function<void()>& rewrite) {
         r.transaction(Hive::CurrentUser, [&] {
           r.transaction(Hive::CurrentUser, rewrite);
           throw std::runtime_error("stop");
         });
       }},
      {"a refused write caught inside", true,
       [](Registry& r, const std::function<void()>& rewrite) {
         r.transaction(Hive::CurrentUser, [&] {
           rewrite();
           auto key = r.openKey(Hive::CurrentUser, "Software\\Tool\\List", false);
           EXPECT_THROW(key->writeString(std::string("bad\0name", 8), "x"), RegistryError);
         });
       }},
      // The refused key's parents that its creation made go with it: nothing half-made stays.
      {"a refused key creation inside", true,
       [](Registry& r, const std::function<void()>& rewrite) {
         r.transaction(Hive::CurrentUser, [&] {
           rewrite();
           EXPECT_EQ(r.openKey(Hive::CurrentUser, kRefusedKey, true), nullptr);
         });
       }},
  };
  const bool refuses = this->store_.refuseKey(kRefusedKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!refuses && std::string_view(c.name) == "a refused key creation inside") continue;
    auto parent = this->create("Software\\Tool");
    parent->deleteSubKey("List");
    {
      auto old = this->create("Software\\Tool\\List");
      old->writeString("old", "1");
      this->create("Software\\Tool\\List\\Sub")->writeNumber("kept", 7);
    }
    const auto rewrite = [&] {
      EXPECT_TRUE(parent->deleteSubKey("List"));
      auto key = this->create("Software\\Tool\\List");
      ASSERT_NE(key, nullptr);
      key->writeString("new1", "1");
      key->writeString("new2", "1");
      EXPECT_THAT(key->valueNames(), UnorderedElementsAre("new1", "new2")) << "reads see writes";
      parent->writeNumber("Count", 2);
      this->create("Software\\Tool\\Made\\Deeper");
    };
    try {
      c.run(this->registry(), rewrite);
      EXPECT_TRUE(c.stored) << "the failure was not passed on";
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(c.stored) << error.what();
      EXPECT_STREQ(error.what(), "stop");
    }
    auto key = this->registry().openKey(Hive::CurrentUser, "Software\\Tool\\List", false);
    ASSERT_NE(key, nullptr);
    auto sub = this->open("Software\\Tool\\List\\Sub");
    auto check = this->open("Software\\Tool");
    if (c.stored) {
      EXPECT_THAT(key->valueNames(), UnorderedElementsAre("new1", "new2"));
      EXPECT_EQ(sub, nullptr);
      EXPECT_THAT(check->readNumber("Count"), Optional(2));
      EXPECT_NE(this->open("Software\\Tool\\Made\\Deeper"), nullptr);
    } else {
      EXPECT_THAT(key->valueNames(), UnorderedElementsAre("old"));
      ASSERT_NE(sub, nullptr) << "a deleted subkey's subkeys were not put back";
      EXPECT_THAT(sub->readNumber("kept"), Optional(7));
      EXPECT_FALSE(check->valueExists("Count"));
      EXPECT_EQ(this->open("Software\\Tool\\Made"), nullptr) << "a created key was kept";
    }
    EXPECT_EQ(this->open("Software\\Tool\\Half"), nullptr) << "a half-made key was kept";
    check->deleteValue("Count");
    check->deleteSubKey("Made");
  }
}

TYPED_TEST_P(RegistryContractTest, ANameHoldingNulIsRefused) {
  using namespace std::string_literals;
  auto key = this->create("Software\\Names");
  key->writeString("a", "kept");
  for (const std::string& name : {"a\0b"s, "a\0c"s, "\0"s}) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_THROW(key->writeString(name, "x"), RegistryError);
    EXPECT_THROW(key->writeNumber(name, 1), RegistryError);
    EXPECT_THROW(key->deleteValue(name), RegistryError);
    EXPECT_FALSE(key->valueExists(name));
    EXPECT_EQ(key->readString(name), std::nullopt);
  }
  EXPECT_THAT(key->valueNames(), UnorderedElementsAre("a"));
  EXPECT_THAT(key->readString("a"), Optional("kept"s));
}

inline knowledge::SharedNameLists namesOf(const std::string& prefix, int count) {
  knowledge::SharedNameLists lists;
  for (int n = 0; n < count; ++n) lists.blockedNames.push_back(prefix + std::to_string(n));
  return lists;
}

// Wherever the store refuses a block list's save, the save says so and the stored list stays
// the old one whole: a value half-way, or the list's key when it is made again after the old one
// was deleted (a disk that fills just then), which must not leave an empty list behind.
TYPED_TEST_P(RegistryContractTest, ABlockListSaveThatFailsHalfWayKeepsTheOldList) {
  struct Case {
    const char* name;
    bool (*refuse)(TypeParam& store, std::vector<std::string>& names);
  };
  const Case cases[] = {
      {"a value half-way",
       [](TypeParam& store, std::vector<std::string>& names) {
         store.refuseValue(names, names.size() / 2);
         return true;
       }},
      {"the list's key made again",
       [](TypeParam& store, std::vector<std::string>&) {
         return store.refuseKey(knowledge::kBlockedKey);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam store;
    const auto old = namesOf("old-", 20);
    knowledge::writeBlockedNames(old, store.registry);
    auto next = namesOf("new-", 3000);
    if (!c.refuse(store, next.blockedNames)) continue;  // no such refusal in this store
    EXPECT_THROW(knowledge::writeBlockedNames(next, store.registry), RegistryError);
    knowledge::SharedNameLists stored;
    knowledge::loadBlockedNames(stored, store.registry);
    EXPECT_THAT(stored.blockedNames, ::testing::UnorderedElementsAreArray(old.blockedNames));
  }
}

REGISTER_TYPED_TEST_SUITE_P(RegistryContractTest, KeyPathsAreOneNamespaceWhateverTheirSpelling,
                            NamesFoldAsciiLettersAndOthersAsTheStoreFolds,
                            TypedValuesAndTheDefaultValue,
                            ValuesAreEnumeratedOnceEachInTheirFirstSpelling,
                            DeleteSubKeyTakesNestedKeysAndValues,
                            WildcardCharactersInKeyNamesAreLiteral,
                            KeyObjectOfADeletedKeyRecreatesNothing,
                            ATransactionStoresEveryWriteOrNone, ANameHoldingNulIsRefused,
                            ABlockListSaveThatFailsHalfWayKeepsTheOldList);

}  // namespace registrycontract
