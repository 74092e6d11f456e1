// SPDX-License-Identifier: MIT
#include "platform/posix/windows_language.h"

#include <cstdlib>
#include <string>

namespace platform::posix {

namespace {

struct Language {
  std::string_view code;  // ISO 639
  std::uint16_t primary;
  std::uint16_t sublanguage;  // the one a name without a territory gets
};

// The primary languages of Windows, with the sublanguage a bare language name stands for.
constexpr Language kLanguages[] = {
    {"af", 0x36, 1}, {"am", 0x5E, 1}, {"ar", 0x01, 1},  {"as", 0x4D, 1}, {"az", 0x2C, 1},
    {"be", 0x23, 1}, {"bg", 0x02, 1}, {"bn", 0x45, 1},  {"br", 0x7E, 1}, {"bs", 0x1A, 5},
    {"ca", 0x03, 1}, {"cs", 0x05, 1}, {"cy", 0x52, 1},  {"da", 0x06, 1}, {"de", 0x07, 1},
    {"el", 0x08, 1}, {"en", 0x09, 1}, {"es", 0x0A, 3},  {"et", 0x25, 1}, {"eu", 0x2D, 1},
    {"fa", 0x29, 1}, {"fi", 0x0B, 1}, {"fil", 0x64, 1}, {"fo", 0x38, 1}, {"fr", 0x0C, 1},
    {"fy", 0x62, 1}, {"ga", 0x3C, 2}, {"gd", 0x91, 1},  {"gl", 0x56, 1}, {"gu", 0x47, 1},
    {"he", 0x0D, 1}, {"hi", 0x39, 1}, {"hr", 0x1A, 1},  {"hu", 0x0E, 1}, {"hy", 0x2B, 1},
    {"id", 0x21, 1}, {"is", 0x0F, 1}, {"it", 0x10, 1},  {"ja", 0x11, 1}, {"ka", 0x37, 1},
    {"kk", 0x3F, 1}, {"km", 0x53, 1}, {"kn", 0x4B, 1},  {"ko", 0x12, 1}, {"ky", 0x40, 1},
    {"lb", 0x6E, 1}, {"lo", 0x54, 1}, {"lt", 0x27, 1},  {"lv", 0x26, 1}, {"mk", 0x2F, 1},
    {"ml", 0x4C, 1}, {"mn", 0x50, 1}, {"mr", 0x4E, 1},  {"ms", 0x3E, 1}, {"mt", 0x3A, 1},
    {"nb", 0x14, 1}, {"ne", 0x61, 1}, {"nl", 0x13, 1},  {"nn", 0x14, 2}, {"no", 0x14, 1},
    {"oc", 0x82, 1}, {"pa", 0x46, 1}, {"pl", 0x15, 1},  {"ps", 0x63, 1}, {"pt", 0x16, 2},
    {"rm", 0x17, 1}, {"ro", 0x18, 1}, {"ru", 0x19, 1},  {"sa", 0x4F, 1}, {"si", 0x5B, 1},
    {"sk", 0x1B, 1}, {"sl", 0x24, 1}, {"sq", 0x1C, 1},  {"sr", 0x1A, 3}, {"sv", 0x1D, 1},
    {"sw", 0x41, 1}, {"ta", 0x49, 1}, {"te", 0x4A, 1},  {"tg", 0x28, 1}, {"th", 0x1E, 1},
    {"tk", 0x42, 1}, {"tr", 0x1F, 1}, {"tt", 0x44, 1},  {"ug", 0x80, 1}, {"uk", 0x22, 1},
    {"ur", 0x20, 1}, {"uz", 0x43, 1}, {"vi", 0x2A, 1},  {"wo", 0x88, 1}, {"xh", 0x34, 1},
    {"yo", 0x6A, 1}, {"zh", 0x04, 2}, {"zu", 0x35, 1},
};

struct Territory {
  std::string_view language;
  std::string_view territory;  // ISO 3166; "@latin" and the like for a script modifier
  std::uint16_t sublanguage;
};

// Territories (and scripts) that Windows gives a sublanguage of their own.
constexpr Territory kTerritories[] = {
    {"ar", "IQ", 2},  {"ar", "EG", 3},     {"ar", "LY", 4},  {"ar", "DZ", 5},
    {"ar", "MA", 6},  {"ar", "TN", 7},     {"ar", "OM", 8},  {"ar", "YE", 9},
    {"ar", "SY", 10}, {"ar", "JO", 11},    {"ar", "LB", 12}, {"ar", "KW", 13},
    {"ar", "AE", 14}, {"ar", "BH", 15},    {"ar", "QA", 16}, {"de", "CH", 2},
    {"de", "AT", 3},  {"de", "LU", 4},     {"de", "LI", 5},  {"en", "GB", 2},
    {"en", "AU", 3},  {"en", "CA", 4},     {"en", "NZ", 5},  {"en", "IE", 6},
    {"en", "ZA", 7},  {"en", "JM", 8},     {"en", "BZ", 10}, {"en", "TT", 11},
    {"en", "ZW", 12}, {"en", "PH", 13},    {"en", "IN", 16}, {"en", "MY", 17},
    {"en", "SG", 18}, {"es", "MX", 2},     {"es", "GT", 4},  {"es", "CR", 5},
    {"es", "PA", 6},  {"es", "DO", 7},     {"es", "VE", 8},  {"es", "CO", 9},
    {"es", "PE", 10}, {"es", "AR", 11},    {"es", "EC", 12}, {"es", "CL", 13},
    {"es", "UY", 14}, {"es", "PY", 15},    {"es", "BO", 16}, {"es", "SV", 17},
    {"es", "HN", 18}, {"es", "NI", 19},    {"es", "PR", 20}, {"es", "US", 21},
    {"fr", "BE", 2},  {"fr", "CA", 3},     {"fr", "CH", 4},  {"fr", "LU", 5},
    {"fr", "MC", 6},  {"it", "CH", 2},     {"ms", "BN", 2},  {"nl", "BE", 2},
    {"pt", "BR", 1},  {"sr", "@latin", 2}, {"sv", "FI", 2},  {"uz", "@cyrillic", 2},
    {"zh", "TW", 1},  {"zh", "HK", 3},     {"zh", "SG", 4},  {"zh", "MO", 5},
};

bool isCode(std::string_view code, std::string_view text) {
  if (code.size() != text.size()) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != code[i]) return false;
  }
  return true;
}

std::uint16_t languageId(std::uint16_t primary, std::uint16_t sublanguage) {
  return static_cast<std::uint16_t>((sublanguage << 10) | primary);
}

}  // namespace

std::uint16_t languageIdOfLocale(std::string_view localeName) {
  // language[_territory][.codeset][@modifier]
  const std::size_t languageEnd = localeName.find_first_of("_.@");
  const std::string_view language = localeName.substr(0, languageEnd);
  std::string_view territory;
  if (languageEnd != std::string_view::npos && localeName[languageEnd] == '_') {
    territory = localeName.substr(languageEnd + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
  }
  std::string_view modifier;
  if (const std::size_t at = localeName.find('@'); at != std::string_view::npos) {
    modifier = localeName.substr(at);
  }

  for (const Language& l : kLanguages) {
    if (!isCode(l.code, language)) continue;
    for (const Territory& t : kTerritories) {
      if (t.language != l.code) continue;
      const bool upper = !t.territory.starts_with('@');
      if (upper ? t.territory == territory : t.territory == modifier) {
        return languageId(l.primary, t.sublanguage);
      }
    }
    return languageId(l.primary, l.sublanguage);
  }
  return kLanguageNeutral;
}

std::uint16_t userLanguageId() {
  static const std::uint16_t language = [] {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && value[0] != '\0') return languageIdOfLocale(value);
    }
    return kLanguageNeutral;
  }();
  return language;
}

}  // namespace platform::posix
