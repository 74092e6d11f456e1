// SPDX-License-Identifier: MIT
#include "ui/column_layout.h"

#include <charconv>
#include <memory>
#include <vector>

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

namespace {

// The whole numbers of a comma-separated text, nullopt for an entry that is none.
std::vector<std::optional<int>> numbersOf(std::string_view text) {
  std::vector<std::optional<int>> numbers;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = trimBlanks(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    int number = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), number);
    if (entry.empty() || error != std::errc() || end != entry.data() + entry.size()) {
      numbers.emplace_back();
    } else {
      numbers.emplace_back(number);
    }
  }
  return numbers;
}

template <std::size_t N>
std::string joined(const std::array<int, N>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(numbers[i]);
  }
  return text;
}

}  // namespace

std::array<int, sampling::kColumnCount> columnWidthsFromText(std::string_view text) {
  std::array<int, sampling::kColumnCount> widths{};
  const auto numbers = numbersOf(text);
  for (std::size_t column = 0; column < widths.size() && column < numbers.size(); ++column) {
    const std::optional<int>& width = numbers[column];
    if (width && *width >= 0 && *width <= kMostStoredColumnWidth) widths[column] = *width;
  }
  return widths;
}

std::string columnWidthsText(const std::array<int, sampling::kColumnCount>& widths) {
  return joined(widths);
}

std::array<int, sampling::kColumnCount> columnOrderFromText(std::string_view text) {
  std::array<int, sampling::kColumnCount> order{};
  std::array<bool, sampling::kColumnCount> placed{};
  std::size_t next = 0;
  for (const std::optional<int>& column : numbersOf(text)) {
    if (!column || *column < 0 || *column >= sampling::kColumnCount) continue;
    if (placed[static_cast<std::size_t>(*column)]) continue;
    placed[static_cast<std::size_t>(*column)] = true;
    order[next++] = *column;
  }
  for (int column = 0; column < sampling::kColumnCount; ++column) {
    if (!placed[static_cast<std::size_t>(column)]) order[next++] = column;
  }
  return order;
}

std::string columnOrderText(const std::array<int, sampling::kColumnCount>& order) {
  return joined(order);
}

ColumnArrangement loadColumnArrangement(platform::Registry& registry) {
  ColumnArrangement arrangement;
  std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, columnKeyPath(), true);
  if (!key) return arrangement;
  if (const auto widths = key->readString(kColumnWidthsValue)) {
    arrangement.widths = columnWidthsFromText(*widths);
  }
  if (const auto order = key->readString(kColumnOrderValue)) {
    arrangement.order = columnOrderFromText(*order);
  }
  if (const auto column = key->readNumber(kSortColumnValue);
      column && *column >= 0 && *column < sampling::kColumnCount) {
    arrangement.sortColumn = *column;
    arrangement.sortDescending = key->readNumber(kSortDescendingValue).value_or(0) != 0;
  }
  return arrangement;
}

void saveColumnArrangement(platform::Registry& registry, const ColumnArrangement& arrangement) {
  std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, columnKeyPath(), true);
  if (!key) return;
  key->writeString(kColumnWidthsValue, columnWidthsText(arrangement.widths));
  key->writeString(kColumnOrderValue, columnOrderText(arrangement.order));
  key->writeNumber(kSortColumnValue, arrangement.sortColumn);
  key->writeNumber(kSortDescendingValue, arrangement.sortDescending ? 1 : 0);
}

}  // namespace ui
