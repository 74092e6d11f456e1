// SPDX-License-Identifier: MIT
#include "ui/column_layout.h"

#include <memory>

#include "app/global_vars.h"

namespace ui {
namespace {

std::string columnKeyPath() { return std::string(app::kToolKey) + "\\Column"; }

}  // namespace

ColumnVisibility defaultColumnLayout() {
  return {true, true, false, false, false, true, true, true, false, false};
}

ColumnVisibility columnLayoutFromText(std::string_view text) {
  if (text.empty()) return defaultColumnLayout();
  ColumnVisibility visible{};
  for (int column = 0; column < 10; ++column) {
    visible[column] = text.find(static_cast<char>('0' + column)) != std::string_view::npos;
  }
  return visible;
}

std::string columnLayoutText(const ColumnVisibility& visible) {
  std::string text;
  for (int column = 0; column < 10; ++column) {
    if (!visible[column]) continue;
    text += static_cast<char>('0' + column);
    if (column <= 7) text += ',';
  }
  return text;
}

ColumnVisibility loadColumnLayout(platform::Registry& registry) {
  std::string text;
  if (std::unique_ptr<platform::RegistryKey> key =
          registry.openKey(platform::Hive::CurrentUser, columnKeyPath(), true)) {
    text = key->readString("").value_or(std::string());
  }
  return columnLayoutFromText(text);
}

void saveColumnLayout(platform::Registry& registry, const ColumnVisibility& visible) {
  std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, columnKeyPath(), true);
  if (!key) return;
  key->writeString("", columnLayoutText(visible));
}

}  // namespace ui
