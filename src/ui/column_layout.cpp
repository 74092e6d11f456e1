// SPDX-License-Identifier: MIT
#include "ui/column_layout.h"

#include <charconv>
#include <memory>

#include "base/environment.h"

namespace ui {
namespace {

// The columns that the default value holds, one digit each.
constexpr int kDigitColumns = 10;

std::string columnKeyPath() { return std::string(base::kToolKey) + "\\Column"; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

ColumnVisibility defaultColumnLayout() {
  ColumnVisibility visible{};
  for (const int column : {sampling::kColumnName, sampling::kColumnRating, sampling::kColumnCpu,
                           sampling::kColumnCpuTime, sampling::kColumnMemUsage}) {
    visible[static_cast<std::size_t>(column)] = true;
  }
  return visible;
}

ColumnVisibility columnLayoutFromText(std::string_view text,
                                      std::optional<std::string_view> extra) {
  ColumnVisibility visible{};
  if (text.empty()) {
    visible = defaultColumnLayout();
  } else {
    for (int column = 0; column < kDigitColumns; ++column) {
      visible[static_cast<std::size_t>(column)] =
          text.find(static_cast<char>('0' + column)) != std::string_view::npos;
    }
  }
  if (!extra) return visible;
  std::string_view rest = *extra;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = trimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    int column = -1;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), column);
    if (error != std::errc() || end != entry.data() + entry.size()) continue;
    if (column >= kDigitColumns && column < sampling::kColumnCount) {
      visible[static_cast<std::size_t>(column)] = true;
    }
  }
  return visible;
}

std::string columnLayoutText(const ColumnVisibility& visible) {
  std::string text;
  for (int column = 0; column < kDigitColumns; ++column) {
    if (!visible[static_cast<std::size_t>(column)]) continue;
    text += static_cast<char>('0' + column);
    if (column <= 7) text += ',';
  }
  return text;
}

std::string columnExtraText(const ColumnVisibility& visible) {
  std::string text;
  for (int column = kDigitColumns; column < sampling::kColumnCount; ++column) {
    if (visible[static_cast<std::size_t>(column)]) text += std::to_string(column) + ",";
  }
  return text;
}

ColumnVisibility loadColumnLayout(platform::Registry& registry) {
  std::string text;
  std::optional<std::string> extra;
  if (std::unique_ptr<platform::RegistryKey> key =
          registry.openKey(platform::Hive::CurrentUser, columnKeyPath(), true)) {
    text = key->readString("").value_or(std::string());
    extra = key->readString(kColumnExtraValue);
  }
  return extra ? columnLayoutFromText(text, std::string_view(*extra)) : columnLayoutFromText(text);
}

void saveColumnLayout(platform::Registry& registry, const ColumnVisibility& visible) {
  std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, columnKeyPath(), true);
  if (!key) return;
  key->writeString("", columnLayoutText(visible));
  key->writeString(kColumnExtraValue, columnExtraText(visible));
}

}  // namespace ui
