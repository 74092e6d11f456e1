// SPDX-License-Identifier: MIT
#include "platform/linux/linux_qt_mime_types.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

namespace platform::linuxos {

namespace {

std::optional<MimeTypeFacts> factsOf(const QMimeType& type) {
  if (!type.isValid()) return std::nullopt;
  MimeTypeFacts facts;
  QString icon = type.iconName();
  if (icon.isEmpty()) icon = type.genericIconName();
  facts.icon = icon.toStdString();
  facts.comment = type.comment().toStdString();
  facts.isDefault = type.isDefault();
  return facts;
}

}  // namespace

std::optional<MimeTypeFacts> QtMimeTypes::byFileName(const std::string& fileName) const {
  return factsOf(QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName),
                                                 QMimeDatabase::MatchExtension));
}

std::optional<MimeTypeFacts> QtMimeTypes::byName(const std::string& typeName) const {
  return factsOf(QMimeDatabase().mimeTypeForName(QString::fromStdString(typeName)));
}

}  // namespace platform::linuxos
