// SPDX-License-Identifier: MIT
#include "platform/posix/pe_version_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// All arithmetic on offsets read from the file is done in 64 bits: every field is at most
// 32 bits wide, so sums of two or three of them cannot wrap.
using u64 = std::uint64_t;

std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

// ---------------------------------------------------------------------------------------------
// The bytes of an image: either a buffer in memory or a file read by offsets.

class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  /// Copies [offset, offset + count) to `out`; false when the range is not wholly in the image.
  virtual bool read(u64 offset, std::size_t count, char* out) = 0;
  virtual u64 size() const = 0;

  bool contains(u64 offset, u64 count) const {
    return offset <= size() && count <= size() - offset;
  }
  std::optional<std::uint16_t> u16(u64 offset) {
    char b[2];
    if (!read(offset, 2, b)) return std::nullopt;
    return le16(b);
  }
  std::optional<std::uint32_t> u32(u64 offset) {
    char b[4];
    if (!read(offset, 4, b)) return std::nullopt;
    return le32(b);
  }
};

class MemoryImage final : public ImageBytes {
 public:
  explicit MemoryImage(std::string_view bytes) : bytes_(bytes) {}
  bool read(u64 offset, std::size_t count, char* out) override {
    if (!contains(offset, count)) return false;
    if (count != 0) std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }
  u64 size() const override { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

class FileImage final : public ImageBytes {
 public:
  FileImage(int fd, u64 size) : fd_(fd), size_(size) {}
  bool read(u64 offset, std::size_t count, char* out) override {
    if (!contains(offset, count)) return false;
    while (count > 0) {
      const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // the file shrank under us, or an I/O error
      out += got;
      offset += static_cast<u64>(got);
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }
  u64 size() const override { return size_; }

 private:
  int fd_;
  u64 size_;
};

// ---------------------------------------------------------------------------------------------
// PE headers and the resource directory.

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr u64 kDosHeaderSize = 64;
constexpr u64 kLfanewOffset = 0x3C;
// The platform's loader refuses an image whose e_lfanew points this far or further.
constexpr u64 kMaxPeHeaderOffset = u64{256} << 20;
constexpr u64 kCoffHeaderSize = 20;
constexpr u64 kSectionHeaderSize = 40;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionInfoId = 1;  // VS_VERSION_INFO: the one id the platform loads
constexpr u64 kResourceDirectorySize = 16;
constexpr u64 kResourceEntrySize = 8;
constexpr std::uint32_t kHighBit = 0x80000000U;
// Real images have a few dozen resource types at most; a directory that claims thousands of
// entries is hostile and is not scanned to its end.
constexpr u64 kResourceEntryBudget = 4096;
// The root block's length is a 16-bit field: no version resource describes more bytes.
constexpr u64 kMaxVersionResource = 0xFFFF;

struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
};

struct PeLayout {
  std::vector<Section> sections;
  std::uint32_t resourceRva = 0;  // 0: the image has no resource directory
};

std::optional<PeLayout> readLayout(ImageBytes& image) {
  char dos[kDosHeaderSize];
  if (!image.read(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  const u64 peOffset = le32(dos + kLfanewOffset);
  if (peOffset >= kMaxPeHeaderOffset) return std::nullopt;

  char nt[4 + kCoffHeaderSize];
  if (!image.read(peOffset, sizeof nt, nt) || std::memcmp(nt, "PE\0\0", 4) != 0) {
    return std::nullopt;
  }
  const std::uint16_t sectionCount = le16(nt + 4 + 2);
  const std::uint16_t optionalSize = le16(nt + 4 + 16);
  const u64 optionalOffset = peOffset + sizeof nt;

  const auto magic = image.u16(optionalOffset);
  if (!magic) return std::nullopt;
  u64 directoriesAt = 0;  // within the optional header; NumberOfRvaAndSizes sits just before
  if (*magic == kPe32Magic) {
    directoriesAt = 96;
  } else if (*magic == kPe32PlusMagic) {
    directoriesAt = 112;
  } else {
    return std::nullopt;
  }
  if (optionalSize < directoriesAt || !image.contains(optionalOffset, optionalSize)) {
    return std::nullopt;
  }

  PeLayout layout;
  const u64 tableOffset = optionalOffset + optionalSize;
  const u64 tableSize = u64{sectionCount} * kSectionHeaderSize;
  if (!image.contains(tableOffset, tableSize)) return std::nullopt;
  std::vector<char> table(static_cast<std::size_t>(tableSize));
  if (!image.read(tableOffset, table.size(), table.data())) return std::nullopt;
  layout.sections.reserve(sectionCount);
  for (u64 i = 0; i < sectionCount; ++i) {
    const char* s = table.data() + i * kSectionHeaderSize;
    layout.sections.push_back({le32(s + 12), le32(s + 8), le32(s + 16), le32(s + 20)});
  }

  // An image without a resource directory is still an image; it just has no version resource.
  // (The optional header is known to lie in the image, so these reads cannot fail.)
  const u64 directoryCount = image.u32(optionalOffset + directoriesAt - 4).value_or(0);
  const u64 resourceEntry = directoriesAt + u64{kResourceDirectoryIndex} * 8;
  // Its size is not needed: every entry is checked against the sections and the file instead.
  if (directoryCount > kResourceDirectoryIndex && optionalSize >= resourceEntry + 8) {
    layout.resourceRva = image.u32(optionalOffset + resourceEntry).value_or(0);
  }
  return layout;
}

/// The file offset of `count` bytes at `rva`, when a section holds all of them in the file. The
/// part of a section beyond its raw data is zero fill made by the loader, not file contents.
std::optional<u64> rvaToOffset(const PeLayout& layout, u64 rva, u64 count) {
  constexpr u64 kAddressSpace = u64{1} << 32;  // an image spans at most 4 GiB of RVAs
  if (rva >= kAddressSpace || count > kAddressSpace - rva) return std::nullopt;
  for (const Section& s : layout.sections) {
    const u64 extent = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
    const u64 delta = rva - s.virtualAddress;
    if (count > s.rawSize || delta > s.rawSize - count) return std::nullopt;
    return u64{s.rawPointer} + delta;
  }
  return std::nullopt;
}

class ResourceWalk {
 public:
  ResourceWalk(ImageBytes& image, const PeLayout& layout) : image_(image), layout_(layout) {}

  /// The (RVA, size) of the version resource: type RT_VERSION, id 1 (the platform looks for
  /// no other name), the language `chooseLanguage` picks.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> findVersionData(
      std::uint16_t userLanguage) {
    if (layout_.resourceRva == 0) return std::nullopt;
    // Ids only: a named entry has the high bit set and so never equals one.
    const auto names = subdirectory(0, kRtVersion);
    if (!names) return std::nullopt;
    const auto languages = subdirectory(*names, kVersionInfoId);
    if (!languages) return std::nullopt;
    const auto data = chooseLanguage(*languages, userLanguage);
    if (!data || (*data & kHighBit) != 0) return std::nullopt;  // a leaf must be a data entry

    const auto at = offsetOf(*data, 8);
    if (!at) return std::nullopt;
    const auto rva = image_.u32(*at);
    const auto size = image_.u32(*at + 4);
    if (!rva || !size) return std::nullopt;
    return std::pair{*rva, *size};
  }

 private:
  struct Entry {
    std::uint32_t nameOrId = 0;
    std::uint32_t target = 0;
  };

  /// The file offset of `count` bytes at `offset` from the start of the resource directory, the
  /// origin of every offset in it.
  std::optional<u64> offsetOf(u64 offset, u64 count) const {
    return rvaToOffset(layout_, u64{layout_.resourceRva} + offset, count);
  }

  /// Calls `visit(entry)` for the entries of the directory at `directory` in their order until
  /// it returns true; false when the directory cannot be read or an entry lies outside the
  /// image before `visit` accepted one.
  template <typename Visit>
  bool forEachEntry(u64 directory, Visit visit) {
    // The walk is three levels deep and no more, so a tree that points back into itself cannot
    // make it loop; a directory met twice on the path is refused at once all the same.
    const auto seen = visited_.begin() + static_cast<std::ptrdiff_t>(visitedCount_);
    if (visitedCount_ == visited_.size() || std::find(visited_.begin(), seen, directory) != seen) {
      return false;
    }
    visited_[visitedCount_++] = directory;

    const auto header = offsetOf(directory, kResourceDirectorySize);
    if (!header) return false;
    const auto named = image_.u16(*header + 12);
    const auto ids = image_.u16(*header + 14);
    if (!named || !ids) return false;
    const u64 count = u64{*named} + *ids;
    for (u64 i = 0; i < count; ++i) {
      if (budget_ == 0) return false;
      --budget_;
      const auto entry =
          offsetOf(directory + kResourceDirectorySize + i * kResourceEntrySize, kResourceEntrySize);
      if (!entry) return false;
      const auto nameOrId = image_.u32(*entry);
      const auto target = image_.u32(*entry + 4);
      if (!nameOrId || !target) return false;
      if (visit(Entry{*nameOrId, *target})) return true;
    }
    return false;
  }

  /// The subdirectory of the entry with id `id` in the directory at `directory`.
  std::optional<u64> subdirectory(u64 directory, std::uint32_t id) {
    std::optional<std::uint32_t> target;
    forEachEntry(directory, [&](const Entry& e) {
      if (e.nameOrId == id) target = e.target;
      return target.has_value();
    });
    if (!target || (*target & kHighBit) == 0) return std::nullopt;
    return u64{*target & ~kHighBit};
  }

  /// The target of the language entry the platform's loader takes when no language is asked
  /// for: language-neutral, the user's language, the user's primary language with a neutral
  /// sublanguage, English (United States), and else the first entry.
  std::optional<std::uint32_t> chooseLanguage(u64 directory, std::uint16_t userLanguage) {
    const std::uint32_t preferred[] = {0, userLanguage, userLanguage & 0x3FFU, kLanguageEnglishUs};
    std::optional<std::uint32_t> first;
    std::array<std::optional<std::uint32_t>, std::size(preferred)> found;
    forEachEntry(directory, [&](const Entry& e) {
      if (!first) first = e.target;
      for (std::size_t rank = 0; rank < found.size(); ++rank) {
        if (e.nameOrId == preferred[rank] && !found[rank]) found[rank] = e.target;
      }
      return found[0].has_value();  // nothing ranks above the neutral language
    });
    for (const auto& target : found) {
      if (target) return target;
    }
    return first;
  }

  ImageBytes& image_;
  const PeLayout& layout_;
  std::array<u64, 3> visited_{};
  std::size_t visitedCount_ = 0;
  u64 budget_ = kResourceEntryBudget;
};

// ---------------------------------------------------------------------------------------------
// The version resource: a tree of blocks, each
//   WORD wLength (the block with its children), WORD wValueLength, WORD wType (1 text, 0 binary),
//   a NUL-terminated UTF-16LE key, padding to 32 bits, the value, padding, the children.
// Offsets within it are relative to its start, which is where the 32-bit alignment counts from.

constexpr std::size_t kBlockHeaderSize = 6;
constexpr std::size_t kFixedInfoSize = 13 * 4;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

struct Block {
  std::size_t end = 0;
  std::size_t keyBegin = 0;
  std::size_t keyUnits = 0;
  std::size_t valueBegin = 0;
  std::size_t valueSize = 0;  // in bytes
  std::size_t childrenBegin = 0;
};

constexpr std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

class VersionResource {
 public:
  explicit VersionResource(std::string_view bytes) : bytes_(bytes) {}

  /// The block at `begin`, which must end by `limit`; nullopt when it is malformed.
  std::optional<Block> parse(std::size_t begin, std::size_t limit) const {
    if (limit - begin < kBlockHeaderSize) return std::nullopt;
    const std::uint16_t length = u16(begin);
    const std::uint16_t valueLength = u16(begin + 2);
    const std::uint16_t type = u16(begin + 4);
    if (length < kBlockHeaderSize || length > limit - begin) return std::nullopt;

    Block b;
    b.end = begin + length;
    b.keyBegin = begin + kBlockHeaderSize;
    std::size_t p = b.keyBegin;
    for (;; p += 2) {
      if (b.end - p < 2) return std::nullopt;  // the key runs past the block
      if (u16(p) == 0) break;
    }
    b.keyUnits = (p - b.keyBegin) / 2;
    b.valueBegin = std::min(align4(p + 2), b.end);
    // Tools disagree on the unit of wValueLength for texts (some write bytes): the value is
    // taken as declared but never beyond its block, and texts end at their NUL anyway.
    const std::size_t declared = type == 1 ? std::size_t{valueLength} * 2 : valueLength;
    b.valueSize = std::min(declared, b.end - b.valueBegin);
    b.childrenBegin = std::min(align4(b.valueBegin + b.valueSize), b.end);
    return b;
  }

  /// The first child of `parent` named `key` (ASCII letters folded).
  ///
  /// Children follow each other by their lengths. When the lengths do not lead to the key (a
  /// malformed block on the way, or a length that is off and leads into the middle of the next
  /// block), the key is looked for at every 32-bit boundary of the parent, where well-formed
  /// blocks start: one bad block must not hide its siblings, as the platform reads on past it.
  std::optional<Block> child(const Block& parent, std::u16string_view key) const {
    std::size_t pos = parent.childrenBegin;
    // Zero fill after the last child (some linkers pad the root) ends the list.
    while (pos < parent.end && parent.end - pos >= kBlockHeaderSize && u16(pos) != 0) {
      const auto c = parse(pos, parent.end);
      if (!c) break;
      if (keyEquals(*c, key)) return c;
      pos = align4(c->end);
    }
    return search(parent, key);
  }

  std::optional<Block> path(const Block& from,
                            std::initializer_list<std::u16string_view> keys) const {
    std::optional<Block> at = from;
    for (const std::u16string_view key : keys) {
      at = child(*at, key);
      if (!at) return std::nullopt;
    }
    return at;
  }

  bool keyEquals(const Block& b, std::u16string_view key) const {
    if (b.keyUnits != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (foldAscii(u16(b.keyBegin + 2 * i)) != foldAscii(key[i])) return false;
    }
    return true;
  }

  /// The value as UTF-8, up to its first NUL.
  std::string text(const Block& b) const {
    std::string out;
    const std::size_t units = b.valueSize / 2;
    for (std::size_t i = 0; i < units; ++i) {
      const char32_t unit = u16(b.valueBegin + 2 * i);
      if (unit == 0) break;
      char32_t cp = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const char32_t next = i + 1 < units ? u16(b.valueBegin + 2 * (i + 1)) : 0;
        if (next >= 0xDC00 && next <= 0xDFFF) {
          cp = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
          ++i;
        } else {
          cp = 0xFFFD;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        cp = 0xFFFD;
      }
      appendUtf8(out, cp);
    }
    return out;
  }

  std::uint16_t u16(std::size_t offset) const { return le16(bytes_.data() + offset); }
  std::uint32_t u32(std::size_t offset) const { return le32(bytes_.data() + offset); }
  std::size_t size() const { return bytes_.size(); }

 private:
  /// The first well-formed block named `key` that starts at a 32-bit boundary among the
  /// children of `parent` and ends within it. The key is compared before the block is parsed,
  /// so that a hostile resource costs a few comparisons per boundary, not a parse.
  std::optional<Block> search(const Block& parent, std::u16string_view key) const {
    const std::size_t keyBytes = 2 * (key.size() + 1);
    for (std::size_t pos = parent.childrenBegin;
         pos < parent.end && parent.end - pos >= kBlockHeaderSize + keyBytes; pos += 4) {
      if (!keyAt(pos + kBlockHeaderSize, key)) continue;
      if (auto c = parse(pos, parent.end)) return c;
    }
    return std::nullopt;
  }

  /// Whether the NUL-terminated key at `offset` (which has room for it) is `key`.
  bool keyAt(std::size_t offset, std::u16string_view key) const {
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (foldAscii(u16(offset + 2 * i)) != foldAscii(key[i])) return false;
    }
    return u16(offset + 2 * key.size()) == 0;
  }

  static char16_t foldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }

  static void appendUtf8(std::string& out, char32_t cp) {
    auto byte = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
      byte(cp);
    } else if (cp < 0x800) {
      byte(0xC0 | (cp >> 6));
      byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      byte(0xE0 | (cp >> 12));
      byte(0x80 | ((cp >> 6) & 0x3F));
      byte(0x80 | (cp & 0x3F));
    } else {
      byte(0xF0 | (cp >> 18));
      byte(0x80 | ((cp >> 12) & 0x3F));
      byte(0x80 | ((cp >> 6) & 0x3F));
      byte(0x80 | (cp & 0x3F));
    }
  }

  std::string_view bytes_;
};

/// UTF-8 to UTF-16 for the caller's extra key; bytes that are not UTF-8 become U+FFFD, which
/// no key in a file is expected to contain.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
      len = 1, cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07;
    }
    bool ok = len != 0 && s.size() - i >= len;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto bk = static_cast<unsigned char>(s[i + k]);
      ok = (bk & 0xC0) == 0x80;
      cp = (cp << 6) | (bk & 0x3F);
    }
    if (ok && (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::u16string tableName(std::uint16_t language, std::uint16_t codePage) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const std::uint32_t both = (std::uint32_t{language} << 16) | codePage;
  std::u16string name(8, u'0');
  for (int i = 0; i < 8; ++i) name[7 - i] = kHex[(both >> (4 * i)) & 0xF];
  return name;
}

platform::FileVersionInfo readVersionResource(std::string_view bytes, std::string_view extraKey) {
  platform::FileVersionInfo info;
  const VersionResource res(bytes);
  const auto root = res.parse(0, res.size());
  if (!root || !res.keyEquals(*root, u"VS_VERSION_INFO")) return info;

  const auto translation = res.path(*root, {u"VarFileInfo", u"Translation"});
  if (!translation || translation->valueSize < 4) return info;
  const std::u16string table =
      tableName(res.u16(translation->valueBegin), res.u16(translation->valueBegin + 2));

  const std::pair<std::u16string_view, std::string platform::FileVersionInfo::*> strings[] = {
      {u"CompanyName", &platform::FileVersionInfo::companyName},
      {u"FileDescription", &platform::FileVersionInfo::fileDescription},
      {u"FileVersion", &platform::FileVersionInfo::fileVersion},
      {u"InternalName", &platform::FileVersionInfo::internalName},
      {u"LegalCopyright", &platform::FileVersionInfo::legalCopyright},
      {u"LegalTrademarks", &platform::FileVersionInfo::legalTrademarks},
      {u"OriginalFileName", &platform::FileVersionInfo::originalFileName},
      {u"ProductName", &platform::FileVersionInfo::productName},
      {u"ProductVersion", &platform::FileVersionInfo::productVersion},
      {u"Comments", &platform::FileVersionInfo::comments},
  };
  // Each string is looked up from the root, as a query by path does, so that a broken block
  // costs no more than the strings inside it.
  for (const auto& [key, field] : strings) {
    if (const auto value = res.path(*root, {u"StringFileInfo", table, key})) {
      info.*field = res.text(*value);
    }
  }

  if (root->valueSize >= kFixedInfoSize && res.u32(root->valueBegin) == kFixedInfoSignature) {
    std::uint32_t* fields[] = {
        &info.fixedInfo.signature,        &info.fixedInfo.formatVersion,
        &info.fixedInfo.fileVersionMs,    &info.fixedInfo.fileVersionLs,
        &info.fixedInfo.productVersionMs, &info.fixedInfo.productVersionLs,
        &info.fixedInfo.fileFlagsMask,    &info.fixedInfo.fileFlags,
        &info.fixedInfo.fileOs,           &info.fixedInfo.fileType,
        &info.fixedInfo.fileSubtype,      &info.fixedInfo.fileDateMs,
        &info.fixedInfo.fileDateLs,
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      *fields[i] = res.u32(root->valueBegin + 4 * i);
    }
  }

  if (!extraKey.empty()) {
    if (const auto value = res.path(*root, {u"StringFileInfo", table, utf16(extraKey)})) {
      info.extraValue = res.text(*value);
    }
  }
  return info;
}

std::optional<platform::FileVersionInfo> readImage(ImageBytes& image, std::string_view extraKey,
                                                   std::uint16_t userLanguage) {
  const auto layout = readLayout(image);
  if (!layout) return std::nullopt;
  const auto data = ResourceWalk(image, *layout).findVersionData(userLanguage);
  if (!data || data->second == 0) return std::nullopt;
  const auto offset = rvaToOffset(*layout, data->first, data->second);
  if (!offset || !image.contains(*offset, data->second)) return std::nullopt;

  // Exactly as many bytes as the resource has (no string capacity or terminator beyond), so
  // that a read past its end is a read past the allocation.
  std::vector<char> bytes(
      static_cast<std::size_t>(std::min<u64>(data->second, kMaxVersionResource)));
  if (!image.read(*offset, bytes.size(), bytes.data())) return std::nullopt;
  return readVersionResource(std::string_view(bytes.data(), bytes.size()), extraKey);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool looksLikePe(std::string_view firstBytes) {
  if (firstBytes.size() < kDosHeaderSize || firstBytes[0] != 'M' || firstBytes[1] != 'Z') {
    return false;
  }
  const u64 peOffset = le32(firstBytes.data() + kLfanewOffset);
  if (peOffset >= kMaxPeHeaderOffset) return false;
  if (peOffset > firstBytes.size() || firstBytes.size() - peOffset < 4) {
    // Past a whole probe only the rest of the file can tell, and the reader follows e_lfanew
    // there; past fewer bytes the file itself has ended.
    return firstBytes.size() >= kPeProbeSize;
  }
  return firstBytes.substr(static_cast<std::size_t>(peOffset), 4) == std::string_view("PE\0\0", 4);
}

std::optional<platform::FileVersionInfo> readPeVersionInfo(std::string_view fileBytes,
                                                           std::string_view extraKey,
                                                           std::uint16_t userLanguage) {
  MemoryImage image(fileBytes);
  return readImage(image, extraKey, userLanguage);
}

platform::FileVersionInfo readPeVersionInfoFromFile(const std::string& path,
                                                    std::string_view extraKey,
                                                    std::uint16_t userLanguage) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return {};
  }
  FileImage image(fd.get(), static_cast<u64>(st.st_size));
  return readImage(image, extraKey, userLanguage).value_or(platform::FileVersionInfo{});
}

}  // namespace platform::posix
