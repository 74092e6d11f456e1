// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the reader of PE version resources, twice: as a whole file, and as
// the version resource of a fixed, well-formed image, so that mutations reach the block parser
// without first having to keep every header and directory of the image intact. The first two
// bytes also name the user's language.
//
// Besides the sanitizers it checks what must hold for any input: naming an extra key changes
// nothing but ExtraValue, every text that comes out is well-formed UTF-8, and the user's
// language does not matter for a resource in one language only.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/posix/pe_version_reader.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool isUtf8(std::string_view s) {
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    if (b < 0x80) {
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len == 0 || s.size() - i < len) return false;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

void put(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

/// A PE32 image whose one section holds type 16 / name 1 / language 0409 -> `resource`.
std::string wrapAsPe(std::string_view resource) {
  constexpr std::size_t kOptional = 0x58, kSection = kOptional + 224, kRaw = kSection + 48;
  constexpr std::uint32_t kRva = 0x1000, kBlob = 0x58;
  std::string pe(kRaw + kBlob, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  put(pe, 0x3C, 0x40, 4);
  pe.replace(0x40, 4, std::string_view("PE\0\0", 4));
  put(pe, 0x46, 1, 2);    // one section
  put(pe, 0x54, 224, 2);  // optional header size
  put(pe, kOptional, 0x10B, 2);
  put(pe, kOptional + 92, 16, 4);
  put(pe, kOptional + 96 + 16, kRva, 4);
  const auto rsrcSize = static_cast<std::uint32_t>(kBlob + resource.size());
  put(pe, kOptional + 96 + 20, rsrcSize, 4);
  put(pe, kSection + 8, rsrcSize, 4);
  put(pe, kSection + 12, kRva, 4);
  put(pe, kSection + 16, rsrcSize, 4);
  put(pe, kSection + 20, kRaw, 4);
  for (std::uint32_t level = 0; level < 3; ++level) {
    const std::size_t dir = kRaw + 0x18 * level;
    const std::uint32_t next = 0x18 * (level + 1);
    put(pe, dir + 14, 1, 2);
    put(pe, dir + 16, level == 0 ? 16 : level == 1 ? 1 : 0x409, 4);
    put(pe, dir + 20, level < 2 ? 0x80000000 | next : next, 4);
  }
  put(pe, kRaw + 0x48, kRva + kBlob, 4);
  put(pe, kRaw + 0x4C, static_cast<std::uint32_t>(resource.size()), 4);
  pe.append(resource);
  return pe;
}

/// Reads `bytes` as a file, for a user of `language`; whether a version resource was found.
bool checkReading(std::string_view bytes, std::uint16_t language) {
  platform::posix::looksLikePe(bytes);
  const auto plain = platform::posix::readPeVersionInfo(bytes, "", language);
  auto extra = platform::posix::readPeVersionInfo(bytes, "PrivateBuild", language);
  check(plain.has_value() == extra.has_value());
  if (!plain) return false;

  check(plain->extraValue.empty());
  for (const std::string* text : std::initializer_list<const std::string*>{
           &plain->companyName, &plain->fileDescription, &plain->fileVersion, &plain->internalName,
           &plain->legalCopyright, &plain->legalTrademarks, &plain->originalFileName,
           &plain->productName, &plain->productVersion, &plain->comments, &extra->extraValue}) {
    check(isUtf8(*text));
  }
  // The extra key is read last: the ten strings and the fixed info cannot depend on it.
  extra->extraValue.clear();
  check(*plain == *extra);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The user's language from the first bytes: any LANGID, the neutral one included.
  const auto language = static_cast<std::uint16_t>(size < 2 ? 0x0409 : data[0] | (data[1] << 8));
  checkReading(bytes, language);
  if (size == 0) return 0;
  // The image around it is well-formed: whatever the resource holds, it must be found, and as
  // it has one language only, whatever the user's language is.
  const std::string image = wrapAsPe(bytes);
  check(checkReading(image, language));
  check(platform::posix::readPeVersionInfo(image, "", language) ==
        platform::posix::readPeVersionInfo(image, "", 0x0409));
  return 0;
}
