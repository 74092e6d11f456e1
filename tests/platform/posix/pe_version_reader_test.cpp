// SPDX-License-Identifier: MIT
#include "platform/posix/pe_version_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#if defined(TM_TEST_LINUX_BACKEND)
#include "platform/linux/linux_file_info_source.h"
#endif
#include "platform/posix/pe_image_builder.h"
#include "support/test_support.h"

namespace {

using platform::FileVersionInfo;
using platform::FixedFileInfo;
using platform::posix::looksLikePe;
using platform::posix::readPeVersionInfo;
using platform::posix::readPeVersionInfoFromFile;

using namespace pebuilder;  // NOLINT(google-build-using-namespace)

// ---------------------------------------------------------------------------------------------

struct ResourceCase {
  const char* name;
  Node root;
  // Passed to the reader as the one additional string to look up. Empty in the cases that ask for
  // none; its text is expected in `extraValue`, which stays at its default when the key is absent
  // from the chosen table.
  std::string extraKey;
  // Compared as a whole record, so a case also fails when a field is filled that should have
  // stayed empty.
  FileVersionInfo expected;
};

std::vector<ResourceCase> resourceCases() {
  // Puts the string tables and the translation list into one root. `fixed` is optional so that a
  // case can drop the fixed info by passing `{}` or replace it with a damaged one.
  const auto tables = [](std::vector<Node> t,
                         std::vector<std::pair<std::uint16_t, std::uint16_t>> translations,
                         std::optional<FixedFileInfo> fixed = kFixed) {
    return root({stringInfo(std::move(t)), varInfo(translations)}, fixed);
  };
  auto withExtra = tenStrings();
  withExtra.push_back(str(u"PrivateBuild", u"nightly 42"));
  withExtra.push_back(str(u"\u00DCbersetzer", u"J\u00FCrgen"));

  FileVersionInfo unicode = filled();
  unicode.companyName = "Tarnwick \u00DCn\u00EFc\u00F8d\u00E9 \u00A9";
  unicode.fileDescription = "Smile \xF0\x9F\x98\x80 done";
  // The literal is split because `B` is a hex digit: written in one piece, `\xBD` would swallow
  // it. The bytes EF BF BD are U+FFFD, which is expected in place of every unpaired surrogate.
  unicode.internalName =
      "A\xEF\xBF\xBD"
      "B";
  unicode.comments = "\xEF\xBF\xBD";
  unicode.productName = "X\xEF\xBF\xBD";
  unicode.extraValue = "J\u00FCrgen";
  auto unicodeStrings = tenStrings();
  // The indices rely on the order in which `tenStrings()` lists its strings. If that order
  // changes, these assignments overwrite other strings and leave the intended ones with their
  // plain values.
  unicodeStrings[0] = str(u"CompanyName", u"Tarnwick \u00DCn\u00EFc\u00F8d\u00E9 \u00A9");
  // U+1F600 lies outside the basic plane, so it is stored as the two units D83D DE00 and has to
  // come back as the single four-byte sequence F0 9F 98 80, not as two three-byte ones.
  unicodeStrings[1] = str(u"FileDescription", u"Smile \U0001F600 done");
  unicodeStrings[3] = str(u"InternalName",
                          u"A\xD800"
                          u"B");                        // unpaired high surrogate
  unicodeStrings[9] = str(u"Comments", u"\xDC00");      // unpaired low surrogate
  unicodeStrings[7] = str(u"ProductName", u"X\xD83D");  // high surrogate at the end
  unicodeStrings.push_back(str(u"\u00DCbersetzer", u"J\u00FCrgen"));

  auto otherCase = tenStrings();
  // The case that uses this also writes its table key as `040904b0`, so both the table lookup and
  // the string lookup have to fold case.
  otherCase[0] = str(u"companyNAME", u"Tarnwick Labs");

  auto quirks = tenStrings();
  // The third argument overrides the declared value length. The text has 13 characters plus a NUL,
  // so 14 is the count in UTF-16 units and 28 the count in bytes; the reader has to return the
  // same text for either.
  quirks[0] = str(u"CompanyName", u"Tarnwick Labs", 2 * 14);   // declared in bytes
  quirks[1] = str(u"FileDescription", u"Process viewer", 14);  // without its NUL
  // A declared length of 0 means no value even though the text is present, so this case expects an
  // empty `fileVersion`.
  quirks[2] = str(u"FileVersion", u"2.1.3.4", 0);
  // The explicit count of 14 (6 + 1 + 7) keeps the embedded NUL and what follows it; built from
  // the literal alone, the string would end after `viewer`. The reader must stop at that NUL.
  quirks[3] = str(u"InternalName", std::u16string(u"viewer\0garbage", 14));
  Node zeroFilled = table(u"040904B0", tenStrings("LegalTrademarks"));
  // Zeros after the last string read as a block of length 0. A walk that advances by the block
  // length alone would never move on from there.
  zeroFilled.trailing = std::string(12, '\0');

  // Blocks that cannot be taken, third among the strings: too short for a header, a key that
  // runs past the block, a block that claims more than its table, one whose odd length leads
  // into the middle of the next block.
  const auto brokenThird = [](std::uint16_t length) {
    auto strings = tenStrings();
    // Goes in before the third string, so two strings precede the broken block and eight follow
    // it. The cases expect all ten, which means the reader has to find its way back to the next
    // intact block.
    strings.insert(strings.begin() + 2, broken(length));
    return strings;
  };
  auto brokenLast = tenStrings();
  // With nothing intact after it, the search for `PrivateBuild` runs through the broken block to
  // the end of the table. It must come back without a value and without losing the strings already
  // found.
  brokenLast.push_back(broken(0xFFF0));
  auto brokenWithExtra = brokenThird(10);
  brokenWithExtra.push_back(str(u"PrivateBuild", u"nightly 42"));
  Node brokenBeforeVarInfo = broken(3);
  // Gives the block a key that is neither of the two the reader needs. It stands between the
  // string info and the translation, so the search for the latter has to get past it.
  brokenBeforeVarInfo.key = u"Unknown";

  Node translationPastEnd = varInfo({{0x0409, 0x04B0}});
  // Here the block itself claims to run past the resource, and the translation is lost. In the
  // next variant only the value length is too large while the block length holds, and the first
  // entry is still read.
  translationPastEnd.children[0].length = 0xFFF0;
  Node translationValuePastEnd = varInfo({{0x0409, 0x04B0}});
  translationValuePastEnd.children[0].valueLength = 0xFFFF;
  Node shortTranslation = varInfo({});
  // One translation entry takes four bytes, a language and a code page of two each. Two bytes give
  // only half an entry, which must not be completed from whatever follows.
  shortTranslation.children[0].value = std::string(2, '\x09');
  shortTranslation.children[0].valueLength = 2;
  Node noTranslation = varInfo({});
  noTranslation.children.clear();
  Node brokenStringInfo = stringInfo({table(u"040904B0", tenStrings())});
  // Four bytes cannot hold the six-byte block header, so no string is reachable. The translation
  // is still readable, which is why this case keeps the fixed info.
  brokenStringInfo.length = 4;
  Node wrongRootKey = kUsEnglish;
  // Differs from the real key in the last letter only, so its length and the layout after it stay
  // the same and the key comparison alone decides.
  wrongRootKey.key = u"VS_VERSION_INFX";
  Node rootPastEnd = kUsEnglish;
  rootPastEnd.length = 0xFFF0;
  FileVersionInfo fixedOnly;
  fixedOnly.fixedInfo = kFixed;
  FixedFileInfo badSignature = kFixed;
  // One more than the real signature, 0xFEEF04BD. The strings must still be read while the fixed
  // info stays at its default.
  badSignature.signature = 0xFEEF04BE;

  // The expected records come in three grades. Without a usable root or translation the record is
  // empty, even though the fixed info is there; with a translation but no matching table only the
  // fixed info remains; otherwise the strings are filled as well.
  return {
      {"all ten strings and the fixed info", kUsEnglish, "", filled()},
      {"0409/04E4 is read under 040904E4",
       tables(
           {table(u"040904B0", {str(u"CompanyName", u"Wrong")}), table(u"040904E4", tenStrings())},
           {{0x0409, 0x04E4}}),
       "", filled()},
      {"only the first translation is read",
       tables(
           {table(u"040704E4", {str(u"CompanyName", u"Falsch")}), table(u"040904B0", tenStrings())},
           {{0x0409, 0x04B0}, {0x0407, 0x04E4}}),
       "", filled()},
      {"strings under another translation than the first listed",
       tables({table(u"040704E4", tenStrings())}, {{0x0409, 0x04B0}, {0x0407, 0x04E4}}), "",
       fixedOnly},
      {"a resource that lacks only LegalTrademarks",
       tables({table(u"040904B0", tenStrings("LegalTrademarks"))}, {{0x0409, 0x04B0}}), "",
       filled("LegalTrademarks")},
      {"zero fill after the last string", tables({zeroFilled}, {{0x0409, 0x04B0}}), "",
       filled("LegalTrademarks")},
      {"names compared with ASCII case folded",
       tables({table(u"040904b0", otherCase)}, {{0x0409, 0x04B0}}), "", filled()},
      {"no VarFileInfo", root({stringInfo({table(u"040904B0", tenStrings())})}), "", {}},
      {"VarFileInfo without Translation",
       root({stringInfo({table(u"040904B0", tenStrings())}), noTranslation}),
       "",
       {}},
      {"a translation shorter than one entry",
       root({stringInfo({table(u"040904B0", tenStrings())}), shortTranslation}),
       "",
       {}},
      {"no fixed info", tables({table(u"040904B0", tenStrings())}, {{0x0409, 0x04B0}}, {}), "",
       filled("", {})},
      {"fixed info with a wrong signature",
       tables({table(u"040904B0", tenStrings())}, {{0x0409, 0x04B0}}, badSignature), "",
       filled("", {})},
      {"extra key present", tables({table(u"040904B0", withExtra)}, {{0x0409, 0x04B0}}),
       "PrivateBuild", with(filled(), &FileVersionInfo::extraValue, "nightly 42")},
      {"extra key absent", tables({table(u"040904B0", withExtra)}, {{0x0409, 0x04B0}}),
       "SpecialBuild", filled()},
      {"extra key only in another table",
       tables({table(u"040904B0", tenStrings()), table(u"040704B0", withExtra)},
              {{0x0409, 0x04B0}}),
       "PrivateBuild", filled()},
      {"UTF-16 texts and key to UTF-8",
       tables({table(u"040904B0", unicodeStrings)}, {{0x0409, 0x04B0}}), "\u00DCbersetzer",
       unicode},
      {"value lengths as tools get them wrong, text up to its NUL",
       tables({table(u"040904B0", quirks)}, {{0x0409, 0x04B0}}), "",
       with(filled(), &FileVersionInfo::fileVersion, "")},
      {"a block too short for its header hides no string after it",
       tables({table(u"040904B0", brokenThird(3))}, {{0x0409, 0x04B0}}), "", filled()},
      {"a key that runs past its block hides no string after it",
       tables({table(u"040904B0", brokenThird(10))}, {{0x0409, 0x04B0}}), "", filled()},
      {"a block that claims more than its table hides no string after it",
       tables({table(u"040904B0", brokenThird(0xFFF0))}, {{0x0409, 0x04B0}}), "", filled()},
      {"a block whose odd length leads into the next hides no string after it",
       tables({table(u"040904B0", brokenThird(0x25))}, {{0x0409, 0x04B0}}), "", filled()},
      {"the extra key after a broken block",
       tables({table(u"040904B0", brokenWithExtra)}, {{0x0409, 0x04B0}}), "PrivateBuild",
       with(filled(), &FileVersionInfo::extraValue, "nightly 42")},
      {"a broken block after the strings keeps them and the fixed info",
       tables({table(u"040904B0", brokenLast)}, {{0x0409, 0x04B0}}), "PrivateBuild", filled()},
      {"a broken block before the translation",
       root({stringInfo({table(u"040904B0", tenStrings())}), brokenBeforeVarInfo,
             varInfo({{0x0409, 0x04B0}})}),
       "", filled()},
      {"a broken string table keeps the fixed info",
       root({brokenStringInfo, varInfo({{0x409, 0x4B0}})}), "", fixedOnly},
      {"a translation block that runs past the resource",
       root({stringInfo({table(u"040904B0", tenStrings())}), translationPastEnd}),
       "",
       {}},
      {"a translation value declared past the resource",
       root({stringInfo({table(u"040904B0", tenStrings())}), translationValuePastEnd}), "",
       filled()},
      {"a root that is not VS_VERSION_INFO", wrongRootKey, "", {}},
      {"a root that runs past the resource", rootPastEnd, "", {}},
  };
}

TEST(PeVersionRead, FillsTheRecordAsFarAsTheResourceAllows) {
  // The optional header differs between the two formats, which moves the data directories: they
  // start 96 bytes into it in PE32 and 112 bytes in PE32+. Each resource therefore has to be found
  // in both.
  for (const Kind kind : {Kind::kPe32, Kind::kPe32Plus}) {
    for (const ResourceCase& c : resourceCases()) {
      SCOPED_TRACE(std::string(c.name) + (kind == Kind::kPe32 ? " (PE32)" : " (PE32+)"));
      const auto info = readPeVersionInfo(buildPe(bytes(c.root), kind).bytes, c.extraKey);
      // A version resource that is reachable but useless still gives a record, if an empty one. No
      // value at all is kept for images in which the resource cannot be reached, as the hostile
      // cases expect.
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(*info, c.expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------

struct HostileCase {
  const char* name;
  std::function<void(Pe&)> damage;
};

TEST(PeVersionHostile, ImagesThatAreNotPeOrHaveNoReachableResourceGiveNothing) {
  // A directory entry's offset to the name directory, with the flag that marks the target as
  // another directory. Entries damaged with it make the tree loop or go deeper than its type, name
  // and language levels.
  const std::uint32_t self = kSubdirectory | Pe::kNameDir;
  // The patched offsets follow the PE structures. For example, `p.dirs - 4` holds the number of
  // data directories, and setting it to 2 leaves only indices 0 and 1, while the resource
  // directory is index 2, at `p.dirs + 16`.
  const HostileCase cases[] = {
      {"wrong DOS magic", [](Pe& p) { p.bytes[1] = 'X'; }},
      {"e_lfanew past the end", [](Pe& p) { put32(p.bytes, 0x3C, 0x7FFFFFF0); }},
      {"e_lfanew at the top of the range", [](Pe& p) { put32(p.bytes, 0x3C, 0xFFFFFFFF); }},
      {"wrong PE signature", [](Pe& p) { p.bytes[p.coff - 1] = '\1'; }},
      {"unknown optional header magic", [](Pe& p) { put16(p.bytes, p.optional, 0x10C); }},
      {"optional header too small for the directories",
       [](Pe& p) { put16(p.bytes, p.coff + 16, 0x40); }},
      {"section table beyond the file (optional size)",
       [](Pe& p) { put16(p.bytes, p.coff + 16, 0xFFFF); }},
      {"section table beyond the file (section count)",
       [](Pe& p) { put16(p.bytes, p.coff + 2, 0xFFFF); }},
      {"no resource directory entry", [](Pe& p) { put32(p.bytes, p.dirs - 4, 2); }},
      {"resource directory RVA 0", [](Pe& p) { put32(p.bytes, p.dirs + 16, 0); }},
      {"resource directory in no section", [](Pe& p) { put32(p.bytes, p.dirs + 16, 0x00100000); }},
      {"section raw data beyond the file",
       [](Pe& p) { put32(p.bytes, p.section + 20, 0xFFFFFFF0); }},
      {"section at the top of the address space, sizes that wrap",
       [](Pe& p) {
         // In 32 bits 0xFFFFFFF0 + 0xFFFFFFFF wraps to 0xFFFFFFEF, so the section seems to end
         // before it starts. The resource directory is moved to the section's first address, so a
         // range check that does not allow for the wrap gives a wrong answer.
         put32(p.bytes, p.section + 12, 0xFFFFFFF0);
         put32(p.bytes, p.section + 8, 0xFFFFFFFF);
         put32(p.bytes, p.section + 16, 0xFFFFFFFF);
         put32(p.bytes, p.dirs + 16, 0xFFFFFFF0);
       }},
      {"no RT_VERSION", [](Pe& p) { put32(p.bytes, p.at(Pe::kTypeDir + 32), 17); }},
      {"RT_VERSION given as a data entry",
       [](Pe& p) { put32(p.bytes, p.at(Pe::kTypeDir + 36), Pe::kData); }},
      {"type directory that points to itself",
       [](Pe& p) { put32(p.bytes, p.at(Pe::kTypeDir + 36), kSubdirectory); }},
      {"name directory that points back to the type directory",
       [](Pe& p) { put32(p.bytes, p.at(Pe::kNameDir + 20), kSubdirectory); }},
      {"name directory that points to itself",
       [self](Pe& p) { put32(p.bytes, p.at(Pe::kNameDir + 20), self); }},
      {"language entry that is a subdirectory",
       [self](Pe& p) { put32(p.bytes, p.at(Pe::kLangDir + 20), self); }},
      {"a type directory that claims 131070 entries",
       [](Pe& p) {
         // Renaming the RT_VERSION entry (16) keeps the search from ending early. The two counts
         // of 65535 then promise 131070 entries of eight bytes, about 1 MiB, far more than the
         // section holds.
         put32(p.bytes, p.at(Pe::kTypeDir + 32), 17);
         put16(p.bytes, p.at(Pe::kTypeDir + 12), 0xFFFF);
         put16(p.bytes, p.at(Pe::kTypeDir + 14), 0xFFFF);
       }},
      {"empty name directory", [](Pe& p) { put16(p.bytes, p.at(Pe::kNameDir + 14), 0); }},
      {"version data in no section", [](Pe& p) { put32(p.bytes, p.at(Pe::kData), 0x00200000); }},
      {"version data past the section",
       [](Pe& p) { put32(p.bytes, p.at(Pe::kData + 4), 0x10000); }},
      {"version data size that wraps",
       [](Pe& p) { put32(p.bytes, p.at(Pe::kData + 4), 0xFFFFFFFF); }},
      {"version data RVA that wraps",
       [](Pe& p) {
         // 0xFFFFFFF8 + 0x10 wraps to 8, so an end computed in 32 bits looks small and would pass
         // a plain upper bound check.
         put32(p.bytes, p.at(Pe::kData), 0xFFFFFFF8);
         put32(p.bytes, p.at(Pe::kData + 4), 0x10);
       }},
      {"version data past the section's raw data, in its zero fill",
       [](Pe& p) {
         // Everything from the start of the section to the end of the image, less eight bytes. The
         // addresses remain inside the section's virtual size, but the tail of the data is no
         // longer backed by the file.
         const std::uint32_t rawSize = static_cast<std::uint32_t>(p.bytes.size() - p.rsrc) - 8;
         put32(p.bytes, p.section + 16, rawSize);
       }},
      {"version data of size 0", [](Pe& p) { put32(p.bytes, p.at(Pe::kData + 4), 0); }},
  };
  // The undamaged image must be readable, or every case below would pass for a reason other than
  // its damage.
  ASSERT_TRUE(readPeVersionInfo(buildPe(bytes(kUsEnglish)).bytes, "").has_value());
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's damage does not carry over into the next.
    Pe pe = buildPe(bytes(kUsEnglish));
    c.damage(pe);
    EXPECT_EQ(readPeVersionInfo(pe.bytes, ""), std::nullopt);
  }
}

TEST(PeVersionHostile, AFileCutAnywhereHasNoLoadableResource) {
  const std::string whole = buildPe(bytes(kUsEnglish), Kind::kPe32Plus).bytes;
  // Runs from no bytes at all to one byte short of the whole. The full length is left out because
  // that image does load.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    // The copy puts the end of the bytes where the memory ends, so that reading past it is
    // caught by the address sanitizer rather than landing in the rest of the string.
    const auto copy = std::make_unique<char[]>(cut);
    std::memcpy(copy.get(), whole.data(), cut);
    EXPECT_EQ(readPeVersionInfo(std::string_view(copy.get(), cut), ""), std::nullopt);
  }
}

// A resource cut short whose lengths were clamped to the cut, as a tool that truncates it
// would leave it: every block that survives keeps what lies before the cut.
TEST(PeVersionHostile, AResourceCutAtEveryLengthGivesAPrefixOfTheRecord) {
  auto strings = tenStrings();
  strings.push_back(str(u"PrivateBuild", u"nightly 42"));
  // The translation comes before the strings here, so it survives the cuts that fall among the
  // strings. The other way round, those cuts would leave the reader without a table to choose and
  // the records would be empty.
  const Node tree = root({varInfo({{0x0409, 0x04B0}}), stringInfo({table(u"040904B0", strings)})});
  std::string whole;
  std::vector<std::size_t> starts;
  // Also collects the offset of every block in `starts`. Each block begins with its 16-bit length,
  // which is what the loop below rewrites.
  serialize(tree, whole, &starts);
  const FileVersionInfo full = with(filled(), &FileVersionInfo::extraValue, "nightly 42");
  // Checks the uncut tree first, so that `full` is known to be what the prefixes are prefixes of.
  ASSERT_EQ(readPeVersionInfo(buildPe(whole).bytes, "PrivateBuild"), full);

  // Starts at 1 because version data of size 0 counts as no resource, and then there would be no
  // record to compare.
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string part = whole.substr(0, cut);
    for (const std::size_t s : starts) {
      // The length word itself is cut off or beyond the cut, so there is nothing to rewrite.
      if (s + 2 > cut) continue;
      // Little-endian. The casts to `std::uint8_t` matter because `char` may be signed, and a byte
      // such as 0x90 would otherwise set all the higher bits.
      const std::size_t length =
          static_cast<std::uint8_t>(part[s]) |
          (static_cast<std::size_t>(static_cast<std::uint8_t>(part[s + 1])) << 8);
      // A block at 40 with length 100 gets 50 when the cut is at 90; one that ends before the cut
      // keeps its length. Parents and children are clamped alike, so the nesting stays consistent.
      put16(part, s, static_cast<std::uint32_t>(std::min(length, cut - s)));
    }
    const auto info = readPeVersionInfo(buildPe(part).bytes, "PrivateBuild");
    ASSERT_TRUE(info.has_value());
    for (const Field& f : kTen) {
      // An empty text is a prefix of everything, so a string lost to the cut passes. What fails is
      // text that was never in that field, such as bytes taken from a neighbouring block.
      EXPECT_TRUE((full.*f.member).starts_with(*info.*f.member)) << f.key;
    }
    EXPECT_TRUE(full.extraValue.starts_with(info->extraValue));
    // The fixed info is all or nothing: a cut inside it must not leave some members set and others
    // not.
    EXPECT_TRUE(info->fixedInfo == kFixed || info->fixedInfo == FixedFileInfo{});
  }
}

// ---------------------------------------------------------------------------------------------
// Which version resource of the image: id 1 under RT_VERSION, in the language the platform
// picks.

/// A version resource whose company names `language`.
std::string resourceIn(std::uint16_t language) {
  // Four hex digits and the NUL; a 16-bit value never needs more.
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04X", language);
  const std::u16string name = widen(hex);
  // The language goes into the table key, the translation and the company name. For 0x0407 these
  // are `040704B0`, {0x0407, 0x04B0} and `lang 0407`, so the company read back tells which
  // resource was chosen.
  return bytes(root({stringInfo({table(name + u"04B0", {str(u"CompanyName", u"lang " + name)})}),
                     varInfo({{language, 0x04B0}})}));
}

std::vector<VersionEntry> inLanguages(std::initializer_list<std::uint16_t> languages) {
  std::vector<VersionEntry> entries;
  // All entries share id 1 and differ in language only. They keep the order of the list, which
  // matters to the case that expects the first one.
  for (const std::uint16_t l : languages) entries.push_back({1, false, l, resourceIn(l)});
  return entries;
}

TEST(PeVersionChoice, TakesTheLanguageThePlatformTakes) {
  // Together the cases fix the order: language-neutral, the user's exact language, its primary
  // language, English, then the first entry. The primary language is the low ten bits, so 0x0C07
  // splits into primary 0x07 and sublanguage 3 and falls back to 0x0007 before 0x0409.
  const struct {
    const char* name;
    std::vector<VersionEntry> entries;
    std::uint16_t user;
    const char* company;
  } cases[] = {
      {"the user's language among many", inLanguages({0x0401, 0x0405, 0x0407, 0x0409, 0x040C}),
       0x0407, "lang 0407"},
      {"English when the user's is missing", inLanguages({0x0401, 0x0407, 0x0409}), 0x0410,
       "lang 0409"},
      {"the first when neither is there", inLanguages({0x0401, 0x0407}), 0x0410, "lang 0401"},
      {"language-neutral before the user's", inLanguages({0x0401, 0x0407, 0x0000}), 0x0407,
       "lang 0000"},
      {"the primary language with a neutral sublanguage", inLanguages({0x0401, 0x0007, 0x0409}),
       0x0C07, "lang 0007"},
      {"the exact sublanguage before the neutral one", inLanguages({0x0007, 0x0C07, 0x0409}),
       0x0C07, "lang 0C07"},
      {"no user language: English", inLanguages({0x0401, 0x0409}), 0x0000, "lang 0409"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info =
        readPeVersionInfo(buildPeAround(buildVersionTree(c.entries)).bytes, "", c.user);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->companyName, c.company);
  }
}

TEST(PeVersionChoice, OnlyId1IsTheVersionResource) {
  const std::string english = resourceIn(0x0409);
  // Where a decoy precedes id 1 its data is empty, so a reader that simply takes the first entry
  // finds nothing and fails the case.
  const struct {
    const char* name;
    std::vector<VersionEntry> entries;
    bool found;
  } cases[] = {
      {"id 1", {{1, false, 0x0409, english}}, true},
      {"id 102 only", {{102, false, 0x0409, english}}, false},
      {"id 102 first, then id 1", {{102, false, 0x0409, ""}, {1, false, 0x0409, english}}, true},
      {"a name first, then id 1", {{0, true, 0x0409, ""}, {1, false, 0x0409, english}}, true},
      {"a name only", {{0, true, 0x0409, english}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = readPeVersionInfo(buildPeAround(buildVersionTree(c.entries)).bytes, "");
    ASSERT_EQ(info.has_value(), c.found);
    if (info) {
      EXPECT_EQ(info->companyName, "lang 0409");
    }
  }
}

TEST(PeVersionChoice, LanguagesOfLocalesAsWindowsNumbersThem) {
  // An unlisted region falls back to the language's default, as de_BE does to 0x0407, and the
  // @latin modifier changes the result for sr_RS. Letter case does not matter. C, POSIX, an empty
  // name and an unknown language give 0, which the choice above treats as no user language.
  const struct {
    const char* locale;
    std::uint16_t id;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT.UTF-8", 0x0C07}, {"de_BE.UTF-8", 0x0407},
      {"de", 0x0407},          {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},
      {"fr_CA.UTF-8", 0x0C0C}, {"pt_BR.UTF-8", 0x0416}, {"pt_PT.UTF-8", 0x0816},
      {"zh_CN.UTF-8", 0x0804}, {"zh_TW.UTF-8", 0x0404}, {"sr_RS.UTF-8", 0x0C1A},
      {"sr_RS@latin", 0x081A}, {"nb_NO.UTF-8", 0x0414}, {"nn_NO.UTF-8", 0x0814},
      {"es_ES.UTF-8", 0x0C0A}, {"es_MX.UTF-8", 0x080A}, {"ar_EG.UTF-8", 0x0C01},
      {"ja_JP.eucJP", 0x0411}, {"DE_de", 0x0407},       {"C", 0x0000},
      {"C.UTF-8", 0x0000},     {"POSIX", 0x0000},       {"", 0x0000},
      {"tlh_QO", 0x0000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::posix::languageIdOfLocale(c.locale), c.id) << c.locale;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(PeVersionProbe, RecognisesTheStartOfAnImage) {
  const std::string image = buildPe(bytes(kUsEnglish)).bytes;
  std::string farSignature = image;
  put32(farSignature, 0x3C, 0xFFFFFFFF);
  std::string probe = image;
  // Makes the buffer exactly as long as a full probe. That length tells the function that the file
  // may go on, whereas a shorter input is taken to be the entire file.
  probe.resize(platform::posix::kPeProbeSize, '\0');
  std::string pastTheProbe = probe;
  put32(pastTheProbe, 0x3C, 0x2000);
  std::string atTheLoadersLimit = probe;
  // 256 MiB. The limit itself is already refused, so this fails although the same full probe with
  // 0x2000 passes.
  put32(atTheLoadersLimit, 0x3C, 256u << 20);
  std::string pastAShortFile = image;
  // The same offset as in `pastTheProbe`, but on input shorter than a probe: the signature cannot
  // exist, so the answer is no.
  put32(pastAShortFile, 0x3C, 0x2000);
  // The signature of the built image lies at 0x40 to 0x43, so 0x44 bytes are the fewest that can
  // be recognised. The ELF sample is 64 bytes long, the size of a DOS header, so it is refused for
  // its content and not for being short.
  const struct {
    const char* name;
    std::string bytes;
    bool expected;
  } cases[] = {
      {"a whole image", image, true},
      {"the headers up to the signature", image.substr(0, 0x44), true},
      {"cut inside the signature", image.substr(0, 0x43), false},
      {"a DOS header alone", image.substr(0, 0x40), false},
      {"an e_lfanew beyond the bytes", farSignature, false},
      {"an e_lfanew past a whole probe", pastTheProbe, true},
      {"an e_lfanew past a whole probe, at the loader's limit", atTheLoadersLimit, false},
      {"an e_lfanew past the end of a short file", pastAShortFile, false},
      {"an ELF file",
       "\x7F"
       "ELF" +
           std::string(60, '\0'),
       false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looksLikePe(c.bytes), c.expected) << c.name;
  }
}

TEST(PeVersionFile, ReadsImagesOnDiskAndNothingElse) {
  testsupport::TempDir dir;
  const FileVersionInfo us = filled();
  dir.write("viewer.exe", buildPe(bytes(kUsEnglish), Kind::kPe32Plus).bytes);
  dir.write("empty.exe", "");
  dir.write("script.sh", "#!/bin/sh\necho MZ\n");
  dir.write("folder/inner", "x");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that opens it without checking the file type would hang the test.
  ASSERT_EQ(::mkfifo(dir.file("pipe.exe").c_str(), 0600), 0);

  // The resource section far into a sparse file: read by its offsets, not by loading the file.
  {
    const Pe pe = buildPe(bytes(kUsEnglish));
    constexpr std::uint32_t kFar = 96u << 20;
    std::string head = pe.bytes.substr(0, pe.rsrc);
    // Only the section's file offset changes. Its virtual address stays, so the addresses inside
    // the resource tree remain valid without being rewritten.
    put32(head, pe.section + 20, kFar);
    const std::string section = pe.bytes.substr(pe.rsrc);
    // The enclosing block closes the stream before the file is read below; otherwise part of the
    // section could still sit in its buffer.
    std::ofstream out(dir.file("large.exe"), std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    // Seeking past the end and writing there leaves a hole, so the file is 96 MiB long but takes
    // up little disk space.
    out.seekp(kFar);
    out.write(section.data(), static_cast<std::streamsize>(section.size()));
  }

  // The PE header 8 KiB in, past a long DOS stub.
  dir.write("stub.exe", buildPeAround(buildVersionTree({{1, false, 0x409, bytes(kUsEnglish)}}),
                                      Kind::kPe32Plus, 0x2000)
                            .bytes);

  // The file variant returns a plain record, so a missing file, a directory and a file that is not
  // an image all look the same to the caller: an empty record.
  const struct {
    const char* file;
    FileVersionInfo expected;
  } cases[] = {
      {"viewer.exe", us}, {"large.exe", us}, {"stub.exe", us}, {"empty.exe", {}},
      {"script.sh", {}},  {"folder", {}},    {"pipe.exe", {}}, {"missing.exe", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readPeVersionInfoFromFile(dir.file(c.file), ""), c.expected) << c.file;
  }
  // The extra key may name one of the ten regular strings; its text is then delivered in
  // `extraValue` as well.
  EXPECT_EQ(readPeVersionInfoFromFile(dir.file("viewer.exe"), "FileVersion").extraValue, "2.1.3.4");

#if defined(TM_TEST_LINUX_BACKEND)
  // Through the file information of the Linux backend, which probes the first 4 KiB.
  testsupport::TempDir empty;
  platform::linuxos::LinuxFileInfoSource files(
      {empty.file("dpkg"), empty.file("doc"), {}, empty.path(), {}, "/proc", {}});
  // The PE header of this file is 8 KiB in and so outside the probe. The backend can only succeed
  // if an offset past a full probe counts as a possible image and the full reader decides.
  EXPECT_EQ(files.readVersionInfo(dir.file("stub.exe"), ""), us);
#endif
}

}  // namespace
