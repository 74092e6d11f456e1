// SPDX-License-Identifier: MIT
#include "base/text_catalogue.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/plural_rules.h"
#include "base/text_utils.h"

namespace base {

namespace {

constexpr const char* kEnglishFile = "english.lng";
constexpr const char* kLanguageValue = "Language";
constexpr const char* kSkinValue = "Skin";

// A settings store that refuses a write must not stop the tool from starting: the value is
// simply written again at the next start.
void writeStringKeepingOn(platform::RegistryKey& key, std::string_view name,
                          std::string_view data) {
  try {
    key.writeString(name, data);
  } catch (const platform::RegistryError&) {
  }
}

std::string readStringOrEmpty(platform::RegistryKey& key, std::string_view name) {
  return key.readString(name).value_or(std::string());
}

// Blanks around the identifier and at the end of the line go here; the blanks directly after
// the "=" stay, so that a text of blanks only is an empty text for the lookup.
std::string normaliseLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::string(trim(line));
  std::string out(trim(line.substr(0, equals)));
  out.append(trimRight(line.substr(equals)));
  return out;
}

// Language files are a few KiB; anything near this is no language file.
constexpr std::size_t kMaxLanguageFileSize = std::size_t{1} << 20;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::vector<std::string> loadLanguageFile(platform::FileSystem& files, const std::string& path) {
  const std::string bytes = files.readFile(path, kMaxLanguageFileSize);
  std::string_view content = bytes;
  // Editors that save UTF-8 with a byte-order mark put it before the first identifier, which
  // would then never match.
  if (content.starts_with(kUtf8ByteOrderMark)) content.remove_prefix(kUtf8ByteOrderMark.size());
  std::vector<std::string> lines = splitLines(content);
  for (std::string& line : lines) line = normaliseLine(line);
  return lines;
}

// The stored language is the name of a file in the language folder: a value that names a path
// (a delimiter, a drive, "." or "..") would read any file of the system as texts.
bool isLanguageFileName(std::string_view name, const platform::PathSyntax& syntax) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '\0' || isPathDelimiter(c, syntax) || (syntax.driveColon && c == ':')) return false;
  }
  return true;
}

// The text after the first "=" of the first line whose identifier matches; empty when none.
std::string_view findText(const std::vector<std::string>& lines, std::string_view id) {
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (equalsNoCase(std::string_view(line).substr(0, equals), id)) {
      return std::string_view(line).substr(equals + 1);
    }
  }
  return {};
}

// "pt_BR.UTF-8", "sr_RS@latin", "de-AT": the language and country, "_" between them; empty for
// the C library's own locales, which name no language.
std::string languageAndCountry(std::string_view locale) {
  const std::size_t end = locale.find_first_of(".@");
  std::string out(locale.substr(0, end));
  std::replace(out.begin(), out.end(), '-', '_');
  if (out == "C" || out == "POSIX") return {};
  return out;
}

std::string_view languageOf(std::string_view locale) { return locale.substr(0, locale.find('_')); }

bool isLanguageFileSuffix(std::string_view name) {
  constexpr std::string_view kSuffix = ".lng";
  return name.size() > kSuffix.size() &&
         equalsNoCase(name.substr(name.size() - kSuffix.size()), kSuffix);
}

// The language file whose locale fits the desktop's: the same locale, else the first file (by
// name) of the same language; empty when none fits. Files that cannot be read are passed over:
// a first start must not fail on a stray file in the folder.
std::string languageFileFor(std::string_view desktopLocale, platform::FileSystem& files,
                            const std::string& languageDir, const platform::PathSyntax& syntax) {
  const std::string wanted = languageAndCountry(desktopLocale);
  if (wanted.empty()) return {};
  std::vector<std::string> names = files.fileNames(languageDir);
  std::sort(names.begin(), names.end());
  std::string sameLanguage;
  for (const std::string& name : names) {
    if (!isLanguageFileName(name, syntax) || !isLanguageFileSuffix(name)) continue;
    std::string locale;
    try {
      locale = localeOfLanguage(loadLanguageFile(files, languageDir + name));
    } catch (const platform::FileError&) {
      continue;
    }
    if (locale.empty()) continue;
    if (equalsNoCase(locale, wanted)) return name;
    if (sameLanguage.empty() && equalsNoCase(languageOf(locale), languageOf(wanted))) {
      sameLanguage = name;
    }
  }
  return sameLanguage;
}

std::string filledIn(std::string_view text, std::string_view first, std::string_view second) {
  // "%s2" goes first so that its "%s" is never taken for the first placeholder.
  std::string result = replaceAll(text, "%s2", second);
  result = replaceAll(result, "%s", first);
  result = replaceAll(result, "&", "&&");
  return std::string(trimLeft(result));
}

// The plural form of `id` in one file: `id[category]` for the category of `count` under the
// file's locale, else the plain `id`.
std::string_view findPlural(const std::vector<std::string>& lines, std::string_view id,
                            std::int64_t count) {
  std::string locale = localeOfLanguage(lines);
  const PluralCategory category = pluralCategoryOf(locale, count);
  std::string key(id);
  key += '[';
  key += pluralCategoryName(category);
  key += ']';
  const std::string_view form = findText(lines, key);
  return form.empty() ? findText(lines, id) : form;
}

}  // namespace

std::string desktopMessagesLocale(platform::Folders& folders) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = folders.environmentVariable(name);
    if (!value.empty()) return value;
  }
  return {};
}

std::string localeOfLanguage(const std::vector<std::string>& lines) {
  std::string locale(findText(lines, "Locale"));
  constexpr std::size_t kLongestLocale = 32;
  if (locale.size() > kLongestLocale) return {};
  for (char& c : locale) {
    if (c == '-') c = '_';
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return {};
  }
  return locale;
}

void loadTextCatalogue(Environment& vars, platform::FileSystem& files, platform::Registry& registry,
                       SettingsAccess access, std::string_view desktopLocale) {
  const char delimiter = vars.syntax.preferred;
  const std::string languageDir = vars.toolDir + "languages" + delimiter;
  const bool store = access == SettingsAccess::StoreDefaults;

  // English first: it is the fallback of every text, and without it the tool cannot start.
  vars.englishTexts = loadLanguageFile(files, languageDir + kEnglishFile);

  const std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, kSuiteKey, /*create=*/store);
  // Settings that cannot be read must not keep the tool from starting: without the suite key
  // the tool stores nothing and speaks the desktop's language, else English.
  std::string language = key ? readStringOrEmpty(*key, kLanguageValue) : std::string();

  bool chosen = false;
  std::string notice;

  // The first start follows the desktop's language; the file found is then stored as the
  // user's choice below, and a later change of the desktop's locale changes nothing.
  if (language.empty()) {
    const std::string matched = languageFileFor(desktopLocale, files, languageDir, vars.syntax);
    if (!matched.empty() && matched != kEnglishFile) {
      try {
        vars.languageTexts = loadLanguageFile(files, languageDir + matched);
        if (store && key) writeStringKeepingOn(*key, kLanguageValue, matched);
        language = matched;
        chosen = true;
      } catch (const platform::FileError&) {
        // Read a moment ago: a file replaced since then gives English, as at any start.
      }
    }
  }

  // A language that cannot be used is replaced by English, in the store too, and the user is
  // told why; an empty value is the first start and needs no word.
  if (!chosen && !language.empty() && language != kEnglishFile) {
    if (!isLanguageFileName(language, vars.syntax)) {
      notice =
          "The language \"" + language + "\" is not the name of a file in \"" + languageDir + "\"";
    } else {
      try {
        vars.languageTexts = loadLanguageFile(files, languageDir + language);
        chosen = true;
      } catch (const platform::FileError& error) {
        notice = error.what();
      }
    }
  }
  if (!chosen) {
    vars.languageTexts = vars.englishTexts;
    if (store && key && language != kEnglishFile) {
      writeStringKeepingOn(*key, kLanguageValue, kEnglishFile);
    }
  }
  if (!notice.empty()) {
    notice += "; the texts are shown in English.";
    std::cerr << notice << '\n';
    vars.notices.push_back(std::move(notice));
  }

  // The skin is the suite's setting: this tool draws none, but stores the default skin where the
  // stored one is missing, as the other tools of the suite expect.
  if (store && key) {
    const std::string defaultSkin =
        vars.toolDir + "skins" + delimiter + "Default" + delimiter + "skin.ini";
    if (!key->valueExists(kSkinValue)) writeStringKeepingOn(*key, kSkinValue, defaultSkin);
    if (!files.fileExists(readStringOrEmpty(*key, kSkinValue))) {
      writeStringKeepingOn(*key, kSkinValue, defaultSkin);
    }
  }
}

std::string lookupText(const Environment& vars, std::string_view id, std::string_view first,
                       std::string_view second) {
  std::string_view text = findText(vars.languageTexts, id);
  if (text.empty()) text = findText(vars.englishTexts, id);
  return filledIn(text, first, second);
}

std::string lookupText(std::string_view id, std::string_view first, std::string_view second) {
  return lookupText(currentEnvironment(), id, first, second);
}

}  // namespace base

namespace base {

std::string lookupPlural(const Environment& vars, std::string_view id, std::int64_t count,
                         std::string_view first, std::string_view second) {
  std::string_view text = findPlural(vars.languageTexts, id, count);
  if (text.empty()) text = findPlural(vars.englishTexts, id, count);
  return filledIn(text, first, second);
}

std::string lookupPlural(std::string_view id, std::int64_t count, std::string_view first,
                         std::string_view second) {
  return lookupPlural(currentEnvironment(), id, count, first, second);
}

std::string catalogueLocale(const Environment& vars) {
  std::string locale = localeOfLanguage(vars.languageTexts);
  return locale.empty() ? std::string("en") : locale;
}

std::string localisedHelpPage(const Environment& vars, platform::FileSystem& files,
                              const std::string& helpFolder, std::string_view page) {
  // The locale is letters, digits and "_" only (localeOfLanguage), so it names a folder below
  // the help folder and nothing else.
  const std::string locale = localeOfLanguage(vars.languageTexts);
  for (const std::string_view folder : {std::string_view(locale), languageOf(locale)}) {
    if (folder.empty()) continue;
    const std::string path =
        helpFolder + std::string(folder) + vars.syntax.preferred + std::string(page);
    if (files.fileExists(path)) return path;
  }
  return helpFolder + std::string(page);
}

bool catalogueIsRightToLeft(const Environment& vars) {
  const std::string_view direction = findText(vars.languageTexts, "Direction");
  if (equalsNoCase(direction, "rtl")) return true;
  if (equalsNoCase(direction, "ltr")) return false;
  const std::string locale = catalogueLocale(vars);
  const std::string_view language = languageOf(locale);
  for (const std::string_view rightToLeft : {"ar", "he", "fa", "ur"}) {
    if (equalsNoCase(language, rightToLeft)) return true;
  }
  return false;
}

}  // namespace base
