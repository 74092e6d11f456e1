// SPDX-License-Identifier: MIT
#include "ui/block_list_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/text_catalogue.h"

namespace ui {

namespace {

QString Text(const char* id) { return QString::fromStdString(app::LookupText(id)); }

}  // namespace

Tfrmblocklist::Tfrmblocklist(knowledge::SharedNameLists& lists, QWidget* parent)
    : QDialog(parent), lists_(lists) {
  setObjectName("frmblocklist");
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(366, 412);

  ListView1_ = new QTreeWidget(this);
  ListView1_->setObjectName("ListView1");
  ListView1_->setColumnCount(1);
  ListView1_->setHeaderHidden(true);
  ListView1_->header()->setStretchLastSection(true);
  ListView1_->setRootIsDecorated(false);
  ListView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1_->setSelectionMode(QAbstractItemView::SingleSelection);

  BitBtn2_ = new QPushButton(this);
  BitBtn2_->setObjectName("BitBtn2");
  BitBtn2_->setAutoDefault(false);
  BitBtn1_ = new QPushButton(this);
  BitBtn1_->setObjectName("BitBtn1");
  BitBtn1_->setAutoDefault(false);
  connect(BitBtn2_, &QPushButton::clicked, this, &Tfrmblocklist::BitBtn2Click);
  connect(BitBtn1_, &QPushButton::clicked, this, &Tfrmblocklist::BitBtn1Click);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn2_);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListView1_, 1);
  layout->addLayout(buttons);

  FormCreate();
}

void Tfrmblocklist::FormCreate() {
  setWindowTitle(Text("24008"));
  BitBtn2_->setText(Text("10031"));
  BitBtn1_->setText(Text("10014"));
  for (const std::string& name : lists_.BlockedNames) {
    auto* row = new QTreeWidgetItem(ListView1_);
    row->setText(0, QString::fromStdString(name));
  }
}

void Tfrmblocklist::BitBtn2Click() {
  const QList<QTreeWidgetItem*> selected = ListView1_->selectedItems();
  if (selected.isEmpty()) return;
  const int index = ListView1_->indexOfTopLevelItem(selected.first());
  if (index < 0 || static_cast<std::size_t>(index) >= lists_.BlockedNames.size()) return;
  lists_.BlockedNames.erase(lists_.BlockedNames.begin() + index);
  delete ListView1_->takeTopLevelItem(index);
}

void Tfrmblocklist::BitBtn1Click() { close(); }

}  // namespace ui
