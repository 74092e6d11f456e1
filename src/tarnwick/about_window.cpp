// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "tarnwick/tarnwick.h"

// The program unloads this library when the window is closed. A QStringLiteral would keep its
// characters in this library's image, so a copy of it held by the program (an object name, a
// title) would point into unmapped memory; every text here is built on the heap instead.

namespace {

constexpr int kIconSize = 48;

}  // namespace

extern "C" TARNWICK_EXPORT int ShowWindow(void* owner, int32_t mode, const char* title,
                                          intptr_t /*reserved*/) {
  if (mode != 1 || QApplication::instance() == nullptr) return 0;
  auto* parent = static_cast<QWidget*>(owner);
  const QString name = title != nullptr ? QString::fromUtf8(title) : QString::fromUtf8("About");

  QDialog dialog(parent);
  dialog.setObjectName(QString::fromUtf8("tarnwickAbout"));
  dialog.setWindowTitle(name);

  auto* icon = new QLabel(&dialog);
  const QIcon picture = parent != nullptr ? parent->windowIcon() : QApplication::windowIcon();
  icon->setPixmap(picture.pixmap(kIconSize, kIconSize));
  icon->setAlignment(Qt::AlignTop);

  auto* heading = new QLabel(name, &dialog);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
  heading->setFont(headingFont);
  auto* text = new QLabel(QString::fromUtf8("Version %1\n\nPart of the Quorvia suite by Morvane.\n"
                                            "Copyright \u00A9 2026 The Task Manager developers.\n"
                                            "Released under the MIT licence.")
                              .arg(QString::fromUtf8(TARNWICK_VERSION)),
                          &dialog);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* texts = new QVBoxLayout;
  texts->addWidget(heading);
  texts->addWidget(text);
  texts->addStretch();
  auto* body = new QHBoxLayout;
  body->addWidget(icon);
  body->addSpacing(12);
  body->addLayout(texts, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(body);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  dialog.exec();
  return 1;
}
