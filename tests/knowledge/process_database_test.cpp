// SPDX-License-Identifier: MIT
#include "knowledge/process_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/environment.h"
#include "base/text_utils.h"
#include "knowledge/data_file.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"
#include "platform/plain_text.h"

namespace {

using knowledge::ConversionError;
using knowledge::ProcessDatabaseIndex;
using platform::fake::FakeFileSystem;
using platform::fake::FakeFolders;
using platform::fake::FakeRegistry;

const platform::PathSyntax kLinux = FakeFolders::linuxSyntax();
const platform::PathSyntax kWindows = FakeFolders::windowsSyntax();

std::string pack(const std::string& payload) {
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()), 9);
  packed.resize(size);
  return "QD" + packed;
}

// The number a rating call gives, or "conversion error".
template <typename Fn>
std::string Outcome(Fn&& rate) {
  try {
    return std::to_string(rate());
  } catch (const ConversionError&) {
    return "conversion error";
  }
}

// -------------------------------------------------------------------------------------------
// Loading

TEST(ProcessDatabaseLoad, SplitsTheInflatedLinesAndReplacesTheList) {
  const struct {
    std::string payload;
    std::vector<std::string> lines;
  } cases[] = {
      {"a=1\r\nb=2\rc=3\nd=4", {"a=1", "b=2", "c=3", "d=4"}},
      {"a=1\n", {"a=1"}},
      {"a=1\r\r\nb=2\r", {"a=1", "", "b=2"}},
      {"a=1\n\r\nb=2\r\n", {"a=1", "", "b=2"}},
      // A zero byte damages its own line only; trailing ones are a terminator.
      {"a=1\nb=2" + std::string(1, '\0') + "c=3\nd=4\n", {"a=1", "d=4"}},
      {std::string(1, '\0') + "a=1\nb=2", {"b=2"}},
      {"a=1\nb=2" + std::string(3, '\0'), {"a=1", "b=2"}},
      {std::string(2, '\0'), {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    files.addFile("/opt/quorvia/data/process.dat", pack(c.payload));
    knowledge::SharedNameLists lists;
    lists.processDatabase = {"stale=1"};
    knowledge::loadProcessDatabase(lists, files, "/opt/quorvia/", kLinux);
    EXPECT_EQ(lists.processDatabase, c.lines) << c.payload;
  }
}

// The shipped text with a zero byte in its middle line: the miner entries near its end keep
// their rating, and only the damaged line is lost.
TEST(ProcessDatabaseLoad, AZeroByteInTheMiddleKeepsTheLinesAfterIt) {
  std::ifstream source(TM_SOURCE_DIR "/data/process.txt", std::ios::binary);
  ASSERT_TRUE(source);
  std::string text((std::istreambuf_iterator<char>(source)), {});
  const std::size_t lineCount = base::splitLines(text).size();
  const std::size_t middle = text.find('\n', text.size() / 2) + 1;
  text.insert(middle + 1, 1, '\0');

  FakeFileSystem files;
  files.addFile("/opt/quorvia/data/process.dat", pack(text));
  knowledge::SharedNameLists lists;
  knowledge::loadProcessDatabase(lists, files, "/opt/quorvia/", kLinux);
  EXPECT_EQ(lists.processDatabase.size(), lineCount - 1);
  const ProcessDatabaseIndex index(lists.processDatabase, kLinux);
  EXPECT_EQ(index.lookup("/tmp/xmrig"), 100);
  EXPECT_EQ(index.lookup("/tmp/xmrig-notls"), 100);
}

TEST(ProcessDatabaseLoad, FileLiesInTheDataFolderOfThePlatformsSyntax) {
  FakeFileSystem files;
  files.setPathSyntax(kWindows);
  files.addFile("C:\\Tools\\data\\process.dat", pack("x.exe=5"));
  knowledge::SharedNameLists lists;
  knowledge::loadProcessDatabase(lists, files, "C:\\Tools\\", kWindows);
  EXPECT_EQ(lists.processDatabase, std::vector<std::string>{"x.exe=5"});
}

TEST(ProcessDatabaseLoad, FailureNamesTheFileLeavesTheListEmptyAndOpinionsStillRate) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "name" + std::to_string(i) + "=50\n";
  const std::string path = "/opt/quorvia/data/process.dat";
  const struct {
    const char* what;
    std::optional<std::string> fileBytes;  // nullopt: no file
  } cases[] = {
      {"missing", std::nullopt},
      {"not zlib", std::string("QDplain text, never compressed")},
      {"truncated", pack(big).substr(0, 600)},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    if (c.fileBytes) files.addFile(path, *c.fileBytes);
    knowledge::SharedNameLists lists;
    lists.processDatabase = {"stale=1"};
    try {
      knowledge::loadProcessDatabase(lists, files, "/opt/quorvia/", kLinux);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::exception& error) {
      const bool expectedType =
          c.fileBytes ? dynamic_cast<const knowledge::DataFileError*>(&error) != nullptr
                      : dynamic_cast<const platform::FileError*>(&error) != nullptr;
      EXPECT_TRUE(expectedType) << c.what << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    EXPECT_TRUE(lists.processDatabase.empty()) << c.what;

    const ProcessDatabaseIndex index(lists.processDatabase, kLinux);
    FakeRegistry registry;
    registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true)
        ->writeString("/usr/bin/name1", "2|");
    EXPECT_EQ(knowledge::getProcessRating(index, registry, "/usr/bin/name1"), 100) << c.what;
    EXPECT_EQ(knowledge::getProcessRating(index, registry, "/usr/bin/name2"), -1) << c.what;
  }
}

// -------------------------------------------------------------------------------------------
// Database lookup

TEST(ProcessDatabaseLookup, IntegerValues) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"100", 100},
      {"+7", 7},
      {"-1", -1},
      {"0042", 42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"99999999999999999999999", {}},
      {"", {}},
      {"-", {}},
      {"+", {}},
      {"abc", {}},
      {"1x", {}},
      {" 5", {}},
      {"5 ", {}},
      {"0x10", {}},
      {"1=2", {}},
      {"--1", {}},
  };
  for (const auto& c : cases) {
    if (c.value) {
      EXPECT_EQ(knowledge::parseInteger(c.text), *c.value) << c.text;
    } else {
      EXPECT_THROW(knowledge::parseInteger(c.text), ConversionError) << c.text;
    }
  }
}

TEST(ProcessDatabaseLookup, LastMatchingLineOfEitherKindWins) {
  // clang-format off
  const std::vector<std::string> lines = {
      "# a heading",
      "python3=20",
      "/usr/bin/python3=0",
      "bin/evil=90",
      "tool=30",
      "/opt/a>b/tool=5",
      "dup=10",
      "DUP=60",
      "/x/late=70",
      "late=40",
      "early=40",
      "/y/early=70",
      "bad=abc",
      "/q/bad=5",
      "/s/worse=oops",
      "worse=8",
      "big=250",
      "\\windows\\system32\\svchost.exe=0",
      "worker=40",
      "worker=",
      "/opt/worker=",
      "",
      "long=99999999999",
  };
  // clang-format on
  const ProcessDatabaseIndex index(lines, kLinux);
  const struct {
    const char* path;
    const char* outcome;
  } cases[] = {
      {"/usr/bin/python3", "0"},  // suffix entry after the file-name entry
      {"/home/u/python3", "20"},  // only the file name matches
      {"/USR/Bin/PYTHON3", "0"},  // ASCII letters fold
      {"python3", "20"},          // a bare name meets file-name entries only
      {"/usr/bin/python3.11", "-1"},
      {"/usr/sbin/evil", "90"},  // a suffix need not start at a folder boundary
      {"evil", "-1"},
      {"/opt/a=b/tool", "5"},  // "=" of the path is ">" of the name
      {"/opt/a>b/tool", "5"},
      {"/opt/axb/tool", "30"},
      {"/a/dup", "60"},    // the later of two equal names
      {"/x/late", "40"},   // file-name line after the suffix line
      {"/y/early", "70"},  // suffix line after the file-name line
      {"/z/early", "40"},
      {"/q/bad", "5"},
      {"/r/bad", "-1"},  // a value that is no integer rates nothing
      {"/s/worse", "8"},
      {"/p/big", "250"},  // out-of-scale values pass through
      {"/usr/bin/unknown", "-1"},
      {"/usr/bin/", "-1"},  // an empty file name: headings and blank lines are no entries
      {"", "-1"},
      {"/opt/worker", "40"},  // entries without a rating hide no earlier entry
      {"/p/long", "-1"},
      {"/usr/bin/svchost.exe", "-1"},  // "\" is no delimiter here: that entry is a file name
      {"\\windows\\system32\\svchost.exe", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome([&] { return index.lookup(c.path); }), c.outcome) << c.path;
  }
}

TEST(ProcessDatabaseLookup, WindowsSyntaxClassifiesByItsDelimitersAndDriveColon) {
  const std::vector<std::string> lines = {
      "svchost.exe=50",
      "\\Windows\\System32\\svchost.exe=0",
      "/usr/bin/python3=0",
      "python3=20",
  };
  const ProcessDatabaseIndex index(lines, kWindows);
  const struct {
    const char* path;
    std::int32_t rating;
  } cases[] = {
      {"C:\\WINDOWS\\system32\\svchost.exe", 0},
      {"C:\\Users\\u\\AppData\\svchost.exe", 50},
      {"D:svchost.exe", 50},
      {"C:/Windows/System32/svchost.exe", 50},
      {"C:\\usr\\bin\\python3", 20},
      {"C:/usr/bin/python3", 20},  // the last line wins over the earlier suffix
  };
  for (const auto& c : cases) EXPECT_EQ(index.lookup(c.path), c.rating) << c.path;
  EXPECT_EQ(ProcessDatabaseIndex().lookup("C:\\x.exe"), -1);
}

// -------------------------------------------------------------------------------------------
// The user's opinion

TEST(ProcessRating, StoredOpinionOverridesTheDatabase) {
  const std::vector<std::string> lines = {"tool=30", "bad=abc"};
  const ProcessDatabaseIndex index(lines, kLinux);
  const struct {
    const char* path;
    std::optional<std::string> stored;  // nullopt: no value
    const char* outcome;
  } cases[] = {
      {"/opt/tool", std::nullopt, "30"},
      {"/opt/tool", "0|", "50"},
      {"/opt/tool", "1|fine", "0"},
      {"/opt/tool", "2|bad|really\r\nbad", "100"},
      {"/opt/tool", "3|", "-1"},
      {"/opt/tool", "-1|", "30"},
      {"/opt/tool", "7|x", "30"},
      {"/opt/tool", "", "30"},
      {"/opt/tool", "2 without a bar", "30"},
      {"/opt/tool", "|empty index", "conversion error"},
      {"/opt/tool", "two|x", "conversion error"},
      {"/unrated/x", "2|", "100"},
      {"/unrated/x", "3|", "-1"},
      {"/opt/bad", "1|", "0"},  // the malformed database line rates nothing
  };
  for (const auto& c : cases) {
    FakeRegistry registry;
    if (c.stored) {
      registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true)
          ->writeString(c.path, *c.stored);
    }
    EXPECT_EQ(Outcome([&] { return knowledge::getProcessRating(index, registry, c.path); }),
              c.outcome)
        << c.path << " " << c.stored.value_or("(none)");
  }
}

TEST(ProcessRating, ValueIsNamedByTheTrimmedPathUnderTheToolsCommentKey) {
  EXPECT_EQ(knowledge::commentKeyPath(), std::string(base::kToolKey) + "\\comment");
  const ProcessDatabaseIndex index(std::vector<std::string>{"tool=30"}, kLinux);
  FakeRegistry registry;
  registry
      .openKey(platform::Hive::CurrentUser, "\\SOFTWARE\\Morvane\\Quorvia\\TasksManager\\Comment",
               true)
      ->writeString("/OPT/Tool", "2|");
  EXPECT_EQ(knowledge::getProcessRating(index, registry, " \t/opt/tool\n"), 100);
  EXPECT_EQ(knowledge::getProcessRating(index, registry, "/opt/other/tool"), 30);
}

// A Linux path may hold any bytes: the value name keeps UTF-8 as it is (names stored before stay
// valid) and turns every other byte into a character of its own, so that the name is UTF-8 and
// tells each path from every other.
TEST(ProcessRating, ValueNameOfAnyPathBytes) {
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"/usr/bin/tool", "/usr/bin/tool"},
      {" /usr/bin/tool\n", "/usr/bin/tool"},
      {"/opt/caf\xC3\xA9/\xE4\xB8\x96", "/opt/caf\xC3\xA9/\xE4\xB8\x96"},
      {"/opt/caf\xE9", "/opt/caf\xF4\x8F\xBF\xA9"},                // Latin-1 "é": U+10FFE9
      {"/opt/\x80x", "/opt/\xF4\x8F\xBE\x80x"},                    // a lone continuation byte
      {"/opt/\xC3", "/opt/\xF4\x8F\xBF\x83"},                      // a character cut off
      {"/opt/\xC0\xAF", "/opt/\xF4\x8F\xBF\x80\xF4\x8F\xBE\xAF"},  // an overlong "/"
      {"/opt/\xED\xA0\x80", "/opt/\xF4\x8F\xBF\xAD\xF4\x8F\xBE\xA0\xF4\x8F\xBE\x80"},
      {"", ""},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    const std::string name = knowledge::commentValueName(c.path);
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_TRUE(platform::text::isUtf8(name)) << c.path;
    EXPECT_EQ(knowledge::pathOfCommentValueName(name), base::trim(c.path)) << c.path;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(cases) - 1);  // the two spellings of /usr/bin/tool agree

  // What the user said about such a program reaches its rating.
  const ProcessDatabaseIndex index(std::vector<std::string>{"caf\xE9=30"}, kLinux);
  FakeRegistry registry;
  registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true)
      ->writeString(knowledge::commentValueName("/opt/caf\xE9"), "2|");
  EXPECT_EQ(knowledge::getProcessRating(index, registry, "/opt/caf\xE9"), 100);
  EXPECT_EQ(knowledge::getProcessRating(index, registry, "/opt/caf\xC3\xA9"), -1);
}

// A rating only reads the comments: asking creates no key, so the listing and the exporter leave
// the settings as they found them.
TEST(ProcessRating, AskingCreatesNoCommentKey) {
  const ProcessDatabaseIndex index(std::vector<std::string>{"tool=30"}, kLinux);
  FakeRegistry registry;
  EXPECT_EQ(knowledge::getProcessRating(index, registry, "/opt/tool"), 30);
  EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), false),
            nullptr);
  EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false), nullptr);
}

TEST(ProcessRating, RegistryFailures) {
  const ProcessDatabaseIndex index(std::vector<std::string>{"tool=30"}, kLinux);
  const auto comments = [](FakeRegistry& registry) {
    return registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true);
  };

  FakeRegistry numeric;
  comments(numeric)->writeNumber("/opt/tool", 2);
  EXPECT_THROW(knowledge::getProcessRating(index, numeric, "/opt/tool"), platform::RegistryError);

  FakeRegistry closed;
  comments(closed)->writeString("/opt/tool", "2|");
  closed.setHiveOpenable(platform::Hive::CurrentUser, false);
  EXPECT_EQ(knowledge::getProcessRating(index, closed, "/opt/tool"), 30);

  FakeRegistry readOnly;  // the key is missing and cannot be created
  readOnly.setFailWrites(true);
  EXPECT_EQ(knowledge::getProcessRating(index, readOnly, "/opt/tool"), 30);

  FakeRegistry readOnlyWithKey;  // an existing key still opens and is read
  comments(readOnlyWithKey)->writeString("/opt/tool", "1|");
  readOnlyWithKey.setFailWrites(true);
  EXPECT_EQ(knowledge::getProcessRating(index, readOnlyWithKey, "/opt/tool"), 0);
}

// -------------------------------------------------------------------------------------------
// The index against the plain walk from the last line, skipping the lines that are no entries

std::int32_t referenceWalk(const std::vector<std::string>& lines, const std::string& path,
                           const platform::PathSyntax& syntax) {
  const std::string query = base::replaceAll(base::asciiLower(path), "=", ">");
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    std::int32_t value = 0;
    try {
      value = knowledge::parseInteger(lines[i].substr(eq + 1));
    } catch (const ConversionError&) {
      continue;
    }
    const std::string name = base::asciiLower(lines[i].substr(0, eq));
    const bool matches = name.find_first_of(syntax.delimiters) != std::string::npos
                             ? query.ends_with(name)
                             : base::fileNamePart(query, syntax) == name;
    if (matches) return value;
  }
  return -1;
}

TEST(ProcessDatabaseIndexProperty, AgreesWithTheReferenceWalk) {
  std::mt19937 random(20240521);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  const std::vector<std::string> pieces = {"a", "B", "ab", "x.exe", "X.EXE", ">", "c:"};
  const std::vector<std::string> values = {"0", "7", "-3", "+100", "250", "", "x", " 1", "2=3"};

  for (const platform::PathSyntax& syntax : {kLinux, kWindows}) {
    const std::vector<std::string> delimiters = {"/", "\\"};
    const auto randomPath = [&](std::size_t maxParts) {
      std::string path = chance(40) ? pick(delimiters) : "";
      const std::size_t parts = std::uniform_int_distribution<std::size_t>(1, maxParts)(random);
      for (std::size_t i = 0; i < parts; ++i) {
        if (i > 0) path += pick(delimiters);
        path += pick(pieces);
      }
      return path;
    };
    for (int round = 0; round < 3000; ++round) {
      std::vector<std::string> lines;
      const int count = std::uniform_int_distribution<int>(0, 12)(random);
      for (int i = 0; i < count; ++i) {
        const std::string name = randomPath(3);
        lines.push_back(chance(10) ? name : name + "=" + pick(values));
      }
      const ProcessDatabaseIndex index(lines, syntax);
      for (int q = 0; q < 20; ++q) {
        std::string path = randomPath(4);
        if (!lines.empty() && chance(50)) {
          // Paths that end like a line's name, with "=" where the name has ">".
          const std::string& line =
              lines[std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(random)];
          path = randomPath(2) + pick(delimiters) + line.substr(0, line.find('='));
        }
        if (chance(30)) path = base::replaceAll(path, ">", "=");
        if (chance(30)) path = base::asciiUpper(path);
        ASSERT_EQ(Outcome([&] { return index.lookup(path); }),
                  Outcome([&] { return referenceWalk(lines, path, syntax); }))
            << "path " << path << " round " << round << " syntax " << syntax.delimiters;
      }
    }
  }
}

// -------------------------------------------------------------------------------------------
// The shipped database

class ShippedDatabase : public testing::Test {
 protected:
  void SetUp() override {
    std::ifstream packed(TM_BIN_DIR "/data/process.dat", std::ios::binary);
    ASSERT_TRUE(packed) << "build tm_data_files first";
    files_.addFile(TM_BIN_DIR "/data/process.dat",
                   std::string((std::istreambuf_iterator<char>(packed)), {}));
    knowledge::loadProcessDatabase(lists_, files_, TM_BIN_DIR "/", kLinux);
  }

  FakeFileSystem files_;
  knowledge::SharedNameLists lists_;
};

TEST_F(ShippedDatabase, RatesKnownProcesses) {
  const ProcessDatabaseIndex onLinux(lists_.processDatabase, kLinux);
  const ProcessDatabaseIndex onWindows(lists_.processDatabase, kWindows);
  const struct {
    const ProcessDatabaseIndex* index;
    const char* path;
    std::int32_t low;
    std::int32_t high;
  } cases[] = {
      {&onLinux, "/usr/lib/systemd/systemd", 0, 5},
      {&onLinux, "systemd", 0, 5},
      {&onLinux, "System", 0, 5},
      {&onLinux, "/usr/bin/bash", 0, 10},
      {&onLinux, "/usr/bin/python3", 0, 10},
      {&onLinux, "/tmp/xmrig", 90, 100},
      {&onLinux, "/dev/shm/kdevtmpfsi", 90, 100},
      {&onWindows, "C:\\Windows\\System32\\svchost.exe", 0, 5},
      {&onWindows, "C:\\Users\\u\\AppData\\Roaming\\svchost.exe", 40, 100},
      {&onWindows, "C:\\Users\\u\\Downloads\\xmrig.exe", 90, 100},
  };
  for (const auto& c : cases) {
    const std::int32_t rating = c.index->lookup(c.path);
    EXPECT_GE(rating, c.low) << c.path;
    EXPECT_LE(rating, c.high) << c.path;
  }
}

TEST_F(ShippedDatabase, EveryLineIsAHeadingOrAConsistentEntry) {
  std::map<std::string, std::pair<std::int32_t, std::size_t>> seen;  // name → rating, line
  for (std::size_t i = 0; i < lists_.processDatabase.size(); ++i) {
    const std::string& line = lists_.processDatabase[i];
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      EXPECT_TRUE(line.empty() || line.starts_with('#')) << "line " << i + 1 << ": " << line;
      continue;
    }
    const std::string name = base::asciiLower(line.substr(0, eq));
    EXPECT_FALSE(name.empty() || base::trim(name) != name) << "line " << i + 1 << ": " << line;
    std::int32_t rating = -1;
    EXPECT_NO_THROW(rating = knowledge::parseInteger(line.substr(eq + 1))) << "line " << i + 1;
    EXPECT_TRUE(rating >= 0 && rating <= 100) << "line " << i + 1 << ": " << line;
    const auto [it, fresh] = seen.emplace(name, std::make_pair(rating, i + 1));
    EXPECT_TRUE(fresh || it->second.first == rating)
        << name << " rated " << it->second.first << " in line " << it->second.second << " and "
        << rating << " in line " << i + 1;
  }
}

}  // namespace
