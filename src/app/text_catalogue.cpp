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
void WriteStringKeepingOn(platform::RegistryKey& key, std::string_view name,
                          std::string_view data) {
  try {
    key.writeString(name, data);
  } catch (const platform::RegistryError&) {
  }
}

std::string ReadStringOrEmpty(platform::RegistryKey& key, std::string_view name) {
  return key.readString(name).value_or(std::string());
}

// Blanks around the identifier and at the end of the line go here; the blanks directly after
// the "=" stay, so that a text of blanks only is an empty text for the lookup.
std::string NormaliseLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::string(Trim(line));
  std::string out(Trim(line.substr(0, equals)));
  out.append(TrimRight(line.substr(equals)));
  return out;
}

std::vector<std::string> LoadLanguageFile(platform::SystemFacts& system, const std::string& path) {
  std::vector<std::string> lines = SplitLines(system.readFile(path));
  for (std::string& line : lines) line = NormaliseLine(line);
  return lines;
}

// The text after the first "=" of the first line whose identifier matches; empty when none.
std::string_view FindText(const std::vector<std::string>& lines, std::string_view id) {
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (EqualsNoCase(std::string_view(line).substr(0, equals), id)) {
      return std::string_view(line).substr(equals + 1);
    }
  }
  return {};
}

}  // namespace

void LoadTextCatalogue(TGlobalVars& vars, platform::SystemFacts& system,
                       platform::Registry& registry) {
  const char delimiter = vars.Syntax.preferred;
  const std::string languageDir = vars.ToolDir + "languages" + delimiter;
  const std::string defaultSkin =
      vars.ToolDir + "skins" + delimiter + "Default" + delimiter + "skin.ini";

  std::string language;
  if (std::unique_ptr<platform::RegistryKey> key =
          registry.openKey(platform::Hive::CurrentUser, kSuiteKey, /*create=*/true)) {
    language = ReadStringOrEmpty(*key, kLanguageValue);
    if (language.empty() || !system.fileExists(languageDir + language)) {
      language = kEnglishFile;
      WriteStringKeepingOn(*key, kLanguageValue, language);
    }

    if (!key->valueExists(kSkinValue)) WriteStringKeepingOn(*key, kSkinValue, defaultSkin);
    if (!system.fileExists(ReadStringOrEmpty(*key, kSkinValue))) {
      WriteStringKeepingOn(*key, kSkinValue, defaultSkin);
    }
    vars.SkinFile = ReadStringOrEmpty(*key, kSkinValue);
  } else {
    // Settings that cannot be read must not keep the tool from starting: without the suite key
    // the tool speaks English and stores nothing. The skin path is then the default one.
    language = kEnglishFile;
    vars.SkinFile = defaultSkin;
  }
  vars.LanguageFile = language;

  vars.EnglishTexts = LoadLanguageFile(system, languageDir + kEnglishFile);
  vars.LanguageTexts = LoadLanguageFile(system, languageDir + vars.LanguageFile);
}

std::string LookupText(const TGlobalVars& vars, std::string_view id, std::string_view first,
                       std::string_view second) {
  std::string_view text = FindText(vars.LanguageTexts, id);
  if (text.empty()) text = FindText(vars.EnglishTexts, id);

  // "%s2" goes first so that its "%s" is never taken for the first placeholder.
  std::string result = ReplaceAll(text, "%s2", second);
  result = ReplaceAll(result, "%s", first);
  result = ReplaceAll(result, "&", "&&");
  return std::string(TrimLeft(result));
}

std::string LookupText(std::string_view id, std::string_view first, std::string_view second) {
  return LookupText(GlobalVars(), id, first, second);
}

}  // namespace app
