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
#include "support/test_support.h"

namespace {

using platform::FileVersionInfo;
using platform::FixedFileInfo;
using platform::posix::looksLikePe;
using platform::posix::readPeVersionInfo;
using platform::posix::readPeVersionInfoFromFile;

// ---------------------------------------------------------------------------------------------
// Little-endian bytes.

void put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}
void add16(std::string& s, std::uint32_t v) {
  s.append(2, '\0');
  put16(s, s.size() - 2, v);
}
void add32(std::string& s, std::uint32_t v) {
  s.append(4, '\0');
  put32(s, s.size() - 4, v);
}
void padTo4(std::string& s) { s.resize((s.size() + 3) & ~std::size_t{3}, '\0'); }

std::string utf16Le(std::u16string_view text) {
  std::string s;
  for (const char16_t c : text) add16(s, c);
  return s;
}

std::u16string widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// ---------------------------------------------------------------------------------------------
// Version resources as tools write them: blocks of header, key, value and children.

struct Node {
  std::u16string key;
  std::uint16_t type = 1;  // 1 text, 0 binary
  std::string value;
  std::uint16_t valueLength = 0;  // as declared: WORDs for texts, bytes for binary values
  std::vector<Node> children;
  std::optional<std::uint16_t> length;  // a wLength other than the true one
  std::string trailing;                 // bytes after the children, counted in wLength
};

Node Block(std::u16string key, std::uint16_t type, std::string value, std::size_t valueLength,
           std::vector<Node> children = {}) {
  Node n;
  n.key = std::move(key);
  n.type = type;
  n.value = std::move(value);
  n.valueLength = static_cast<std::uint16_t>(valueLength);
  n.children = std::move(children);
  return n;
}

/// Writes `n` at the end of `out` (whose size is a multiple of 4); `starts` collects where
/// each block begins.
void serialize(const Node& n, std::string& out, std::vector<std::size_t>* starts = nullptr) {
  const std::size_t begin = out.size();
  if (starts != nullptr) starts->push_back(begin);
  out.append(6, '\0');
  out += utf16Le(n.key) + std::string(2, '\0');
  padTo4(out);
  out += n.value;
  for (const Node& c : n.children) {
    padTo4(out);
    serialize(c, out, starts);
  }
  out += n.trailing;
  put16(out, begin, n.length.value_or(static_cast<std::uint16_t>(out.size() - begin)));
  put16(out, begin + 2, n.valueLength);
  put16(out, begin + 4, n.type);
}

std::string bytes(const Node& root) {
  std::string out;
  serialize(root, out);
  return out;
}

Node str(std::u16string key, std::u16string_view value) {
  return Block(std::move(key), 1, utf16Le(value) + std::string(2, '\0'), value.size() + 1);
}

Node str(std::u16string key, std::u16string_view value, std::uint16_t declaredLength) {
  Node n = str(std::move(key), value);
  n.valueLength = declaredLength;
  return n;
}

/// A block that a reader cannot take: its wLength is `length`.
Node broken(std::uint16_t length) {
  Node n = str(u"SpecialBuild", u"x");
  n.length = length;
  return n;
}

Node table(std::u16string name, std::vector<Node> strings) {
  return Block(std::move(name), 1, "", 0, std::move(strings));
}

Node stringInfo(std::vector<Node> tables) {
  return Block(u"StringFileInfo", 1, "", 0, std::move(tables));
}

Node varInfo(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations) {
  std::string v;
  for (const auto& [language, codePage] : translations) {
    add16(v, language);
    add16(v, codePage);
  }
  return Block(u"VarFileInfo", 1, "", 0, {Block(u"Translation", 0, v, v.size())});
}

const FixedFileInfo kFixed{0xFEEF04BD, 0x00010000, 0x00020001, 0x00030004, 0x00020001,
                           0x00030005, 0x3F,       0x2,        0x00040004, 0x1,
                           0x0,        0x01D9A0B1, 0x5E2F4C00};

std::string fixedBytes(const FixedFileInfo& f) {
  std::string s;
  for (const std::uint32_t v :
       {f.signature, f.formatVersion, f.fileVersionMs, f.fileVersionLs, f.productVersionMs,
        f.productVersionLs, f.fileFlagsMask, f.fileFlags, f.fileOs, f.fileType, f.fileSubtype,
        f.fileDateMs, f.fileDateLs}) {
    add32(s, v);
  }
  return s;
}

Node root(std::vector<Node> children, std::optional<FixedFileInfo> fixed = kFixed) {
  const std::string value = fixed ? fixedBytes(*fixed) : "";
  return Block(u"VS_VERSION_INFO", 0, value, value.size(), std::move(children));
}

struct Field {
  const char* key;
  std::string FileVersionInfo::*member;
  const char* value;
};

const Field kTen[] = {
    {"CompanyName", &FileVersionInfo::companyName, "Tarnwick Labs"},
    {"FileDescription", &FileVersionInfo::fileDescription, "Process viewer"},
    {"FileVersion", &FileVersionInfo::fileVersion, "2.1.3.4"},
    {"InternalName", &FileVersionInfo::internalName, "viewer"},
    {"LegalCopyright", &FileVersionInfo::legalCopyright, "(c) Tarnwick Labs"},
    {"LegalTrademarks", &FileVersionInfo::legalTrademarks, "Tarnwick(tm)"},
    {"OriginalFileName", &FileVersionInfo::originalFileName, "viewer.exe"},
    {"ProductName", &FileVersionInfo::productName, "Tarnwick Viewer"},
    {"ProductVersion", &FileVersionInfo::productVersion, "2.1.3.5"},
    {"Comments", &FileVersionInfo::comments, "Built for tests"},
};

/// The ten strings, in the order resource compilers write them, `without` left out.
std::vector<Node> tenStrings(std::string_view without = {}) {
  std::vector<Node> out;
  for (const Field& f : kTen) {
    if (f.key != without) out.push_back(str(widen(f.key), widen(f.value)));
  }
  return out;
}

/// The record that `tenStrings(without)` gives, with `fixed` as its fixed info.
FileVersionInfo filled(std::string_view without = {}, const FixedFileInfo& fixed = kFixed) {
  FileVersionInfo info;
  for (const Field& f : kTen) {
    if (f.key != without) info.*f.member = f.value;
  }
  info.fixedInfo = fixed;
  return info;
}

FileVersionInfo with(FileVersionInfo info, std::string FileVersionInfo::*member,
                     std::string value) {
  info.*member = std::move(value);
  return info;
}

// ---------------------------------------------------------------------------------------------
// Minimal PE images: headers, one .rsrc section holding a resource tree and the version resource.

enum class Kind { kPe32, kPe32Plus };

constexpr std::uint32_t kRsrcRva = 0x3000;
constexpr std::uint32_t kSubdirectory = 0x80000000;
// A resource-section offset outside the section: an entry that points here must not be taken.
constexpr std::uint32_t kNowhere = 0x7FF0;

struct Pe {
  // Offsets within the resource section.
  static constexpr std::size_t kTypeDir = 0x00;  // a named type, type 6, type 16
  static constexpr std::size_t kNameDir = 0x28;  // names 1 and 2
  static constexpr std::size_t kLangDir = 0x48;  // languages 0409 and 0407
  static constexpr std::size_t kData = 0x68;     // the data entry of 1/0409
  static constexpr std::size_t kBlob = 0x78;     // the version resource

  std::string bytes;
  std::size_t coff = 0;      // file offset of the COFF header
  std::size_t optional = 0;  // of the optional header
  std::size_t dirs = 0;      // of the data directories
  std::size_t section = 0;   // of the .rsrc section header
  std::size_t rsrc = 0;      // of the resource section's contents

  std::size_t at(std::size_t rsrcOffset) const { return rsrc + rsrcOffset; }
};

/// An image whose one section, at `kRsrcRva`, holds `rsrc` as its resource directory; the
/// "PE\0\0" signature at `headerOffset` (0x40: right after the DOS header).
Pe buildPeAround(std::string r, Kind kind = Kind::kPe32, std::size_t headerOffset = 0x40) {
  Pe pe;
  std::string& b = pe.bytes;
  b.assign(headerOffset, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, static_cast<std::uint32_t>(headerOffset));
  b += std::string("PE\0\0", 4);

  const bool plus = kind == Kind::kPe32Plus;
  const std::uint16_t optionalSize = plus ? 240 : 224;
  pe.coff = b.size();
  add16(b, plus ? 0x8664 : 0x14C);
  add16(b, 1);  // sections
  add32(b, 0);
  add32(b, 0);
  add32(b, 0);
  add16(b, optionalSize);
  add16(b, 0x2102);  // a DLL

  pe.optional = b.size();
  b.append(optionalSize, '\0');
  put16(b, pe.optional, plus ? 0x20B : 0x10B);
  put32(b, pe.optional + 32, 0x1000);  // section alignment
  put32(b, pe.optional + 36, 0x200);   // file alignment
  pe.dirs = pe.optional + (plus ? 112 : 96);
  put32(b, pe.dirs - 4, 16);

  const auto rsrcSize = static_cast<std::uint32_t>(r.size());
  put32(b, pe.dirs + 16, kRsrcRva);
  put32(b, pe.dirs + 20, rsrcSize);

  pe.section = b.size();
  b += std::string(".rsrc\0\0\0", 8);
  b.append(32, '\0');
  pe.rsrc = (b.size() + 15) & ~std::size_t{15};
  put32(b, pe.section + 8, rsrcSize);   // virtual size
  put32(b, pe.section + 12, kRsrcRva);  // virtual address
  put32(b, pe.section + 16, rsrcSize);  // raw size
  put32(b, pe.section + 20, static_cast<std::uint32_t>(pe.rsrc));
  put32(b, pe.section + 36, 0x40000040);  // initialised data, readable
  b.resize(pe.rsrc, '\0');
  b += r;
  return pe;
}

/// The usual tree: a named type, type 6 and type 16; under 16 names 1 and 2; under 1 languages
/// 0409 (with `resource`) and 0407 (pointing nowhere).
Pe buildPe(const std::string& resource, Kind kind = Kind::kPe32) {
  std::string r(Pe::kBlob, '\0');
  put16(r, Pe::kTypeDir + 12, 1);
  put16(r, Pe::kTypeDir + 14, 2);
  put32(r, Pe::kTypeDir + 16, kSubdirectory | kNowhere);  // a named type, never followed
  put32(r, Pe::kTypeDir + 20, kSubdirectory | kNowhere);
  put32(r, Pe::kTypeDir + 24, 6);
  put32(r, Pe::kTypeDir + 28, kSubdirectory | kNowhere);
  put32(r, Pe::kTypeDir + 32, 16);
  put32(r, Pe::kTypeDir + 36, kSubdirectory | Pe::kNameDir);
  put16(r, Pe::kNameDir + 14, 2);
  put32(r, Pe::kNameDir + 16, 1);
  put32(r, Pe::kNameDir + 20, kSubdirectory | Pe::kLangDir);
  put32(r, Pe::kNameDir + 24, 2);
  put32(r, Pe::kNameDir + 28, kSubdirectory | kNowhere);
  put16(r, Pe::kLangDir + 14, 2);
  put32(r, Pe::kLangDir + 16, 0x409);
  put32(r, Pe::kLangDir + 20, Pe::kData);
  put32(r, Pe::kLangDir + 24, 0x407);
  put32(r, Pe::kLangDir + 28, kNowhere);
  put32(r, Pe::kData, kRsrcRva + Pe::kBlob);
  put32(r, Pe::kData + 4, static_cast<std::uint32_t>(resource.size()));
  r += resource;
  return buildPeAround(std::move(r), kind);
}

/// One version resource of a tree that `buildVersionTree` lays out.
struct VersionEntry {
  std::uint32_t id = 1;  // under RT_VERSION
  bool named = false;    // a name (the high bit set, pointing at a string) instead of the id
  std::uint16_t language = 0x409;
  std::string resource;
};

/// A resource directory with RT_VERSION alone, holding `entries`: one name directory entry per
/// distinct name or id, in the order they first appear, each with its languages in order.
std::string buildVersionTree(const std::vector<VersionEntry>& entries) {
  std::vector<std::pair<std::uint32_t, bool>> names;
  for (const VersionEntry& e : entries) {
    const std::pair<std::uint32_t, bool> name{e.id, e.named};
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  const auto directorySize = [](std::size_t count) { return 16 + 8 * count; };
  std::string r(directorySize(1), '\0');  // the type directory
  put16(r, 14, 1);
  put32(r, 16, 16);
  put32(r, 20, kSubdirectory | static_cast<std::uint32_t>(r.size()));

  const std::size_t nameDir = r.size();
  r.append(directorySize(names.size()), '\0');
  const auto namedCount =
      std::count_if(names.begin(), names.end(), [](auto& n) { return n.second; });
  put16(r, nameDir + 12, static_cast<std::uint32_t>(namedCount));
  put16(r, nameDir + 14,
        static_cast<std::uint32_t>(names.size()) - static_cast<std::uint32_t>(namedCount));
  std::vector<std::pair<std::size_t, std::size_t>> dataEntries;  // (entry offset, entry index)
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::size_t languageDir = r.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (std::pair{entries[i].id, entries[i].named} == names[n]) ++count;
    }
    r.append(directorySize(count), '\0');
    put16(r, languageDir + 14, static_cast<std::uint32_t>(count));
    std::size_t slot = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (std::pair{entries[i].id, entries[i].named} != names[n]) continue;
      put32(r, languageDir + 16 + 8 * slot, entries[i].language);
      dataEntries.emplace_back(languageDir + 20 + 8 * slot, i);
      ++slot;
    }
    std::uint32_t nameField = names[n].first;
    if (names[n].second) {
      const std::size_t string = r.size();
      add16(r, 7);
      r += utf16Le(u"VERSION");
      padTo4(r);
      nameField = kSubdirectory | static_cast<std::uint32_t>(string);
    }
    put32(r, nameDir + 16 + 8 * n, nameField);
    put32(r, nameDir + 20 + 8 * n, kSubdirectory | static_cast<std::uint32_t>(languageDir));
  }
  for (const auto& [field, index] : dataEntries) {
    const std::size_t data = r.size();
    r.append(16, '\0');
    put32(r, field, static_cast<std::uint32_t>(data));
    padTo4(r);
    put32(r, data, kRsrcRva + static_cast<std::uint32_t>(r.size()));
    put32(r, data + 4, static_cast<std::uint32_t>(entries[index].resource.size()));
    r += entries[index].resource;
    padTo4(r);
  }
  return r;
}

const Node kUsEnglish =
    root({stringInfo({table(u"040904B0", tenStrings())}), varInfo({{0x0409, 0x04B0}})});

// ---------------------------------------------------------------------------------------------

struct ResourceCase {
  const char* name;
  Node root;
  std::string extraKey;
  FileVersionInfo expected;
};

std::vector<ResourceCase> resourceCases() {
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
  unicode.internalName =
      "A\xEF\xBF\xBD"
      "B";
  unicode.comments = "\xEF\xBF\xBD";
  unicode.productName = "X\xEF\xBF\xBD";
  unicode.extraValue = "J\u00FCrgen";
  auto unicodeStrings = tenStrings();
  unicodeStrings[0] = str(u"CompanyName", u"Tarnwick \u00DCn\u00EFc\u00F8d\u00E9 \u00A9");
  unicodeStrings[1] = str(u"FileDescription", u"Smile \U0001F600 done");
  unicodeStrings[3] = str(u"InternalName",
                          u"A\xD800"
                          u"B");                        // unpaired high surrogate
  unicodeStrings[9] = str(u"Comments", u"\xDC00");      // unpaired low surrogate
  unicodeStrings[7] = str(u"ProductName", u"X\xD83D");  // high surrogate at the end
  unicodeStrings.push_back(str(u"\u00DCbersetzer", u"J\u00FCrgen"));

  auto otherCase = tenStrings();
  otherCase[0] = str(u"companyNAME", u"Tarnwick Labs");

  auto quirks = tenStrings();
  quirks[0] = str(u"CompanyName", u"Tarnwick Labs", 2 * 14);   // declared in bytes
  quirks[1] = str(u"FileDescription", u"Process viewer", 14);  // without its NUL
  quirks[2] = str(u"FileVersion", u"2.1.3.4", 0);
  quirks[3] = str(u"InternalName", std::u16string(u"viewer\0garbage", 14));
  Node zeroFilled = table(u"040904B0", tenStrings("LegalTrademarks"));
  zeroFilled.trailing = std::string(12, '\0');

  // Blocks that cannot be taken, third among the strings: too short for a header, a key that
  // runs past the block, a block that claims more than its table, one whose odd length leads
  // into the middle of the next block.
  const auto brokenThird = [](std::uint16_t length) {
    auto strings = tenStrings();
    strings.insert(strings.begin() + 2, broken(length));
    return strings;
  };
  auto brokenLast = tenStrings();
  brokenLast.push_back(broken(0xFFF0));
  auto brokenWithExtra = brokenThird(10);
  brokenWithExtra.push_back(str(u"PrivateBuild", u"nightly 42"));
  Node brokenBeforeVarInfo = broken(3);
  brokenBeforeVarInfo.key = u"Unknown";

  Node translationPastEnd = varInfo({{0x0409, 0x04B0}});
  translationPastEnd.children[0].length = 0xFFF0;
  Node translationValuePastEnd = varInfo({{0x0409, 0x04B0}});
  translationValuePastEnd.children[0].valueLength = 0xFFFF;
  Node shortTranslation = varInfo({});
  shortTranslation.children[0].value = std::string(2, '\x09');
  shortTranslation.children[0].valueLength = 2;
  Node noTranslation = varInfo({});
  noTranslation.children.clear();
  Node brokenStringInfo = stringInfo({table(u"040904B0", tenStrings())});
  brokenStringInfo.length = 4;
  Node wrongRootKey = kUsEnglish;
  wrongRootKey.key = u"VS_VERSION_INFX";
  Node rootPastEnd = kUsEnglish;
  rootPastEnd.length = 0xFFF0;
  FileVersionInfo fixedOnly;
  fixedOnly.fixedInfo = kFixed;
  FixedFileInfo badSignature = kFixed;
  badSignature.signature = 0xFEEF04BE;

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
  for (const Kind kind : {Kind::kPe32, Kind::kPe32Plus}) {
    for (const ResourceCase& c : resourceCases()) {
      SCOPED_TRACE(std::string(c.name) + (kind == Kind::kPe32 ? " (PE32)" : " (PE32+)"));
      const auto info = readPeVersionInfo(buildPe(bytes(c.root), kind).bytes, c.extraKey);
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
  const std::uint32_t self = kSubdirectory | Pe::kNameDir;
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
         put32(p.bytes, p.at(Pe::kData), 0xFFFFFFF8);
         put32(p.bytes, p.at(Pe::kData + 4), 0x10);
       }},
      {"version data past the section's raw data, in its zero fill",
       [](Pe& p) {
         const std::uint32_t rawSize = static_cast<std::uint32_t>(p.bytes.size() - p.rsrc) - 8;
         put32(p.bytes, p.section + 16, rawSize);
       }},
      {"version data of size 0", [](Pe& p) { put32(p.bytes, p.at(Pe::kData + 4), 0); }},
  };
  ASSERT_TRUE(readPeVersionInfo(buildPe(bytes(kUsEnglish)).bytes, "").has_value());
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pe pe = buildPe(bytes(kUsEnglish));
    c.damage(pe);
    EXPECT_EQ(readPeVersionInfo(pe.bytes, ""), std::nullopt);
  }
}

TEST(PeVersionHostile, AFileCutAnywhereHasNoLoadableResource) {
  const std::string whole = buildPe(bytes(kUsEnglish), Kind::kPe32Plus).bytes;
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
  const Node tree = root({varInfo({{0x0409, 0x04B0}}), stringInfo({table(u"040904B0", strings)})});
  std::string whole;
  std::vector<std::size_t> starts;
  serialize(tree, whole, &starts);
  const FileVersionInfo full = with(filled(), &FileVersionInfo::extraValue, "nightly 42");
  ASSERT_EQ(readPeVersionInfo(buildPe(whole).bytes, "PrivateBuild"), full);

  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string part = whole.substr(0, cut);
    for (const std::size_t s : starts) {
      if (s + 2 > cut) continue;
      const std::size_t length =
          static_cast<std::uint8_t>(part[s]) |
          (static_cast<std::size_t>(static_cast<std::uint8_t>(part[s + 1])) << 8);
      put16(part, s, static_cast<std::uint32_t>(std::min(length, cut - s)));
    }
    const auto info = readPeVersionInfo(buildPe(part).bytes, "PrivateBuild");
    ASSERT_TRUE(info.has_value());
    for (const Field& f : kTen) {
      EXPECT_TRUE((full.*f.member).starts_with(*info.*f.member)) << f.key;
    }
    EXPECT_TRUE(full.extraValue.starts_with(info->extraValue));
    EXPECT_TRUE(info->fixedInfo == kFixed || info->fixedInfo == FixedFileInfo{});
  }
}

// ---------------------------------------------------------------------------------------------
// Which version resource of the image: id 1 under RT_VERSION, in the language the platform
// picks.

/// A version resource whose company names `language`.
std::string resourceIn(std::uint16_t language) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04X", language);
  const std::u16string name = widen(hex);
  return bytes(root({stringInfo({table(name + u"04B0", {str(u"CompanyName", u"lang " + name)})}),
                     varInfo({{language, 0x04B0}})}));
}

std::vector<VersionEntry> inLanguages(std::initializer_list<std::uint16_t> languages) {
  std::vector<VersionEntry> entries;
  for (const std::uint16_t l : languages) entries.push_back({1, false, l, resourceIn(l)});
  return entries;
}

TEST(PeVersionChoice, TakesTheLanguageThePlatformTakes) {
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
  probe.resize(platform::posix::kPeProbeSize, '\0');
  std::string pastTheProbe = probe;
  put32(pastTheProbe, 0x3C, 0x2000);
  std::string atTheLoadersLimit = probe;
  put32(atTheLoadersLimit, 0x3C, 256u << 20);
  std::string pastAShortFile = image;
  put32(pastAShortFile, 0x3C, 0x2000);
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
  ASSERT_EQ(::mkfifo(dir.file("pipe.exe").c_str(), 0600), 0);

  // The resource section far into a sparse file: read by its offsets, not by loading the file.
  {
    const Pe pe = buildPe(bytes(kUsEnglish));
    constexpr std::uint32_t kFar = 96u << 20;
    std::string head = pe.bytes.substr(0, pe.rsrc);
    put32(head, pe.section + 20, kFar);
    const std::string section = pe.bytes.substr(pe.rsrc);
    std::ofstream out(dir.file("large.exe"), std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.seekp(kFar);
    out.write(section.data(), static_cast<std::streamsize>(section.size()));
  }

  // The PE header 8 KiB in, past a long DOS stub.
  dir.write("stub.exe", buildPeAround(buildVersionTree({{1, false, 0x409, bytes(kUsEnglish)}}),
                                      Kind::kPe32Plus, 0x2000)
                            .bytes);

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
  EXPECT_EQ(readPeVersionInfoFromFile(dir.file("viewer.exe"), "FileVersion").extraValue, "2.1.3.4");

#if defined(TM_TEST_LINUX_BACKEND)
  // Through the file information of the Linux backend, which probes the first 4 KiB.
  testsupport::TempDir empty;
  platform::linuxos::LinuxFileInfoSource files(
      {empty.file("dpkg"), empty.file("doc"), {}, empty.path(), {}, "/proc", {}});
  EXPECT_EQ(files.readVersionInfo(dir.file("stub.exe"), ""), us);
#endif
}

}  // namespace
