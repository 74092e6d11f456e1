// SPDX-License-Identifier: MIT
// The shipped English language file against the identifiers that the product looks up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"
#include "support/utf8_check.h"

namespace {

namespace fs = std::filesystem;

// Checks the English language file of the source tree from two sides. A regex scan of the C++
// sources collects the identifiers they name, and a fixture loads the file through the catalogue,
// so that these identifiers and a table of fixed ones can be looked up. The load happens once for
// the whole suite and its tests share the result. The last test goes past the catalogue to the raw
// bytes, where encoding, line form and order can be judged. In the lookups an empty text counts as
// a missing one.
const std::string kEnglishPath = TM_SOURCE_DIR "/languages/english.lng";

// Binary mode hands over the bytes as they are, line ends included. A file that cannot be opened
// leaves `in` failed and is reported, but the report does not stop the test: the caller goes on
// with an empty string. An empty file passes without a report, because inserting nothing sets the
// fail bit of `content`, not of `in`.
std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return content.str();
}

// The identifiers a source text names: every literal first argument of lookupText, and every
// quoted number in the identifier ranges wherever it stands (tables of identifiers).
std::set<std::string> identifiersNamedIn(const std::string& source) {
  // Matches only a literal straight after the parenthesis, blanks allowed; the captured text need
  // not be a number. The `re` delimiter lets the pattern itself hold quotes and parentheses.
  static const std::regex lookup(R"re(lookupText\s*\(\s*"([^"]*)")re");
  // Takes five digits between quotes, 10000 to 19999 or 24000 to 24999. The quotes belong to the
  // match, so a bare 24001 or a longer "100440" is passed over.
  static const std::regex quoted(R"re("(1[0-9]{4}|24[0-9]{3})")re");
  std::set<std::string> ids;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), lookup);
       it != std::sregex_iterator(); ++it) {
    ids.insert((*it)[1]);
  }
  for (auto it = std::sregex_iterator(source.begin(), source.end(), quoted);
       it != std::sregex_iterator(); ++it) {
    const int number = std::atoi((*it)[1].str().c_str());
    // The pattern is wider than the identifier range, so both ends are cut here: "10000" and
    // "24140" match it but are dropped, "10001" and "24139" stay. An identifier that the first
    // loop already found is still held once, as `ids` is a set.
    if (number >= 10001 && number <= 24139) ids.insert((*it)[1]);
  }
  return ids;
}

// The shipped file loaded through the catalogue, as the tool loads it.
class ShippedEnglish : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. `toolDir` has to be set before the file's path
  // is built from it, and it ends in a delimiter because the folder name is simply appended. The
  // file must be in place before the load. Both fakes end with this function; `vars_` lives on for
  // the tests.
  static void SetUpTestSuite() {
    platform::fake::FakeFileSystem files;
    platform::fake::FakeRegistry registry;
    vars_ = new base::Environment;
    vars_->toolDir = "/opt/quorvia/";
    vars_->syntax = platform::fake::FakeFolders::linuxSyntax();
    files.addFile(vars_->toolDir + "languages/english.lng", readWholeFile(kEnglishPath));
    base::loadTextCatalogue(*vars_, files, registry);
  }
  static void TearDownTestSuite() {
    delete vars_;
    vars_ = nullptr;
  }
  static std::string text(std::string_view id) { return base::lookupText(*vars_, id); }

  // Static because googletest builds a new fixture object for each test, while the loaded texts
  // have to outlast them all.
  static base::Environment* vars_;
};

base::Environment* ShippedEnglish::vars_ = nullptr;

TEST(TextIdScanner, FindsLookupArgumentsAndQuotedIdentifiers) {
  const std::string source = R"src(
    caption = lookupText( "24006" );  ask(lookupText("abc", name));
    const Row rows[] = {{"10044", 1}, {"99999", 2}, {"24140", 3}, {"10000", 4}, {"24139", 5}};
    int n = 24001;  f("1234");)src";
  // "abc" comes from the lookup pattern alone, "10044" and "24139" from the quoted one, and
  // "24006" from both. "99999" and "1234" do not fit the quoted pattern, "24140" and "10000" fit
  // it but lie just outside the range, and 24001 has no quotes.
  EXPECT_EQ(identifiersNamedIn(source), (std::set<std::string>{"24006", "abc", "10044", "24139"}));
}

// Texts are looked up by the names of app/text_ids.h; a number anywhere else in the source is a
// text that the header does not name.
TEST(TextIdNames, OnlyTheIdentifierHeaderSpellsIdentifiers) {
  for (const auto& entry : fs::recursive_directory_iterator(TM_SOURCE_DIR "/src")) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    if (entry.path().filename() == "text_ids.h") continue;
    // Comparing with an empty set makes a failure print the identifiers found. A literal first
    // argument of lookupText fails here too, whatever its wording.
    EXPECT_EQ(identifiersNamedIn(readWholeFile(entry.path())), std::set<std::string>{})
        << entry.path();
  }
}

TEST_F(ShippedEnglish, HasEveryIdentifierTheCodeLooksUp) {
  for (const auto& entry : fs::recursive_directory_iterator(TM_SOURCE_DIR "/src")) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    // Here text_ids.h is scanned as well, and it has to be: the test above wants the other source
    // files to name no identifiers, which leaves the header to supply them.
    for (const std::string& id : identifiersNamedIn(readWholeFile(entry.path()))) {
      EXPECT_NE(text(id), "") << id << " named in " << entry.path();
    }
  }
}

TEST_F(ShippedEnglish, HasEveryDesignIdentifierWithItsDesignText) {
  struct Entry {
    const char* id;
    const char* designText;  // nullptr: the wording is ours
  };
  // This table does not depend on the scan, so an identifier that no source names must still be in
  // the file.
  const std::vector<Entry> design = {
      {"10001", "File"},
      {"10002", "Edit"},
      {"10003", "View"},
      {"10004", "Help"},
      {"10005", "Exit"},
      {"10008", "Properties"},
      {"10012", "OK"},
      {"10013", "Cancel"},
      {"10014", "Close"},
      {"10018", "Home Page"},
      {"10019", "About"},
      {"10023", "Help Contents"},
      {"10031", "Remove"},
      {"10044", nullptr},
      {"14009", "Details"},
      {"14014", "No item selected."},
      {"14016", nullptr},
      {"14017", nullptr},
      {"14018", nullptr},
      {"14036", nullptr},
      {"14038", nullptr},
      {"14040", nullptr},
      {"14041", "Comment it"},
      {"14042", "Click here for more information about this entry"},
      {"14043", nullptr},
      {"14044", "Comment"},
      {"14045", "Your comment about this entry"},
      {"14046", "Your opinion about this entry"},
      {"14047", "This will change the risk rating"},
      {"14048", "Submit Comment"},
      {"24001", "Task Manager"},
      {"24002", "New Task (Run...)"},
      {"24003", "Exit Windows"},
      {"24004", "Restart Computer"},
      {"24005", "Shut Down Computer"},
      {"24006", "End Process"},
      {"24007", "Block Process"},
      {"24008", "Block List"},
      {"24009", "Google it"},
      {"24010", "Comment it"},
      {"24011", "Show Details"},
      {"24012", "Name"},
      {"24013", "Rating"},
      {"24014", "Executable"},
      {"24015", "Priority"},
      {"24016", "Threads"},
      {"24017", "CPU"},
      {"24018", "CPU Time"},
      {"24019", "Mem Usage"},
      {"24020", "Company"},
      {"24021", "Started"},
      {"24023", "Set Priority"},
      {"24024", "Realtime"},
      {"24025", "High"},
      {"24026", "AboveNormal"},
      {"24027", "Normal"},
      {"24028", "BelowNormal"},
      {"24029", "Low"},
      {"24030", nullptr},
      {"24031", "General Information"},
      {"24032", "Modules used"},
      {"24033", "Data"},
      {"24034", "Value"},
      {"24035", nullptr},
      {"24036", nullptr},
      {"24037", nullptr},
      {"24038", nullptr},
      {"24039", nullptr},
      {"24040", nullptr},
      {"24041", nullptr},
      {"24042", nullptr},
      {"24043", nullptr},
      {"24044", nullptr},
      {"24045", nullptr},
      {"24046", nullptr},
      {"24047", nullptr},
      {"24048", nullptr},
      {"24049", nullptr},
      {"24050", nullptr},
      {"24051", nullptr},
      {"24052", nullptr},
      {"24053", nullptr},
      {"24054", nullptr},
      {"24055", nullptr},
      {"24056", nullptr},
      {"24057", nullptr},
      {"24058", nullptr},
      {"24059", nullptr},
      {"24060", nullptr},
      {"24061", nullptr},
      {"24062", nullptr},
      {"24063", nullptr},
      {"24064", nullptr},
      {"24065", "Replace Task Manager"},
      {"24066", "Always on top"},
      {"24137", nullptr},
      {"24139", nullptr},
  };
  for (const Entry& entry : design) {
    SCOPED_TRACE(entry.id);
    // The null case needs its own branch: comparing a std::string with a null pointer is
    // undefined.
    if (entry.designText != nullptr) {
      EXPECT_EQ(text(entry.id), entry.designText);
    } else {
      EXPECT_NE(text(entry.id), "");
    }
  }
}

// The texts that fill in a process, a class, an owner, a reason, a failed setting, what could not
// be opened or a count carry placeholders; no other text does, so that a stray "%s" never shows.
// "%s2" only where two things are filled in.
TEST_F(ShippedEnglish, OnlyTheSubstitutingTextsCarryPlaceholders) {
  const std::set<std::string> withPlaceholder = {
      "24030", "24057", "24058", "24150", "24151", "24152", "24153", "24154",
      "24155", "24161", "24170", "24173", "24174", "24175", "24180", "24187",
      "24188", "24189", "24198", "24199", "24207", "24209", "24210", "24211",
      "24212", "24214", "24302", "24303", "24304", "24320", "24321", "24322",
      "25308", "25309", "25310", "25311", "25313", "25315", "25324", "25325",
      "25326", "25327", "25329", "25050", "25051", "25054", "25120", "25121", "25268", "25269", "25270", "25271", "25276"};
  // Each of these must stand in the list above as well, since a text with "%s2" also contains
  // "%s".
  const std::set<std::string> withSecond = {"24030", "24150", "24180", "24187", "24188", "24189",
                                            "24199", "24209", "24210", "24320", "24321", "24322",
                                            "25308", "25309", "25325", "25326", "25327", "25051", "25269"};
  // Goes through the stored lines instead of looking texts up, so that each plural form is checked
  // by itself.
  for (const std::string& line : vars_->englishTexts) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // A plural form ("24180[one]") carries the placeholders of its text.
    const std::string key = line.substr(0, equals);
    // Without a bracket, find gives npos and the whole key is kept; "24180[one]" becomes "24180".
    const std::string id = key.substr(0, key.find('['));
    SCOPED_TRACE(line);
    // Fails in both directions: for a listed text that lost its placeholder and for an unlisted
    // one that gained it.
    EXPECT_EQ(line.find("%s", equals) != std::string::npos, withPlaceholder.count(id) == 1);
    EXPECT_EQ(line.find("%s2") != std::string::npos, withSecond.count(id) == 1);
  }
  // The questions must keep the process they name, wherever the placeholder stands; the priority
  // question also the class.
  EXPECT_NE(base::lookupText(*vars_, "24057", "Editor (ed.exe)").find("Editor (ed.exe)"),
            std::string::npos);
  EXPECT_NE(base::lookupText(*vars_, "24058", "Editor (ed.exe)").find("Editor (ed.exe)"),
            std::string::npos);
  // Were the first value also put into "%s2", "Editor (ed.exe)2" would appear there and the 42
  // would be missing.
  const std::string subject = base::lookupText(*vars_, "24150", "Editor (ed.exe)", "42");
  EXPECT_NE(subject.find("Editor (ed.exe)"), std::string::npos);
  EXPECT_NE(subject.find("42"), std::string::npos);
  // The finished subject goes in as a single value and must come out unbroken inside the question.
  const std::string question = base::lookupText(*vars_, "24030", subject, "High");
  EXPECT_NE(question.find(subject), std::string::npos);
  EXPECT_NE(question.find("High"), std::string::npos);
}

using testsupport::isUtf8;

TEST(ShippedEnglishFile, IsWellFormedUtf8InIdentifierOrder) {
  const std::string content = readWholeFile(kEnglishPath);
  EXPECT_TRUE(isUtf8(content));
  // The text must start right after the equals sign with a non-blank, so "24001=" and "24001=
  // File" are both malformed.
  static const std::regex entry(R"re(([0-9]+)(\[(one|other)\])?=\S.*)re");
  static const std::regex header(R"re(\[[^=\]]*\])re");
  static const std::regex setting(R"re(Locale=en)re");
  // Starts below any valid identifier, and section headers do not reset it: the order runs through
  // the whole file.
  long previous = 0;
  for (const std::string& raw : base::splitLines(content)) {
    const std::string line(base::trim(raw));
    SCOPED_TRACE(line);
    std::smatch match;
    if (line.empty() || std::regex_match(line, header) || std::regex_match(line, setting)) {
      continue;
    }
    // Fatal, unlike the other checks, because the groups read below are meaningful only after a
    // match. `match` points into `line`, which therefore has to be a named string that outlives
    // it.
    ASSERT_TRUE(std::regex_match(line, match, entry)) << "malformed line";
    const long id = std::atol(match[1].str().c_str());
    // The plural forms of a text follow its plain line, which old readers use.
    if (match[2].matched) {
      // 24180, 24180[one], 24180[other] passes; 24181[one] straight after 24180 does not.
      EXPECT_EQ(id, previous) << "a plural form apart from its text";
    } else {
      EXPECT_GT(id, previous) << "out of order or duplicate";
    }
    previous = id;
  }
}

}  // namespace
