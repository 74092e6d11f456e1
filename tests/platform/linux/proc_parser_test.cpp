// SPDX-License-Identifier: MIT
#include "platform/linux/linux_proc_parser.h"

#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace platform::linuxos {
namespace {

using namespace std::string_literals;

// The fields of a stat line after the name, as a 6.x kernel prints them; every value the
// parser keeps is distinct so that a field read from the wrong column shows.
std::string statFields(const std::map<int, std::string>& changes = {}, std::size_t count = 52) {
  // Index 0 is the state letter, so an index here is the field number of the proc manual minus 3:
  // the start time, field 22, is index 19, and the policy, field 41, is index 38.
  std::istringstream in(
      "S 17 100 100 0 -1 4194560 11 0 0 0 37 23 0 0 25 5 3 0 98765 8822784 300 "
      "18446744073709551615 1 1 0 0 0 0 0 4096 1256 0 0 0 17 3 0 3 0 0 0 0 0 0 0 0 0 0 0 0 0");
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  // Changes go in before the resize, so their indexes always refer to the full layout. The access
  // is unchecked: an index past the literal's last field is undefined behaviour.
  for (const auto& [index, value] : changes) fields[static_cast<std::size_t>(index)] = value;
  // A smaller count cuts columns off the end, as a kernel that prints fewer of them would. A count
  // of 20 keeps indexes 0 to 19 and so ends with the start time.
  fields.resize(count);
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
  return text;
}

// The name goes in unescaped, as the kernel writes it, so a test can put parentheses, blanks or
// newlines into it. The process id is fixed at 4242, and tests that need another prefix build the
// line by hand.
std::string statLine(const std::string& name, const std::string& fields = statFields()) {
  return "4242 (" + name + ") " + fields + "\n";
}

TEST(ProcParserStat, ReadsEachFieldFromItsColumn) {
  const auto stat = parsePidStat(statLine("bash"));
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->processId, 4242u);
  EXPECT_EQ(stat->name, "bash");
  EXPECT_EQ(stat->state, 'S');
  EXPECT_EQ(stat->parentProcessId, 17u);
  EXPECT_EQ(stat->flags, 4194560u);
  EXPECT_EQ(stat->userTicks, 37u);
  EXPECT_EQ(stat->systemTicks, 23u);
  EXPECT_EQ(stat->priority, 25);
  EXPECT_EQ(stat->nice, 5);
  EXPECT_EQ(stat->threadCount, 3u);
  EXPECT_EQ(stat->startTicks, 98765u);
  EXPECT_EQ(stat->policy, 3);
  // The default flags 4194560 are 0x400100, without 0x200000, the bit by which Linux marks a
  // kernel thread.
  EXPECT_FALSE(stat->isKernelThread());
  EXPECT_FALSE(stat->isZombie());
}

// Verbatim from a 7.x kernel: a copy of sleep run with "chrt -r 7 nice -n 3".
TEST(ProcParserStat, LineAsTheKernelWritesIt) {
  const auto stat = parsePidStat(
      "18421 (rtcap) S 18420 18417 4151 0 -1 4194560 299 0 2 0 0 0 0 0 -8 3 1 0 234452 2990080 "
      "394 18446744073709551615 94056473677824 94056473695753 140734688093360 0 0 0 0 6 0 1 0 0 "
      "17 14 7 2 0 0 0 94056473709840 94056473711104 94057373634560 140734688098677 "
      "140734688098690 140734688098690 140734688100333 0\n");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->processId, 18421u);
  EXPECT_EQ(stat->name, "rtcap");
  EXPECT_EQ(stat->parentProcessId, 18420u);
  // For real-time policies the kernel prints -1 minus the real-time priority, so "chrt -r 7" shows
  // as -8. The nice value is a separate column and stays 3 even though it has no effect on round
  // robin.
  EXPECT_EQ(stat->priority, -8);
  EXPECT_EQ(stat->nice, 3);
  EXPECT_EQ(stat->threadCount, 1u);
  EXPECT_EQ(stat->startTicks, 234452u);
  EXPECT_EQ(stat->policy, 2);
}

// The flags 69238880 are 0x4208060 and include the kernel thread bit 0x200000. The name holds a
// slash, a colon and a dash, and priority and nice are both negative, so the parser has to read
// these two columns as signed numbers.
TEST(ProcParserStat, KernelThreadZombieAndRealTimeFields) {
  const auto stat = parsePidStat(
      statLine("kworker/0:1-events",
               statFields({{0, "Z"}, {6, "69238880"}, {15, "-51"}, {16, "-20"}, {38, "1"}})));
  ASSERT_TRUE(stat);
  EXPECT_TRUE(stat->isKernelThread());
  EXPECT_TRUE(stat->isZombie());
  EXPECT_EQ(stat->priority, -51);
  EXPECT_EQ(stat->nice, -20);
  EXPECT_EQ(stat->policy, 1);
}

// The line ends at the start time, so the policy column is absent. That is accepted and leaves the
// policy false, whereas a policy that is present but malformed makes the whole line fail in the
// rejection cases below. One field fewer, 19, is refused as well because the start time is
// required.
TEST(ProcParserStat, OldKernelsWithoutPolicyStillParse) {
  const auto stat = parsePidStat(statLine("init", statFields({}, 20)));
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->startTicks, 98765u);
  EXPECT_FALSE(stat->policy);
}

// The parameter is the process name alone. The test wraps it with statLine(), so the fields after
// it are the defaults and any shift in them comes from the name.
class ProcParserStatName : public ::testing::TestWithParam<std::string> {};

// A process names itself: the name may hold anything, and only the last ")" is the kernel's.
TEST_P(ProcParserStatName, NameIsBetweenFirstOpenAndLastClose) {
  const auto stat = parsePidStat(statLine(GetParam()));
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->name, GetParam());
  // Parent and start time show that parsing resumed after the right parenthesis. For the name ") S
  // 1 2 3 (" a search for the first ")" would find a plausible state and a parent of 1 instead of
  // 17.
  EXPECT_EQ(stat->parentProcessId, 17u);
  EXPECT_EQ(stat->startTicks, 98765u);
}

// The empty name and the name of three blanks must come back unchanged, neither refused nor
// trimmed. "abcdefghijklmno" has 15 characters, the longest comm the kernel keeps, while the last
// name of 1 << 20 characters shows that the parser itself sets no such limit.
INSTANTIATE_TEST_SUITE_P(ProcHostileNames, ProcParserStatName,
                         ::testing::Values("worker ) (job)", "a\nb", "(", ")", "", "   ",
                                           "abcdefghijklmno", ") S 1 2 3 (", "((x))",
                                           std::string(1 << 20, 'n')));

// The parameter here is the whole line, not just the name, so that the process id and the
// parentheses can be broken too.
class ProcParserStatRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(ProcParserStatRejects, MalformedLineGivesNothing) {
  EXPECT_FALSE(parsePidStat(GetParam())) << GetParam();
}

// The first cases break the frame: a missing parenthesis, a missing or non-canonical id such as
// 0042, or no blank on either side of the name. The others change one column of a good line. Flags
// of 99999999999 and a priority of 9999999999 exceed 32 bits, the 23-digit tick count exceeds 64,
// and nice must lie in -20 to 19, so -21 and 20 fail just outside. The session, index 3, is
// checked although no test reads it from the result. The last id, 4294967296, is 2^32, one more
// than 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    ProcBadInput, ProcParserStatRejects,
    ::testing::Values(
        "", "4242", "4242 (bash", "4242 bash) " + statFields(), "(bash) " + statFields(),
        " (bash) " + statFields(), "abc (bash) " + statFields(), "0042 (bash) " + statFields(),
        "4242(bash) " + statFields(), "4242 (bash)" + statFields(), "4242 (bash)\n", "4242 ()",
        statLine("bash", statFields({}, 19)), statLine("bash", statFields({{0, "SS"}})),
        statLine("bash", statFields({{1, "x"}})), statLine("bash", statFields({{1, "-1"}})),
        statLine("bash", statFields({{3, "1.5"}})),
        statLine("bash", statFields({{6, "99999999999"}})),
        statLine("bash", statFields({{11, "12x"}})),
        statLine("bash", statFields({{12, "99999999999999999999999"}})),
        statLine("bash", statFields({{12, std::string(10000, '9')}})),
        statLine("bash", statFields({{15, "9999999999"}})),
        statLine("bash", statFields({{16, "-21"}})), statLine("bash", statFields({{16, "20"}})),
        statLine("bash", statFields({{17, "-1"}})), statLine("bash", statFields({{19, "-"}})),
        statLine("bash", statFields({{38, "x"}})), statLine("bash", statFields({{38, "-1"}})),
        "4294967296 (bash) " + statFields()));

// The per-processor lines add up to the total, for example user 60 + 40 = 100 and idle 400 + 600 =
// 1000. There is no cpu1, as when a processor is offline, so that an index taken from the position
// in the list would show as wrong.
constexpr char kSystemStat[] =
    "cpu  100 5 50 1000 20 3 2 1 7 0\n"
    "cpu0 60 5 30 400 10 2 1 1 7 0\n"
    "cpu2 40 0 20 600 10 1 1 0 0 0\n"
    "intr 123456 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
    "ctxt 987654\n"
    "btime 1700000000\n"
    "processes 4321\n"
    "procs_running 2\n"
    "softirq 100 1 2 3 4 5 6 7 8 9 10\n";

TEST(ProcParserSystemStat, ReadsTotalsProcessorsAndBootTime) {
  const auto stat = parseSystemStat(kSystemStat);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->bootTime, 1700000000u);
  // Guest time (the 7 of the ninth column) is already part of user time.
  EXPECT_EQ(stat->total.allTicks(), 100u + 5 + 50 + 1000 + 20 + 3 + 2 + 1);
  // Waiting for I/O counts as idle: 1000 idle + 20 iowait.
  EXPECT_EQ(stat->total.idleTicks(), 1020u);
  ASSERT_EQ(stat->cpus.size(), 2u);
  EXPECT_EQ(stat->cpus[0].index, 0u);
  // The index comes from the digits in "cpu2", not from the place in the vector, which is 1. Code
  // that matches processors between two readings must go by this index.
  EXPECT_EQ(stat->cpus[1].index, 2u);
  EXPECT_EQ(stat->cpus[1].ticks.user, 40u);
  EXPECT_EQ(stat->cpus[1].ticks.idle, 600u);
  EXPECT_EQ(stat->cpus[1].ticks.iowait, 10u);
}

// Columns that are not there count as zero, so the total is 1 + 2 + 3 + 4 = 10 and idle is 4 with
// no iowait added. The last line has no newline and is still read, and a missing btime line leaves
// the boot time false without failing the parse.
TEST(ProcParserSystemStat, FourColumnLinesOfOldKernels) {
  const auto stat = parseSystemStat("cpu 1 2 3 4\ncpu0 1 2 3 4");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->total.allTicks(), 10u);
  EXPECT_EQ(stat->total.idleTicks(), 4u);
  EXPECT_FALSE(stat->bootTime);
}

// The intr line grows to two million characters here. The btime line comes after it, so the parser
// must get past the whole line and still find what follows.
TEST(ProcParserSystemStat, HugeLinesOfOtherCountersAreSkipped) {
  std::string text = "cpu 1 2 3 4 5 6 7 8\nintr";
  for (int i = 0; i < 200000; ++i) text += " 123456789";
  text += "\nbtime 5\n";
  const auto stat = parseSystemStat(text);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->bootTime, 5u);
}

class ProcParserSystemStatRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(ProcParserSystemStatRejects, MalformedTextGivesNothing) {
  EXPECT_FALSE(parseSystemStat(GetParam())) << GetParam();
}

// Only the total "cpu" line is required, with at least four columns, and cpu0 cannot stand in for
// it. A second total or a second btime is refused instead of one of them winning. A btime line may
// be absent, but if it is there it needs a plain decimal number, so an empty one and 1e9 both
// fail. 99999999999999999999 does not fit 64 bits.
INSTANTIATE_TEST_SUITE_P(
    ProcBadInput, ProcParserSystemStatRejects,
    ::testing::Values("", "btime 1700000000\n", "cpu0 1 2 3 4\n", "cpu 1 2 3\n", "cpu 1 2 x 4\n",
                      "cpu 1 2 -3 4\n", "cpu 1 2 3 4\ncpux 1 2 3 4\n", "cpu 1 2 3 4\ncpu 1 2 3 4\n",
                      "cpu 1 2 3 4\nbtime\n", "cpu 1 2 3 4\nbtime 1e9\n",
                      "cpu 1 2 3 4\nbtime 1\nbtime 2\n", "cpu 99999999999999999999 2 3 4\n"));

// The raw text holds NUL bytes between arguments, so it must be a std::string built with the s
// suffix; a plain literal would end at the first NUL.
struct CommandLineCase {
  std::string raw;
  std::string line;
};

class ProcParserCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ProcParserCommandLine, JoinsArgumentsQuotingThoseWithBlanks) {
  EXPECT_EQ(joinCommandLine(GetParam().raw), GetParam().line);
}

// Arguments are joined by one blank, and one that holds a blank or a tab gets double quotes. NULs
// at the end are dropped, so the padded sshd title gains no trailing blanks. An empty argument
// before the last one stays visible only as an extra blank: a, nothing, b gives "a  b". In
// "\0001000" the escape takes three octal digits, so it is a NUL followed by the text 1000.
INSTANTIATE_TEST_SUITE_P(
    ProcCases, ProcParserCommandLine,
    ::testing::Values(CommandLineCase{""s, ""}, CommandLineCase{"\0"s, ""},
                      CommandLineCase{"sleep\0"s, "sleep"},
                      CommandLineCase{"/bin/sleep\0001000\0"s, "/bin/sleep 1000"},
                      CommandLineCase{"/usr/bin/app\0two words\0x\0"s,
                                      "/usr/bin/app \"two words\" x"},
                      CommandLineCase{"/opt/my app/run\0-v\0"s, "\"/opt/my app/run\" -v"},
                      CommandLineCase{"a\0tab\there\0"s, "a \"tab\there\""},
                      CommandLineCase{"no-nul-at-end"s, "no-nul-at-end"},
                      CommandLineCase{"a\0\0b\0"s, "a  b"}, CommandLineCase{"\0x\0"s, " x"},
                      CommandLineCase{"sshd: user [priv]\0\0\0\0\0\0"s, "\"sshd: user [priv]\""}));

struct TitleCase {
  std::string raw;
  std::string title;
};

class ProcParserCommandLineTitle : public ::testing::TestWithParam<TitleCase> {};

// A process that overwrites its argument area leaves one text with blanks in it instead of
// NUL-separated arguments. Such text is returned as the title, and in every other case the result
// is empty.
TEST_P(ProcParserCommandLineTitle, OneArgumentWithBlanksIsARewrittenTitle) {
  EXPECT_EQ(commandLineTitle(GetParam().raw), GetParam().title);
}

// Trailing NULs do not count as further arguments, but a trailing blank belongs to the title and
// is kept. "/opt/my app/run" has a blank in its first argument, yet the -v after it shows a real
// argument list, so there is no title. "sleep" is a single argument but has no blank.
INSTANTIATE_TEST_SUITE_P(
    ProcCases, ProcParserCommandLineTitle,
    ::testing::Values(TitleCase{"sshd: user [priv]\0\0\0\0\0\0"s, "sshd: user [priv]"},
                      TitleCase{"postgres: checkpointer "s, "postgres: checkpointer "},
                      TitleCase{"nginx: worker process\0"s, "nginx: worker process"},
                      TitleCase{"/usr/bin/app\0--name\0two words\0"s, ""},
                      TitleCase{"/opt/my app/run\0-v\0"s, ""}, TitleCase{"sleep\0"s, ""},
                      TitleCase{""s, ""}, TitleCase{"\0\0"s, ""}));

// The first member only labels the case in a failure message. cmdline and comm stand for the two
// sources a name can come from, and the last member is the expected result.
struct FallbackNameCase {
  const char* what;
  std::string cmdline;
  std::string comm;
  std::string name;
};

class ProcParserFallbackName : public ::testing::TestWithParam<FallbackNameCase> {};

// The part after the last slash of the first argument wins, because comm may be cut:
// "a-very-long-dae" is 15 bytes of a longer name. A rewritten title, a control character, a path
// ending in a slash or an empty command line leads to comm instead. From comm an incomplete UTF-8
// character at the end is removed, so "abc" plus three bytes of a four-byte character gives "abc".
// If nothing is left, the process id 4321 passed here becomes the name, so the result is not
// empty.
TEST_P(ProcParserFallbackName, ProgramOfTheFirstArgumentElseWholeCharactersOfComm) {
  EXPECT_EQ(fallbackProcessName(GetParam().cmdline, GetParam().comm, 4321), GetParam().name)
      << GetParam().what;
}

// The kernel cuts comm to 15 bytes, wherever a character ends.
INSTANTIATE_TEST_SUITE_P(
    ProcCases, ProcParserFallbackName,
    ::testing::Values(
        FallbackNameCase{"path", "/usr/lib/a-very-long-daemon-name\0--flag\0"s, "a-very-long-dae",
                         "a-very-long-daemon-name"},
        FallbackNameCase{"bare name", "worker\0"s, "worker", "worker"},
        FallbackNameCase{"login shell", "-bash\0"s, "bash", "bash"},
        FallbackNameCase{"cut after the first argument", "/opt/tool\0--a"s, "tool", "tool"},
        FallbackNameCase{"rewritten title", "sshd: user [priv]\0\0"s, "sshd", "sshd"},
        FallbackNameCase{"zombie: no command line", ""s, "defunct", "defunct"},
        FallbackNameCase{"no NUL: cut before the first argument ended", "/opt/a-very-long"s,
                         "a-very-long", "a-very-long"},
        FallbackNameCase{"control character", "/opt/bad\nname\0"s, "bad", "bad"},
        FallbackNameCase{"folder only", "/opt/\0"s, "opt", "opt"},
        FallbackNameCase{"comm cut in a two-byte character", ""s, "Prozess-f\xC3\xBCr-T\xC3",
                         "Prozess-f\xC3\xBCr-T"},
        FallbackNameCase{"comm cut in a three-byte character", ""s, "\xE2\x82\xAC\xE2\x82",
                         "\xE2\x82\xAC"},
        FallbackNameCase{"comm cut in a four-byte character", ""s, "abc\xF0\x9F\x98", "abc"},
        FallbackNameCase{"whole characters stay", ""s, "caf\xC3\xA9", "caf\xC3\xA9"},
        FallbackNameCase{"nothing at all", ""s, ""s, "4321"},
        FallbackNameCase{"only a cut character", ""s, "\xC3", "4321"}));

// Zero resident pages is a valid answer and differs from a failed parse. 8000000000 needs more
// than 32 bits, and the text may end without a newline.
TEST(ProcParserStatm, ResidentIsTheSecondField) {
  EXPECT_EQ(parseStatmResidentPages("2000 300 100 5 0 400 0\n"), 300u);
  EXPECT_EQ(parseStatmResidentPages("0 0 0 0 0 0 0\n"), 0u);
  EXPECT_EQ(parseStatmResidentPages("9000000000 8000000000 1 1 0 1 0"), 8000000000u);
}

// Every field present is checked, not only the resident one: "seven" in the last column spoils an
// otherwise good line. A lone "2000" lacks the second field.
TEST(ProcParserStatm, MalformedTextGivesNothing) {
  for (const char* text : {"", "\n", "2000", "2000 x 1", "2000 -3 1", "1 2 3 4 5 6 seven",
                           "1 99999999999999999999 3"}) {
    EXPECT_FALSE(parseStatmResidentPages(text)) << text;
  }
}

TEST(ProcParserSchedstat, RunTimeIsTheFirstFigure) {
  EXPECT_EQ(parseSchedstatRunNanoseconds("278154 1 9\n"), 278154u);
  EXPECT_EQ(parseSchedstatRunNanoseconds("0 0 0\n"), 0u);
  // This is 2^64 - 1, the largest value that fits; one more is refused in the next test.
  EXPECT_EQ(parseSchedstatRunNanoseconds("18446744073709551615 5 1\n"), 18446744073709551615u);
}

// Exactly three unsigned numbers, single blanks between them and one newline at the end are
// accepted. Unlike statm, text without the final newline is refused, and so is a NUL in its place
// or anything after it. The cases are std::string because one of them contains that NUL.
TEST(ProcParserSchedstat, AnyOtherLayoutGivesNothing) {
  for (const std::string& text :
       {""s, "\n"s, "1 2 3"s, "1 2\n"s, "1 2 3 4\n"s, "1  2 3\n"s, " 1 2 3\n"s, "1 2 3\n\n"s,
        "-1 2 3\n"s, "+1 2 3\n"s, "1 x 3\n"s, "18446744073709551616 1 1\n"s, "1\t2\t3\n"s,
        "1 2 3\0"s, "1 2 3\n4"s}) {
    EXPECT_FALSE(parseSchedstatRunNanoseconds(text)) << text;
  }
}

TEST(ProcParserMaps, DistinctFilesInAddressOrder) {
  // Lines of one file merge into one entry from the lowest start to the highest end. Anonymous
  // memory and names in brackets are left out, even the executable [vdso].
  const auto files = parseMaps(
      "55d0c0a00000-55d0c0a02000 r--p 00000000 fe:00 1234                       /usr/bin/my prog\n"
      "55d0c0a02000-55d0c0a08000 r-xp 00002000 fe:00 1234                       /usr/bin/my prog\n"
      "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0                          [heap]\n"
      "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
      "7f0000001000-7f0000002000 r--p 00000000 fe:00 99                 /opt/lib/libold.so "
      "(deleted)\n"
      "7f0000002000-7f0000003000 r-xp 00000000 fe:00 100                        "
      "/opt/lib/libold.so\n"
      "7f0000003000-7f0000004000 r-xp 00001000 fe:00 99                 /opt/lib/libold.so "
      "(deleted)\n"
      "7f0000004000-7f0000005000 r-xs 00000000 00:05 7                          /tmp/trailing \n"
      "7f0000005000-7f0000006000 r--p 00000000 00:00 0                          [anon:with blank]\n"
      "7ffd00000000-7ffd00001000 r-xp 00000000 00:00 0                          [vdso]\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 4u);
  EXPECT_EQ((*files)[0].path, "/usr/bin/my prog");
  EXPECT_EQ((*files)[0].start, 0x55d0c0a00000u);
  EXPECT_EQ((*files)[0].end, 0x55d0c0a08000u);
  EXPECT_FALSE((*files)[0].deleted);
  EXPECT_EQ((*files)[1].path, "/opt/lib/libold.so");
  // Path and deleted mark together tell these entries apart: the library was replaced on disk
  // while both copies stayed mapped. The deleted copy spans 0x7f0000001000 to 0x7f0000004000 and
  // encloses the live one at 0x7f0000002000, so ranges of different entries can overlap.
  EXPECT_TRUE((*files)[1].deleted);
  EXPECT_EQ((*files)[1].start, 0x7f0000001000u);
  EXPECT_EQ((*files)[1].end, 0x7f0000004000u);
  EXPECT_EQ((*files)[2].path, "/opt/lib/libold.so");
  EXPECT_FALSE((*files)[2].deleted);
  // The path runs to the end of the line, so a trailing blank is part of the file name and must
  // not be trimmed.
  EXPECT_EQ((*files)[3].path, "/tmp/trailing ");
}

// What a desktop program maps besides its code: none of it is a module.
TEST(ProcParserMaps, OnlyFilesMappedToRunAreCode) {
  // One executable piece is enough to bring in the whole file, including its read-only and
  // writable pieces. Fonts, locale data and caches have no such piece. The memfd region is
  // executable but is not a file on disk, so it is left out too.
  const auto files = parseMaps(
      "7f1000000000-7f1000200000 r--p 00000000 fe:00 5   /usr/lib/locale/locale-archive\n"
      "7f1000200000-7f1000228000 r--p 00000000 fe:00 6   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
      "7f1000228000-7f10003bd000 r-xp 00028000 fe:00 6   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
      "7f10003bd000-7f1000415000 r--p 001bd000 fe:00 6   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
      "7f1000415000-7f1000419000 rw-p 00214000 fe:00 6   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
      "7f1000500000-7f1000507000 r--s 00000000 fe:00 7   /usr/lib/x86_64-linux-gnu/gconv/"
      "gconv-modules.cache\n"
      "7f1000600000-7f1000680000 r--p 00000000 fe:00 8   /usr/share/fonts/truetype/dejavu/"
      "DejaVuSans.ttf\n"
      "7f1000700000-7f1000708000 rw-s 00000000 fe:00 9   /home/u/.config/tool/user.db-shm\n"
      "7f1000800000-7f1000801000 rw-s 00000000 00:01 10  /dev/shm/wayland.abc (deleted)\n"
      "7f1000900000-7f1000a00000 r-xs 00000000 00:01 11  /memfd:jit-code (deleted)\n"
      "7f1000b00000-7f1000b01000 rw-s 00000000 00:01 12  /SYSV00000000 (deleted)\n"
      "7f1000c00000-7f1000c10000 r--p 00000000 fe:00 13  /usr/lib/locale/C.utf8/LC_CTYPE\n"
      "55d000001000-55d000002000 r-xp 00001000 fe:00 14  /usr/bin/tool\n"
      "55d000000000-55d000001000 r--p 00000000 fe:00 14  /usr/bin/tool\n"
      "7f2000000000-7f2000001000 r--p 00000000 fe:00 15  /usr/lib64/ld-linux-x86-64.so.2\n"
      "7f2000001000-7f2000027000 r-xp 00001000 fe:00 15  /usr/lib64/ld-linux-x86-64.so.2\n");
  ASSERT_TRUE(files);
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> got;
  for (const MappedFile& file : *files) got.emplace_back(file.path, file.start, file.end);
  // The two lines of /usr/bin/tool come last but one in address order and are swapped in the
  // input. The result must still start with it, and its start must move down from 0x55d000001000
  // to 0x55d000000000. libc ends at 0x7f1000419000, the end of its writable piece.
  const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> expected{
      {"/usr/bin/tool", 0x55d000000000u, 0x55d000002000u},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", 0x7f1000200000u, 0x7f1000419000u},
      {"/usr/lib64/ld-linux-x86-64.so.2", 0x7f2000000000u, 0x7f2000027000u},
  };
  EXPECT_EQ(got, expected);
}

// The path must lie below /system.slice and end in a unit with a non-empty name before ".service";
// slices in between are fine, scopes are not. With several lines the name=systemd one decides: the
// case whose pids line names cron.service but whose systemd line points to user.slice is false. A
// lone cpu line proves nothing. The path may itself contain a colon, as a:b.service does.
TEST(ProcParserCgroup, SystemServiceUnitsOnly) {
  const struct {
    const char* text;
    bool service;
  } cases[] = {
      {"0::/system.slice/ssh.service\n", true},
      {"0::/system.slice/system-getty.slice/getty@tty1.service\n", true},
      {"12:pids:/system.slice/cron.service\n1:name=systemd:/system.slice/cron.service\n", true},
      {"12:pids:/system.slice/cron.service\n1:name=systemd:/user.slice/user-1000.slice\n", false},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-x.scope\n", false},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", false},
      {"0::/system.slice/docker-0123abcd.scope\n", false},
      {"0::/system.slice\n", false},
      {"0::/system.slice/.service\n", false},
      {"0::/init.scope\n", false},
      {"0::/\n", false},
      {"1:cpu:/system.slice/ssh.service\n", false},
      {"0::/system.slice/a:b.service", true},
      {"garbage\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSystemServiceCgroup(c.text), c.service) << c.text;
}

// Empty text is a successful parse with no files, so callers can tell it from malformed text,
// which gives no list at all.
TEST(ProcParserMaps, KernelThreadsHaveNoMappings) {
  const auto files = parseMaps("");
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
}

// One bad line discards the whole result, even between good ones, as the empty line between /x and
// /y shows. Lines are checked although their r--p mappings would not be listed anyway. The end
// address 11112222333344445 has 17 hex digits, one more than 64 bits hold, and 2000-1000 ends
// before it starts.
TEST(ProcParserMaps, MalformedLineGivesNothing) {
  for (const char* text : {
           "garbage\n",
           "1000-2000\n",
           "1000-2000 r--p 00000000 fe:00\n",
           "2000-1000 r--p 00000000 fe:00 1 /x\n",
           "zz-2000 r--p 00000000 fe:00 1 /x\n",
           "1000+2000 r--p 00000000 fe:00 1 /x\n",
           "1000-2000 rwxq 00000000 fe:00 1 /x\n",
           "1000-2000 r--p 0000g000 fe:00 1 /x\n",
           "1000-2000 r--p 00000000 fe00 1 /x\n",
           "1000-2000 r--p 00000000 fe:00 -1 /x\n",
           "1000-2000 r--p 00000000 fe:00 1 /x\n\n3000-4000 r--p 00000000 fe:00 1 /y\n",
           "1000-11112222333344445 r--p 00000000 fe:00 1 /x\n",
       }) {
    EXPECT_FALSE(parseMaps(text)) << text;
  }
}

// The suffix counts only at the very end, so a blank after it makes it part of the name. A path
// ending in a slash has an empty file name, and a text without a slash is returned whole.
TEST(ProcParserPaths, DeletedSuffixAndFileName) {
  EXPECT_EQ(stripDeletedSuffix("/usr/bin/app (deleted)"),
            (std::pair<std::string_view, bool>{"/usr/bin/app", true}));
  EXPECT_EQ(stripDeletedSuffix("/usr/bin/app (deleted) "),
            (std::pair<std::string_view, bool>{"/usr/bin/app (deleted) ", false}));
  EXPECT_EQ(stripDeletedSuffix("/usr/bin/app"),
            (std::pair<std::string_view, bool>{"/usr/bin/app", false}));
  EXPECT_EQ(fileNamePart("/usr/bin/my app"), "my app");
  EXPECT_EQ(fileNamePart("bare"), "bare");
  EXPECT_EQ(fileNamePart("/usr/bin/"), "");
}

// Entries of /proc that are not processes, such as self, must not pass as ids. Zero and leading
// zeros are refused, so each id has one spelling only. 4294967295 is the largest 32-bit value and
// 4294967296 the first refused.
TEST(ProcParserProcessId, OnlyCanonicalDecimalNames) {
  EXPECT_EQ(parseProcessId("1"), 1u);
  EXPECT_EQ(parseProcessId("4194304"), 4194304u);
  EXPECT_EQ(parseProcessId("4294967295"), 4294967295u);
  for (const char* name : {"", "0", "007", "self", "thread-self", "12a", "-1", "+1", " 1",
                           "4294967296", "99999999999999999999"}) {
    EXPECT_FALSE(parseProcessId(name)) << name;
  }
}

struct PriorityCase {
  std::int32_t policy;
  std::int32_t nice;
  std::int32_t base;
};

class ProcParserPriority : public ::testing::TestWithParam<PriorityCase> {};

// For policies 0 and 3 the nice value picks a band: -20 to -10 gives 13, -9 to -1 gives 10, 0
// gives 8, 1 to 9 gives 6 and 10 to 19 gives 4. The cases sit on the edges of these bands.
// Elsewhere nice does not matter: round robin at nice 19 is still 24, and idle at nice -20 is
// still 4.
TEST_P(ProcParserPriority, PolicyAndNiceGiveBasePriority) {
  EXPECT_EQ(basePriority(GetParam().policy, GetParam().nice), GetParam().base);
}

// Policies: 0 other, 1 FIFO, 2 round robin, 3 batch, 5 idle, 6 deadline.
INSTANTIATE_TEST_SUITE_P(
    ProcTable, ProcParserPriority,
    ::testing::Values(PriorityCase{0, -20, 13}, PriorityCase{0, -10, 13}, PriorityCase{0, -9, 10},
                      PriorityCase{0, -1, 10}, PriorityCase{0, 0, 8}, PriorityCase{0, 1, 6},
                      PriorityCase{0, 9, 6}, PriorityCase{0, 10, 4}, PriorityCase{0, 19, 4},
                      PriorityCase{3, -5, 10}, PriorityCase{3, 0, 8}, PriorityCase{1, 0, 24},
                      PriorityCase{2, 19, 24}, PriorityCase{6, 0, 24}, PriorityCase{5, -20, 4}));

// The arguments are boot time in Unix seconds, ticks since boot and ticks per second. In the first
// case 100 * 100 + 50 ticks at 100 per second are 100.5 s; added to a boot 100 s before midnight
// they give half a second past it, or 5000000 units of 100 ns.
TEST(ProcParserTimes, StartAsFileTime) {
  // 2024-01-01T00:00:00Z is Unix time 1704067200 and file time 133485408000000000.
  EXPECT_EQ(startFileTime(1704067200 - 100, 100 * 100 + 50, 100), 133485408000000000u + 5000000);
  EXPECT_EQ(startFileTime(1704067200, 0, 100), 133485408000000000u);
  // The fraction of a second survives: 333 ticks at 1000 per second are 0.333 s, or 3330000 units.
  EXPECT_EQ(startFileTime(1704067200, 333, 1000), 133485408000000000u + 3330000);
}

TEST(ProcParserTimes, TicksAsHundredNanoseconds) {
  EXPECT_EQ(ticksToFileTimeUnits(0, 100), 0u);
  EXPECT_EQ(ticksToFileTimeUnits(1, 100), 100000u);
  // 7 / 3 seconds are 23333333.33 units, rounded down. Dividing before multiplying would leave
  // only 2 whole seconds, 20000000.
  EXPECT_EQ(ticksToFileTimeUnits(7, 3), 23333333u);
  // 2e14 ticks at 1000 Hz: ticks * 10^7 would overflow 64 bits, the result does not.
  EXPECT_EQ(ticksToFileTimeUnits(200000000000000u, 1000), 2000000000000000000u);
  // A tick rate of zero gives 0 instead of a division by zero.
  EXPECT_EQ(ticksToFileTimeUnits(12345, 0), 0u);
}

}  // namespace
}  // namespace platform::linuxos
