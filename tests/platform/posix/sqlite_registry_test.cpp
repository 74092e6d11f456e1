// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fake/fake_registry.h"
#include "platform/posix/registry_test_support.h"
#include "platform/posix/sqlite_registry.h"
#include "platform/registry_contract.h"
#include "support/test_support.h"

// Runs one shared set of registry tests against a SQLite-backed store and a fake, then checks what
// each of the two does on its own. The SQLite tests keep their files in a temporary directory and
// look at them from two sides: through the store, and through a raw connection or the plain bytes.
// Two parameterised suites hand the store files it must refuse, one before it opens them and one
// while it is running. The rest cover rollback, folders, missing files, writers racing in several
// processes and threads, and the paths taken from the environment.
extern char** environ;

namespace {

using platform::Hive;
using platform::Registry;
using platform::RegistryError;
using platform::RegistryKey;
using platform::fake::FakeRegistry;
using platform::posix::SqliteRegistry;
using registrytest::kSchema;
using registrytest::RawDb;
using registrytest::readBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Optional;

// --- The behaviour that every store shares, and what only these two promise ------------------

struct SqliteStore {
  // SQLite's NOCASE collation, which refuseKey also compares with, folds the 26 ASCII letters and
  // nothing else, so a name with "Ä" differs from one with "ä".
  static constexpr bool kFoldsNonAscii = false;
  // Members are initialised in this order and destroyed in reverse: `file` and `registry` take
  // their paths from `dir`, and the store closes before the directory goes.
  testsupport::TempDir dir;
  std::string file = dir.file("user/registry.db");
  SqliteRegistry registry{file, dir.file("machine/registry.db")};

  // The store's owner refuses the value of that name, as a disk that fills at that point would.
  void refuseValue(std::vector<std::string>& names, std::size_t index) {
    // A trigger is part of the database file, so one added over this second connection also acts
    // on the store's own inserts. The table must exist by now, and the fixed trigger name allows
    // one such refusal per database. ABORT undoes the statement and hands its text back as the
    // error.
    RawDb(file).exec("CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name = '" +
                     names[index] + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  }

  // The store's owner refuses the key's row, as a disk that fills at that point would; the file
  // is made first where nothing was stored yet.
  bool refuseKey(std::string_view path) {
    if (!std::filesystem::exists(file)) {
      // Opening a key does not make the file, so a value is written as well. That creates the
      // `keys` table the trigger needs, and leaves "Software" and "Software\Store" behind.
      registry.openKey(Hive::CurrentUser, "Software\\Store", true)->writeNumber("made", 1);
    }
    // Paths are stored without a leading backslash, so "\Software\X" must become "Software\X" here
    // or the trigger would not match. NOCASE lets it match whatever case the test uses.
    std::string stored(path.starts_with('\\') ? path.substr(1) : path);
    RawDb(file).exec("CREATE TRIGGER refusekey BEFORE INSERT ON keys WHEN NEW.path = '" + stored +
                     "' COLLATE NOCASE BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    return true;
  }
};

// Offers the same member names as SqliteStore, so that the typed tests compile against either one
// without knowing which they have.
struct FakeStore {
  static constexpr bool kFoldsNonAscii = false;
  FakeRegistry registry;

  // The fake counts instead: the block list's save deletes the key, then writes name by name.
  void refuseValue(std::vector<std::string>&, std::size_t index) {
    // The delete counts as one write and the names before `index` as one each. For index 2 the
    // count is 3: the delete, name 0 and name 1 pass, and name 2 fails.
    registry.failWritesAfter(1 + static_cast<int>(index));
  }

  bool refuseKey(std::string_view path) {
    registry.refuseKeyCreation(path);
    return true;
  }
};

using Stores = ::testing::Types<SqliteStore, FakeStore>;

struct StoreNames {
  template <class T>
  static std::string GetName(int) {
    // Whatever is not SqliteStore is called "Fake", so a third store in the list needs a branch of
    // its own here.
    return std::is_same_v<T, SqliteStore> ? "Sqlite" : "Fake";
  }
};

}  // namespace

namespace registrycontract {
// GoogleTest wants a typed suite instantiated in the namespace that defines it, which is why the
// unnamed namespace is closed around this line.
INSTANTIATE_TYPED_TEST_SUITE_P(Store, RegistryContractTest, Stores, StoreNames);
}  // namespace registrycontract

namespace {

template <class Store>
class RegistryOrderTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts with an empty store of its own.
  Store store_;
};
TYPED_TEST_SUITE(RegistryOrderTest, Stores, StoreNames);

// Beyond what every store promises: these two enumerate in creation order.
TYPED_TEST(RegistryOrderTest, ValuesEnumerateInCreationOrder) {
  auto key = this->store_.registry.openKey(Hive::CurrentUser, "Software\\Order", true);
  key->writeString("Width", "1");
  key->writeNumber("Height", 2);
  // The empty name is a value like the others and takes its own place in the order.
  key->writeString("", "default");
  key->writeNumber("Left", 3);
  key->writeNumber("WIDTH", 4);  // replaced in place
  // The write to "WIDTH" found "Width" and kept both its place and its first spelling, although
  // the value changed from a string to a number.
  EXPECT_THAT(key->valueNames(), ElementsAre("Width", "Height", "", "Left"));
  EXPECT_TRUE(key->deleteValue("height"));
  key->writeNumber("Height", 5);  // a deleted value comes back at the end
  EXPECT_THAT(key->valueNames(), ElementsAre("Width", "", "Left", "Height"));
}

// And a key object follows its path: once the key is made anew, the object works on it.
TYPED_TEST(RegistryOrderTest, KeyObjectOfADeletedKeyWorksOnTheKeyMadeAnew) {
  Registry& registry = this->store_.registry;
  auto parent = registry.openKey(Hive::CurrentUser, "Software\\Gone", true);
  auto key = registry.openKey(Hive::CurrentUser, "Software\\Gone\\Key", true);
  ASSERT_TRUE(parent->deleteSubKey("Key"));
  // The new key is made in another case, so `key` must find it by a comparison that ignores case
  // and not by the exact text it was opened with.
  registry.openKey(Hive::CurrentUser, "software\\gone\\KEY", true);
  key->writeNumber("Value", 2);
  // Reads through a freshly opened key, so the value must have reached the store and not just the
  // old object.
  EXPECT_THAT(
      registry.openKey(Hive::CurrentUser, "Software\\Gone\\Key", false)->readNumber("Value"),
      Optional(2));
}

// --- The fake's switches -------------------------------------------------------------------------

TEST(FakeRegistryTest, AHiveThatCannotBeOpenedLeavesTheOtherAndOpenKeys) {
  FakeRegistry registry;
  auto open = registry.openKey(Hive::LocalMachine, "Software\\Machine", true);
  // The switch affects opening alone: the other hive still opens, and the key opened earlier goes
  // on reading and writing.
  registry.setHiveOpenable(Hive::LocalMachine, false);
  EXPECT_EQ(registry.openKey(Hive::LocalMachine, "Software\\Machine", true), nullptr);
  EXPECT_NE(registry.openKey(Hive::CurrentUser, "Software\\User", true), nullptr);
  open->writeNumber("Still", 1);
  EXPECT_THAT(open->readNumber("Still"), Optional(1));
  registry.setHiveOpenable(Hive::LocalMachine, true);
  // Opens without creating, which shows that the key outlived the time its hive could not be
  // opened.
  EXPECT_NE(registry.openKey(Hive::LocalMachine, "Software\\Machine", false), nullptr);
}

TEST(FakeRegistryTest, FailingWritesThrowAndCreateNothing) {
  FakeRegistry registry;
  auto key = registry.openKey(Hive::CurrentUser, "Software\\Key", true);
  key->writeString("Kept", "x");
  registry.openKey(Hive::CurrentUser, "Software\\Key\\Sub", true);
  registry.setFailWrites(true);
  EXPECT_THROW(key->writeString("Kept", "y"), RegistryError);
  EXPECT_THROW(key->writeNumber("New", 1), RegistryError);
  EXPECT_THROW(key->deleteValue("Kept"), RegistryError);
  EXPECT_THROW(key->deleteSubKey("Sub"), RegistryError);
  // A refused creation is reported by a null key, whereas refused writes and deletes on an open
  // key throw.
  EXPECT_EQ(registry.openKey(Hive::CurrentUser, "Software\\Other", true), nullptr);
  // Asking to create a key that exists writes nothing, so it succeeds even while writes fail.
  EXPECT_NE(registry.openKey(Hive::CurrentUser, "Software\\Key", true), nullptr);
  EXPECT_THAT(key->readString("Kept"), Optional(std::string("x")));
  EXPECT_THAT(key->valueNames(), ElementsAre("Kept"));
  registry.setFailWrites(false);
  // With writes working again, opening without creating tells whether the failed calls left a
  // trace: "Other" must be absent and "Sub" still there.
  EXPECT_EQ(registry.openKey(Hive::CurrentUser, "Software\\Other", false), nullptr);
  EXPECT_NE(registry.openKey(Hive::CurrentUser, "Software\\Key\\Sub", false), nullptr);
}

// --- The SQLite store ----------------------------------------------------------------------------

class SqliteRegistryTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  // Neither the "user" nor the "machine" folder exists at the start. A test that prepares a file
  // itself has to make its folder first; otherwise the store makes it.
  const std::string userDb_ = dir_.file("user/registry.db");
  const std::string machineDb_ = dir_.file("machine/registry.db");
};

TEST_F(SqliteRegistryTest, StoresTheDocumentedFileFormat) {
  {
    // The inner block destroys the store before the raw connection opens, so the checks below see
    // what is left in the file after closing.
    SqliteRegistry registry(userDb_, machineDb_);
    registry.openKey(Hive::CurrentUser, "\\Software\\Morvane", true);
    // The first two parts match existing keys despite their case, so just two rows are added: four
    // paths in all, each in the spelling that created it.
    auto key =
        registry.openKey(Hive::CurrentUser, "SOFTWARE\\MORVANE\\Quorvia\\TasksManager", true);
    key->writeString("Language", "English");
    key->writeNumber("Width", 640);
    key->writeString("", "default");
    // Overwrites the string "English" with a number. The row keeps its id and the name "Language",
    // while its type goes from 1 to 4 and its data from text to integer.
    key->writeNumber("LANGUAGE", 3);
  }
  RawDb db(userDb_);
  EXPECT_THAT(db.rows("PRAGMA user_version"), ElementsAre("1"));
  // Write-ahead logging is recorded in the database file itself, so a new connection reports the
  // mode the store chose.
  EXPECT_THAT(db.rows("PRAGMA journal_mode"), ElementsAre("wal"));
  EXPECT_THAT(db.rows("SELECT path FROM keys ORDER BY id"),
              ElementsAre("Software", "Software\\Morvane", "Software\\Morvane\\Quorvia",
                          "Software\\Morvane\\Quorvia\\TasksManager"));
  EXPECT_THAT(db.rows("SELECT k.path, v.name, v.type, typeof(v.data), v.data FROM vals v"
                      " JOIN keys k ON k.id = v.key_id ORDER BY v.id"),
              ElementsAre("Software\\Morvane\\Quorvia\\TasksManager|Language|4|integer|3",
                          "Software\\Morvane\\Quorvia\\TasksManager|Width|4|integer|640",
                          "Software\\Morvane\\Quorvia\\TasksManager||1|text|default"));
  db.exec(
      "PRAGMA foreign_keys = ON; DELETE FROM keys WHERE path = "
      "'software\\morvane\\quorvia\\tasksmanager'");
  EXPECT_THAT(db.rows("SELECT count(*) FROM vals"), ElementsAre("0")) << "values must cascade";
}

TEST_F(SqliteRegistryTest, ReadsWhatAnotherToolWroteAndKeepsItAcrossReopening) {
  // SQLite creates a missing database file but not its folder.
  std::filesystem::create_directories(dir_.file("user"));
  {
    RawDb db(userDb_);
    db.exec(kSchema);
    // The values refer to key 2, the second path inserted into the fresh table. Their names are
    // out of alphabetical order, so a store that sorted by name would fail the check below.
    db.exec(
        "INSERT INTO keys (path) VALUES ('Software'), ('Software\\Tool');"
        "INSERT INTO vals (key_id, name, type, data) VALUES"
        " (2, 'Zeta', 1, 'z'), (2, 'Alpha', 4, 42), (2, 'Blob', 3, x'00ff');");
  }
  {
    SqliteRegistry registry(userDb_, machineDb_);
    auto key = registry.openKey(Hive::CurrentUser, "\\SOFTWARE\\TOOL", false);
    ASSERT_NE(key, nullptr);
    EXPECT_THAT(key->valueNames(), ElementsAre("Zeta", "Alpha", "Blob"));
    EXPECT_THAT(key->readString("zeta"), Optional(std::string("z")));
    EXPECT_THAT(key->readNumber("alpha"), Optional(42));
    EXPECT_TRUE(key->valueExists("Blob")) << "a type of another tool is still a value";
    // Type 3 is neither string nor number: the value is listed and exists, but reading it as a
    // string yields nothing and does not throw.
    EXPECT_EQ(key->readString("Blob"), std::nullopt);
    key->writeString("Added", "later");
  }
  SqliteRegistry reopened(userDb_, machineDb_);
  auto key = reopened.openKey(Hive::CurrentUser, "Software\\Tool", false);
  ASSERT_NE(key, nullptr);
  EXPECT_THAT(key->valueNames(), ElementsAre("Zeta", "Alpha", "Blob", "Added"));
  EXPECT_THAT(key->readString("Added"), Optional(std::string("later")));
}

TEST_F(SqliteRegistryTest, CreatesMissingUserFoldersPrivately) {
  const std::string nested = dir_.file("home/.config/morvane/quorvia/registry.db");
  SqliteRegistry registry(nested, machineDb_);
  auto key = registry.openKey(Hive::CurrentUser, "Software", true);
  ASSERT_NE(key, nullptr);
  key->writeNumber("Made", 1);  // the file and its folders are made by the first write
  struct stat info {};
  ASSERT_EQ(stat(dir_.file("home/.config/morvane").c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be 0700, access for the owner alone, on a
  // folder in the middle of the path and not just the last one.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SqliteRegistryTest, AFailedWriteThrowsAndRollsBack) {
  std::filesystem::create_directories(dir_.file("user"));
  {
    // A valid store whose owner refuses some writes, like a full disk would refuse them all.
    RawDb db(userDb_);
    db.exec(kSchema);
    // LIKE has no escape character unless one is given, so the backslash stands for itself: the
    // first trigger refuses "A\B\C" but lets "A" and "A\B" through.
    db.exec(
        "CREATE TRIGGER no_c BEFORE INSERT ON keys WHEN NEW.path LIKE '%\\C'"
        " BEGIN SELECT RAISE(ABORT, 'refused by policy'); END;"
        "CREATE TRIGGER no_bad BEFORE INSERT ON vals WHEN NEW.name = 'Bad'"
        " BEGIN SELECT RAISE(ABORT, 'refused by policy'); END;");
  }
  SqliteRegistry registry(userDb_, machineDb_);
  // Creating this path inserts "A" and "A\B" before the third row is refused. All three belong to
  // one transaction, so the parents must go as well.
  EXPECT_EQ(registry.openKey(Hive::CurrentUser, "A\\B\\C", true), nullptr);
  EXPECT_EQ(registry.openKey(Hive::CurrentUser, "A", false), nullptr)
      << "the parents of a refused key were kept";

  auto key = registry.openKey(Hive::CurrentUser, "A\\B", true);
  ASSERT_NE(key, nullptr);
  // Caught by hand and not with EXPECT_THROW, because the message must carry the text of the
  // trigger.
  try {
    key->writeString("Bad", "x");
    ADD_FAILURE() << "the refused write did not throw";
  } catch (const RegistryError& e) {
    EXPECT_THAT(e.what(), HasSubstr("refused by policy"));
  }
  key->writeString("Good", "y");  // no transaction left open by the failure
  EXPECT_THAT(key->valueNames(), ElementsAre("Good"));
}

struct BrokenFile {
  const char* name;
  Hive hive;
  void (*make)(const std::string& file);

  // GoogleTest calls this to describe the parameter in its output; without it the struct would be
  // printed as raw bytes.
  friend void PrintTo(const BrokenFile& broken, std::ostream* out) { *out << broken.name; }
};

void makeRandomBytes(const std::string& file) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string bytes(8192, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A sound SQLite file that holds another program's table: being readable as a database must not be
// enough to be accepted.
void makeForeignDatabase(const std::string& file) {
  RawDb(file).exec(
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
      "INSERT INTO notes (text) VALUES ('mine');");
}

void makeFutureVersion(const std::string& file) {
  RawDb db(file);
  db.exec(kSchema);
  // The tables are as they should be and just the version differs from the 1 that a store writes,
  // so the schema alone cannot decide.
  db.exec("PRAGMA user_version = 2");
}

void makeMissingTable(const std::string& file) {
  // The version is right but the `vals` table is absent, the reverse of the future version case.
  RawDb(file).exec(
      "CREATE TABLE keys (id INTEGER PRIMARY KEY, path TEXT);"
      "PRAGMA user_version = 1;");
}

// Our format with something of another program's added: never ours to change.
void makeExtraTable(const std::string& file) {
  RawDb db(file);
  db.exec(kSchema);
  db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
}

void makeExtraColumn(const std::string& file) {
  RawDb db(file);
  db.exec(kSchema);
  db.exec("ALTER TABLE vals ADD COLUMN owner TEXT");
}

void makeExtraView(const std::string& file) {
  RawDb db(file);
  db.exec(kSchema);
  // A view adds no table and no column, so a check that compares just those would miss it.
  db.exec("CREATE VIEW everything AS SELECT * FROM vals");
}

// A store whose header and schema are intact but whose value pages are garbage: it opens, and
// only reading the values shows the damage.
void makeDamagedPages(const std::string& file) {
  {
    RawDb db(file);
    db.exec(kSchema);
    db.exec("INSERT INTO keys (path) VALUES ('Software')");
    // Makes 400 rows with 100 characters each, at least 40,000 bytes of data, so that the values
    // spread over many pages.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
        " INSERT INTO vals (key_id, name, type, data)"
        " SELECT 1, 'name' || i, 1, printf('%.100c', 'x') FROM n");
  }
  std::string bytes = readBytes(file);
  // The range overwritten below ends at byte 24,576, well inside the 32,768 demanded here. A
  // failed ASSERT returns from this helper alone, not from the test that called it.
  ASSERT_GT(bytes.size(), 8u * 4096u);
  std::mt19937 random(11);
  // With 4096-byte pages this replaces pages 4 to 6. Page 1, which holds the header and the start
  // of the schema, stays as it was.
  for (std::size_t i = 3 * 4096; i < 6 * 4096; ++i) bytes[i] = static_cast<char>(random());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class BrokenRegistryFileTest : public SqliteRegistryTest,
                               public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenRegistryFileTest, CannotBeOpenedAndIsLeftAlone) {
  const BrokenFile& broken = GetParam();
  // The other hive serves as the control: one bad file must not keep it from opening and storing
  // values.
  const Hive other = broken.hive == Hive::CurrentUser ? Hive::LocalMachine : Hive::CurrentUser;
  const std::string& file = broken.hive == Hive::CurrentUser ? userDb_ : machineDb_;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  broken.make(file);
  const std::string before = readBytes(file);

  SqliteRegistry registry(userDb_, machineDb_);
  // Capturing starts before the first open, which is when the message is printed.
  testing::internal::CaptureStderr();
  EXPECT_EQ(registry.openKey(broken.hive, "Software", true), nullptr);
  // A second attempt on the same hive must fail as well, and without printing again.
  EXPECT_EQ(registry.openKey(broken.hive, "Software\\Again", false), nullptr);
  auto working = registry.openKey(other, "Software", true);
  const std::string messages = testing::internal::GetCapturedStderr();

  EXPECT_THAT(messages, HasSubstr(file));
  EXPECT_THAT(messages, HasSubstr("starting with default settings"));
  // The first and last match coincide when the path occurs exactly once; the check above has
  // already ruled out that it is absent.
  EXPECT_EQ(messages.find(file), messages.rfind(file)) << "one message per hive: " << messages;
  ASSERT_NE(working, nullptr);
  working->writeNumber("Works", 1);
  EXPECT_THAT(working->readNumber("Works"), Optional(1));
  EXPECT_EQ(readBytes(file), before) << "the broken file was changed";
  // SQLite keeps its write-ahead log beside the database under this name. The check runs while the
  // store is alive, since closing the last connection would normally remove the log.
  EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
  // The window tells the user, naming the file; the working hive has nothing to tell.
  EXPECT_THAT(registry.unavailableReason(broken.hive), Optional(HasSubstr(file)));
  // This is SQLite's text for the success code, which would appear if the message were built after
  // the real error had been overwritten.
  EXPECT_THAT(messages, Not(HasSubstr("not an error"))) << "the reason was lost";
  EXPECT_EQ(registry.unavailableReason(other), std::nullopt);
}

// The cases are spread over both hives. The lambda turns each `name` into part of the test's name,
// so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenRegistryFileTest,
    ::testing::Values(BrokenFile{"RandomBytes", Hive::CurrentUser, makeRandomBytes},
                      BrokenFile{"ForeignDatabase", Hive::LocalMachine, makeForeignDatabase},
                      BrokenFile{"FutureVersion", Hive::CurrentUser, makeFutureVersion},
                      BrokenFile{"MissingTable", Hive::LocalMachine, makeMissingTable},
                      BrokenFile{"ExtraTable", Hive::CurrentUser, makeExtraTable},
                      BrokenFile{"ExtraColumn", Hive::LocalMachine, makeExtraColumn},
                      BrokenFile{"ExtraView", Hive::CurrentUser, makeExtraView},
                      BrokenFile{"DamagedPages", Hive::CurrentUser, makeDamagedPages}),
    [](const auto& param) { return std::string(param.param.name); });

// The file replaced while the store is open: given up, and after `retry` the path is opened
// from the start, so that what the user has done meanwhile decides.
void makeTextFile(const std::string& file) {
  std::ofstream(file, std::ios::binary) << "[settings]\nnot=a database\n";
}

// Nothing leaves the foreign file in place, so the retry must fail again. MovedAway leaves the
// path empty, so a new store is begun. OwnPutBack returns the first file with its old values.
enum class Meanwhile { Nothing, MovedAway, OwnPutBack };

struct ReplacedFile {
  const char* name;
  void (*make)(const std::string& file);
  Meanwhile meanwhile;  // what the user does before the retry

  friend void PrintTo(const ReplacedFile& replaced, std::ostream* out) { *out << replaced.name; }
};

class ReplacedRegistryFileTest : public SqliteRegistryTest,
                                 public ::testing::WithParamInterface<ReplacedFile> {};

TEST_P(ReplacedRegistryFileTest, IsGivenUpUntilARetryFindsAFileThatWorks) {
  const ReplacedFile& replaced = GetParam();
  SqliteRegistry registry(userDb_, machineDb_);
  {
    auto key = registry.openKey(Hive::CurrentUser, "Software\\Tool", true);
    ASSERT_NE(key, nullptr);
    key->writeNumber("Before", 1);
  }
  const std::string own = dir_.file("user/own.db");
  const std::string replacement = dir_.file("user/replacement");
  const std::string movedAway = dir_.file("user/moved-away");
  // A second hard link keeps the store's own file reachable after the rename below takes its name
  // away; the OwnPutBack case brings it back from here.
  ASSERT_EQ(::link(userDb_.c_str(), own.c_str()), 0);
  replaced.make(replacement);
  const std::string before = readBytes(replacement);
  // The rename swaps the directory entry in one step and writes nothing into the file that the
  // store has already opened.
  ASSERT_EQ(std::rename(replacement.c_str(), userDb_.c_str()), 0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(registry.openKey(Hive::CurrentUser, "Software\\Tool", true), nullptr);
  EXPECT_THAT(registry.unavailableReason(Hive::CurrentUser), Optional(HasSubstr(userDb_)));
  // Given up, it stays so while nothing is retried, even once the path works again.
  ASSERT_EQ(std::rename(userDb_.c_str(), movedAway.c_str()), 0);
  // The path is empty now, and a missing file would normally give a key. A null one shows that the
  // store remembers having given up and does not look again.
  EXPECT_EQ(registry.openKey(Hive::CurrentUser, "Software\\Tool", true), nullptr);
  ASSERT_EQ(std::rename(movedAway.c_str(), userDb_.c_str()), 0);

  if (replaced.meanwhile != Meanwhile::Nothing) {
    ASSERT_EQ(std::rename(userDb_.c_str(), movedAway.c_str()), 0);
  }
  if (replaced.meanwhile == Meanwhile::OwnPutBack) {
    ASSERT_EQ(std::rename(own.c_str(), userDb_.c_str()), 0);
  }
  // From here the store may look at the path afresh; the moves above had to be finished first.
  registry.retry(Hive::CurrentUser);
  auto key = registry.openKey(Hive::CurrentUser, "Software\\Tool", true);
  testing::internal::GetCapturedStderr();

  // The foreign file is still at the user path if nothing was done, and otherwise where it was
  // moved; in both places its bytes must be unchanged.
  const std::string& foreignNow = replaced.meanwhile == Meanwhile::Nothing ? userDb_ : movedAway;
  EXPECT_EQ(readBytes(foreignNow), before) << "the other file was changed";
  if (replaced.meanwhile == Meanwhile::Nothing) {
    EXPECT_EQ(key, nullptr);
    EXPECT_THAT(registry.unavailableReason(Hive::CurrentUser), Optional(HasSubstr(userDb_)));
    // The body throws when no key can be opened, so the result is a RegistryError whether the
    // transaction refuses to begin or the body finds the hive unavailable.
    EXPECT_THROW(registry.transaction(Hive::CurrentUser,
                                      [&] {
                                        if (auto again = registry.openKey(Hive::CurrentUser,
                                                                          "Software\\Tool", true)) {
                                          again->writeNumber("After", 2);
                                        } else {
                                          throw RegistryError("not opened");
                                        }
                                      }),
                 RegistryError);
    EXPECT_EQ(readBytes(userDb_), before) << "the other file was changed";
    return;
  }
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(registry.unavailableReason(Hive::CurrentUser), std::nullopt);
  key->writeNumber("After", 2);
  // Tells the two working cases apart: the file put back still holds the 1 written at the start,
  // while a newly made store knows nothing of it.
  EXPECT_EQ(key->readNumber("Before"), replaced.meanwhile == Meanwhile::OwnPutBack
                                           ? std::optional<std::int32_t>(1)
                                           : std::nullopt);
  // A second store on the same paths reads the value from the file, independent of what the first
  // one holds in memory.
  SqliteRegistry reread(userDb_, machineDb_);
  auto stored = reread.openKey(Hive::CurrentUser, "Software\\Tool", false);
  ASSERT_NE(stored, nullptr);
  EXPECT_THAT(stored->readNumber("After"), Optional(2));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReplacedRegistryFileTest,
    ::testing::Values(
        ReplacedFile{"TextFileStillThere", makeTextFile, Meanwhile::Nothing},
        ReplacedFile{"ForeignDatabaseStillThere", makeForeignDatabase, Meanwhile::Nothing},
        ReplacedFile{"TextFileMovedAway", makeTextFile, Meanwhile::MovedAway},
        ReplacedFile{"ForeignDatabaseMovedAway", makeForeignDatabase, Meanwhile::MovedAway},
        ReplacedFile{"TextFileOwnPutBack", makeTextFile, Meanwhile::OwnPutBack},
        ReplacedFile{"ForeignDatabaseOwnPutBack", makeForeignDatabase, Meanwhile::OwnPutBack}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SqliteRegistryTest, AMissingFileIsNoFaultAndIsMadeOnlyByAWrite) {
  for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
    SCOPED_TRACE(hive == Hive::LocalMachine ? "machine" : "user");
    const std::string& file = hive == Hive::CurrentUser ? userDb_ : machineDb_;
    SqliteRegistry registry(userDb_, machineDb_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(registry.openKey(hive, "Software\\Tool", false), nullptr);
    // Creating a key succeeds although there is no file. The key behaves as an empty one, and its
    // parents can be opened too, until a write gives a reason to make the file.
    auto key = registry.openKey(hive, "Software\\Tool\\Settings", true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->readString("Language"), std::nullopt);
    EXPECT_THAT(key->valueNames(), IsEmpty());
    EXPECT_FALSE(key->deleteValue("Language"));
    EXPECT_NE(registry.openKey(hive, "software\\tool", false), nullptr) << "a parent is a key";
    EXPECT_EQ(registry.unavailableReason(hive), std::nullopt);
    // Covers all calls since capturing began: a missing file must be silent, unlike a broken one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(file)) << "reading settings made the file";

    key->writeString("Language", "English");
    RawDb db(file);
    // The first write stores the whole chain of keys that had been pending, parents before
    // children.
    EXPECT_THAT(db.rows("SELECT path FROM keys ORDER BY id"),
                ElementsAre("Software", "Software\\Tool", "Software\\Tool\\Settings"));
    EXPECT_THAT(db.rows("SELECT name, data FROM vals"), ElementsAre("Language|English"));
  }
}

TEST_F(SqliteRegistryTest, AFolderThatCannotBeMadeMeansCannotBeOpened) {
  // A plain file where a folder is needed makes folder creation fail for every user, even root,
  // which removing permissions would not.
  dir_.write("plain-file", "not a folder");
  SqliteRegistry registry(userDb_, dir_.file("plain-file/quorvia/registry.db"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(registry.openKey(Hive::LocalMachine, "Software", true), nullptr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("plain-file/quorvia"));
  EXPECT_NE(registry.openKey(Hive::CurrentUser, "Software", true), nullptr);
  EXPECT_EQ(readBytes(dir_.file("plain-file")), "not a folder");
}

// Starts the writer program; the child is waited for by `waitAll`.
class Writers {
 public:
  // Waits even when a failed ASSERT leaves the test early, so no child is still writing when the
  // fixture's directory is removed.
  ~Writers() { waitAll(); }

  void start(const std::vector<std::string>& args) {
    std::vector<std::string> storage{TM_REGISTRY_WRITER};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once `storage` is complete, because adding to it later could move the
    // strings. The list must end in a null pointer.
    for (auto& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, with 0 for success. A failed ASSERT returns
    // from `start` and records no child.
    ASSERT_EQ(posix_spawn(&pid, TM_REGISTRY_WRITER, nullptr, nullptr, argv.data(), environ), 0);
    pids_.push_back(pid);
  }

  /// True when every writer exited with status 0.
  bool waitAll() {
    bool ok = true;
    for (pid_t pid : pids_) {
      int status = 0;
      // `ok` stands last so that waitpid runs for each child; placed first, one failure would stop
      // the loop from waiting for the others.
      ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    // A later call, such as the one from the destructor, then finds nothing to wait for and
    // returns true.
    pids_.clear();
    return ok;
  }

 private:
  std::vector<pid_t> pids_;
};

TEST_F(SqliteRegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 2;
  constexpr int kValues = 100;
  const std::string keyPath = "Software\\Morvane\\Quorvia\\Race";
  std::vector<std::string> writers;
  // The dash ends the number, so the prefix "thread1-" would not match a name from "thread10-".
  for (int p = 0; p < kProcesses; ++p) writers.push_back("process" + std::to_string(p) + "-");
  for (int t = 0; t < kThreads; ++t) writers.push_back("thread" + std::to_string(t) + "-");

  // Everyone starts on a database that does not exist yet, so creating it races too.
  std::filesystem::create_directories(dir_.file("user"));
  Writers children;
  for (int p = 0; p < kProcesses; ++p) {
    children.start({userDb_, keyPath, writers[p], std::to_string(kValues)});
  }
  SqliteRegistry registry(userDb_, machineDb_);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The prefix is copied while `t` still has this thread's value. Thread prefixes follow the
    // four for processes, so thread 1 uses writers[5]. The registry is shared, but each thread
    // opens a key of its own.
    threads.emplace_back([&, prefix = writers[kProcesses + t]] {
      auto key = registry.openKey(Hive::CurrentUser, keyPath, true);
      ASSERT_NE(key, nullptr);
      for (int n = 0; n < kValues; ++n) key->writeNumber(prefix + std::to_string(n), n);
    });
  }
  for (auto& thread : threads) thread.join();
  // The children must be finished before the values are read, or ones still to come would look
  // lost.
  ASSERT_TRUE(children.waitAll()) << "a writer process failed";

  auto key = registry.openKey(Hive::CurrentUser, keyPath, false);
  ASSERT_NE(key, nullptr);
  const auto names = key->valueNames();
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer);
    int next = 0;  // each writer's values appear in the order it wrote them
    for (const auto& name : names) {
      if (name.starts_with(writer)) {
        // Writers may interleave, but within one writer the numbers must run 0, 1, 2 without a
        // gap. The count of 100 at the end catches values missing from the tail; six writers make
        // 600 in all.
        EXPECT_EQ(name, writer + std::to_string(next));
        EXPECT_THAT(key->readNumber(name), Optional(next));
        ++next;
      }
    }
    EXPECT_EQ(next, kValues);
  }
}

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // A null value clears the variable, while "" sets it to empty, which the path rules can be
  // tested with separately. The name is kept as a pointer, so it must outlive the object; the
  // tests pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because setting the variable may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty `old_` means that the variable was not set before, so it is removed again and not
    // set to "".
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at the wrong moment.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RegistryPathsTest, DefaultDatabasePathsFollowTheEnvironment) {
  struct Case {
    const char* override;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // In order: the override wins over all else; an absolute XDG folder gets
  // "morvane/quorvia/registry.db" added; empty values count as unset; a relative XDG folder is
  // ignored, so the path falls back to ".config" under HOME.
  const Case cases[] = {
      {"/tmp/mine.db", "/xdg", "/home/u", "/tmp/mine.db"},
      {nullptr, "/xdg", "/home/u", "/xdg/morvane/quorvia/registry.db"},
      {"", "", "/home/u", "/home/u/.config/morvane/quorvia/registry.db"},
      {nullptr, "relative", "/home/u", "/home/u/.config/morvane/quorvia/registry.db"},
  };
  for (const Case& c : cases) {
    ScopedEnv user("QUORVIA_USER_REGISTRY", c.override);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(SqliteRegistry::defaultUserDatabasePath(), c.expected);
  }
  {
    // The block restores the variable before the second machine case sets it.
    ScopedEnv machine("QUORVIA_MACHINE_REGISTRY", nullptr);
    EXPECT_EQ(SqliteRegistry::defaultMachineDatabasePath(), "/var/lib/morvane/quorvia/registry.db");
  }
  ScopedEnv machine("QUORVIA_MACHINE_REGISTRY", "/srv/machine.db");
  EXPECT_EQ(SqliteRegistry::defaultMachineDatabasePath(), "/srv/machine.db");
}

}  // namespace
