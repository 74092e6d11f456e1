// SPDX-License-Identifier: MIT
#pragma once

// Builders of PE images with version resources, for the tests of the PE reader and of the
// file-info sources that read Windows programs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_info_source.h"

namespace pebuilder {

using platform::FileVersionInfo;
using platform::FixedFileInfo;

// ---------------------------------------------------------------------------------------------
// Little-endian bytes.

inline void put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}
inline void add16(std::string& s, std::uint32_t v) {
  s.append(2, '\0');
  put16(s, s.size() - 2, v);
}
inline void add32(std::string& s, std::uint32_t v) {
  s.append(4, '\0');
  put32(s, s.size() - 4, v);
}
inline void padTo4(std::string& s) { s.resize((s.size() + 3) & ~std::size_t{3}, '\0'); }

inline std::string utf16Le(std::u16string_view text) {
  std::string s;
  for (const char16_t c : text) add16(s, c);
  return s;
}

inline std::u16string widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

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

inline Node Block(std::u16string key, std::uint16_t type, std::string value,
                  std::size_t valueLength, std::vector<Node> children = {}) {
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
inline void serialize(const Node& n, std::string& out, std::vector<std::size_t>* starts = nullptr) {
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

inline std::string bytes(const Node& root) {
  std::string out;
  serialize(root, out);
  return out;
}

inline Node str(std::u16string key, std::u16string_view value) {
  return Block(std::move(key), 1, utf16Le(value) + std::string(2, '\0'), value.size() + 1);
}

inline Node str(std::u16string key, std::u16string_view value, std::uint16_t declaredLength) {
  Node n = str(std::move(key), value);
  n.valueLength = declaredLength;
  return n;
}

/// A block that a reader cannot take: its wLength is `length`.
inline Node broken(std::uint16_t length) {
  Node n = str(u"SpecialBuild", u"x");
  n.length = length;
  return n;
}

inline Node table(std::u16string name, std::vector<Node> strings) {
  return Block(std::move(name), 1, "", 0, std::move(strings));
}

inline Node stringInfo(std::vector<Node> tables) {
  return Block(u"StringFileInfo", 1, "", 0, std::move(tables));
}

inline Node varInfo(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations) {
  std::string v;
  for (const auto& [language, codePage] : translations) {
    add16(v, language);
    add16(v, codePage);
  }
  return Block(u"VarFileInfo", 1, "", 0, {Block(u"Translation", 0, v, v.size())});
}

inline const FixedFileInfo kFixed{0xFEEF04BD, 0x00010000, 0x00020001, 0x00030004, 0x00020001,
                                  0x00030005, 0x3F,       0x2,        0x00040004, 0x1,
                                  0x0,        0x01D9A0B1, 0x5E2F4C00};

inline std::string fixedBytes(const FixedFileInfo& f) {
  std::string s;
  for (const std::uint32_t v :
       {f.signature, f.formatVersion, f.fileVersionMs, f.fileVersionLs, f.productVersionMs,
        f.productVersionLs, f.fileFlagsMask, f.fileFlags, f.fileOs, f.fileType, f.fileSubtype,
        f.fileDateMs, f.fileDateLs}) {
    add32(s, v);
  }
  return s;
}

inline Node root(std::vector<Node> children, std::optional<FixedFileInfo> fixed = kFixed) {
  const std::string value = fixed ? fixedBytes(*fixed) : "";
  return Block(u"VS_VERSION_INFO", 0, value, value.size(), std::move(children));
}

struct Field {
  const char* key;
  std::string FileVersionInfo::*member;
  const char* value;
};

inline const Field kTen[] = {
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
inline std::vector<Node> tenStrings(std::string_view without = {}) {
  std::vector<Node> out;
  for (const Field& f : kTen) {
    if (f.key != without) out.push_back(str(widen(f.key), widen(f.value)));
  }
  return out;
}

/// The record that `tenStrings(without)` gives, with `fixed` as its fixed info.
inline FileVersionInfo filled(std::string_view without = {}, const FixedFileInfo& fixed = kFixed) {
  FileVersionInfo info;
  for (const Field& f : kTen) {
    if (f.key != without) info.*f.member = f.value;
  }
  info.fixedInfo = fixed;
  return info;
}

inline FileVersionInfo with(FileVersionInfo info, std::string FileVersionInfo::*member,
                            std::string value) {
  info.*member = std::move(value);
  return info;
}

// ---------------------------------------------------------------------------------------------
// Minimal PE images: headers, one .rsrc section holding a resource tree and the version resource.

enum class Kind { kPe32, kPe32Plus };

inline constexpr std::uint32_t kRsrcRva = 0x3000;
inline constexpr std::uint32_t kSubdirectory = 0x80000000;
// A resource-section offset outside the section: an entry that points here must not be taken.
inline constexpr std::uint32_t kNowhere = 0x7FF0;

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
inline Pe buildPeAround(std::string r, Kind kind = Kind::kPe32, std::size_t headerOffset = 0x40) {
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
inline Pe buildPe(const std::string& resource, Kind kind = Kind::kPe32) {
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
inline std::string buildVersionTree(const std::vector<VersionEntry>& entries) {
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

inline const Node kUsEnglish =
    root({stringInfo({table(u"040904B0", tenStrings())}), varInfo({{0x0409, 0x04B0}})});

}  // namespace pebuilder
