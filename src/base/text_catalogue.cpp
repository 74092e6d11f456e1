// SPDX-License-Identifier: MIT
#include "base/text_catalogue.h"

#include <cstddef>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace

void loadTextCatalogue(Environment& vars, platform::FileSystem& files, platform::Registry& registry,
                       SettingsAccess access) {
  const char delimiter = vars.syntax.preferred;
  const std::string languageDir = vars.toolDir + "languages" + delimiter;
  const bool store = access == SettingsAccess::StoreDefaults;

  // English first: it is the fallback of every text, and without it the tool cannot start.
  vars.englishTexts = loadLanguageFile(files, languageDir + kEnglishFile);

  const std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, kSuiteKey, /*create=*/store);
  // Settings that cannot be read must not keep the tool from starting: without the suite key
  // the tool speaks English and stores nothing.
  const std::string language = key ? readStringOrEmpty(*key, kLanguageValue) : std::string();

  // A language that cannot be used is replaced by English, in the store too, and the user is
  // told why; an empty value is the first start and needs no word.
  bool chosen = false;
  std::string notice;
  if (!language.empty() && language != kEnglishFile) {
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

  // "%s2" goes first so that its "%s" is never taken for the first placeholder.
  std::string result = replaceAll(text, "%s2", second);
  result = replaceAll(result, "%s", first);
  result = replaceAll(result, "&", "&&");
  return std::string(trimLeft(result));
}

std::string lookupText(std::string_view id, std::string_view first, std::string_view second) {
  return lookupText(currentEnvironment(), id, first, second);
}

}  // namespace base
