// SPDX-License-Identifier: MIT
#include "ui/block_list_dialog.h"
#include "base/text_ids.h"
#include "ui/ui_text.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/text_catalogue.h"
#include "ui/menu_mnemonics.h"
#include "ui/outside_text.h"

namespace ui {

namespace {}  // namespace

BlockListDialog::BlockListDialog(knowledge::SharedNameLists& lists, QWidget* parent)
    : QDialog(parent), lists_(lists) {
  setObjectName("blockListDialog");
  resize(366, 412);

  names_ = new QTreeWidget(this);
  names_->setObjectName("names");
  names_->setColumnCount(1);
  names_->setHeaderHidden(true);
  names_->header()->setStretchLastSection(true);
  names_->setRootIsDecorated(false);
  names_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  names_->setSelectionBehavior(QAbstractItemView::SelectRows);
  names_->setSelectionMode(QAbstractItemView::SingleSelection);

  removeButton_ = new QPushButton(this);
  removeButton_->setObjectName("removeButton");
  removeButton_->setAutoDefault(false);
  closeButton_ = new QPushButton(this);
  closeButton_->setObjectName("closeButton");
  closeButton_->setAutoDefault(false);
  connect(removeButton_, &QPushButton::clicked, this, &BlockListDialog::removeSelectedName);
  // Delete in the list removes the selected name, as the Remove button does.
  auto* removeKey = new QAction(names_);
  removeKey->setShortcut(QKeySequence::Delete);
  removeKey->setShortcutContext(Qt::WidgetShortcut);
  names_->addAction(removeKey);
  connect(removeKey, &QAction::triggered, this, &BlockListDialog::removeSelectedName);
  connect(closeButton_, &QPushButton::clicked, this, &BlockListDialog::closeDialog);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(removeButton_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(names_, 1);
  layout->addLayout(buttons);

  createControls();
}

void BlockListDialog::createControls() {
  setWindowTitle(uiText(base::kTextBlockList));
  QSet<QChar> taken;
  removeButton_->setText(withMnemonic(uiText(base::kTextRemove), u'r', taken));
  closeButton_->setText(withMnemonic(uiText(base::kTextClose), u'c', taken));
  for (const std::string& name : lists_.blockedNames) {
    auto* row = new QTreeWidgetItem(names_);
    row->setText(0, visibleText(name));
  }
}

void BlockListDialog::removeSelectedName() {
  const QList<QTreeWidgetItem*> selected = names_->selectedItems();
  if (selected.isEmpty()) return;
  const int index = names_->indexOfTopLevelItem(selected.first());
  if (index < 0 || static_cast<std::size_t>(index) >= lists_.blockedNames.size()) return;
  lists_.blockedNames.erase(lists_.blockedNames.begin() + index);
  delete names_->takeTopLevelItem(index);
}

void BlockListDialog::closeDialog() { close(); }

}  // namespace ui
