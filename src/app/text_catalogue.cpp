// SPDX-License-Identifier: MIT
#include "app/text_catalogue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/text_utils.h"

namespace app {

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

std::vector<std::string> loadLanguageFile(platform::SystemFacts& system, const std::string& path) {
  std::vector<std::string> lines = splitLines(system.readFile(path));
  for (std::string& line : lines) line = normaliseLine(line);
  return lines;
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

void loadTextCatalogue(Environment& vars, platform::SystemFacts& system,
                       platform::Registry& registry) {
  const char delimiter = vars.Syntax.preferred;
  const std::string languageDir = vars.ToolDir + "languages" + delimiter;
  const std::string defaultSkin =
      vars.ToolDir + "skins" + delimiter + "Default" + delimiter + "skin.ini";

  std::string language;
  if (std::unique_ptr<platform::RegistryKey> key =
          registry.openKey(platform::Hive::CurrentUser, kSuiteKey, /*create=*/true)) {
    language = readStringOrEmpty(*key, kLanguageValue);
    if (language.empty() || !system.fileExists(languageDir + language)) {
      language = kEnglishFile;
      writeStringKeepingOn(*key, kLanguageValue, language);
    }

    if (!key->valueExists(kSkinValue)) writeStringKeepingOn(*key, kSkinValue, defaultSkin);
    if (!system.fileExists(readStringOrEmpty(*key, kSkinValue))) {
      writeStringKeepingOn(*key, kSkinValue, defaultSkin);
    }
    vars.SkinFile = readStringOrEmpty(*key, kSkinValue);
  } else {
    // Settings that cannot be read must not keep the tool from starting: without the suite key
    // the tool speaks English and stores nothing. The skin path is then the default one.
    language = kEnglishFile;
    vars.SkinFile = defaultSkin;
  }
  vars.LanguageFile = language;

  vars.EnglishTexts = loadLanguageFile(system, languageDir + kEnglishFile);
  vars.LanguageTexts = loadLanguageFile(system, languageDir + vars.LanguageFile);
}

std::string lookupText(const Environment& vars, std::string_view id, std::string_view first,
                       std::string_view second) {
  std::string_view text = findText(vars.LanguageTexts, id);
  if (text.empty()) text = findText(vars.EnglishTexts, id);

  // "%s2" goes first so that its "%s" is never taken for the first placeholder.
  std::string result = replaceAll(text, "%s2", second);
  result = replaceAll(result, "%s", first);
  result = replaceAll(result, "&", "&&");
  return std::string(trimLeft(result));
}

std::string lookupText(std::string_view id, std::string_view first, std::string_view second) {
  return lookupText(currentEnvironment(), id, first, second);
}

}  // namespace app
