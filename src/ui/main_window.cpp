// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include <QHeaderView>
#include <QStatusBar>
#include <QTreeWidget>

#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "sampling/snapshot.h"

namespace ui {

namespace {
QString Text(const char* id) { return QString::fromStdString(app::LookupText(id)); }
}  // namespace

Tfrmmain::Tfrmmain(Backend& backend, knowledge::SharedNameLists& lists, QWidget* parent)
    : QMainWindow(parent), backend_(backend), lists_(lists) {
  FormCreate();
}

void Tfrmmain::FormCreate() {
  sampling::EnableDebugPrivilege(backend_.processes);
  setWindowTitle(Text("24001"));
  resize(900, 600);

  vtree1_ = new QTreeWidget(this);
  vtree1_->setObjectName("vtree1");
  vtree1_->setRootIsDecorated(false);
  vtree1_->setUniformRowHeights(true);
  vtree1_->setHeaderLabels({Text("24012"), "PID", Text("24014"), Text("24016")});
  vtree1_->header()->resizeSection(0, 200);
  vtree1_->header()->resizeSection(2, 420);
  setCentralWidget(vtree1_);

  refreshSnapshot();
}

void Tfrmmain::refreshSnapshot() {
  const platform::PathSyntax& syntax = app::GlobalVars().Syntax;
  rows_.clear();
  sampling::WalkProcessSnapshot(backend_.processes, nullptr, [&](const platform::ProcessEntry& entry) {
    sampling::TProcData& record = sampling::CreateRowFromEntry(rows_, entry, syntax);
    sampling::ApplyPathRule(record, entry, backend_.processes, syntax);
  });

  vtree1_->clear();
  QList<QTreeWidgetItem*> items;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const sampling::TProcData& record = rows_.at(i);
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(record.Name));
    item->setText(1, QString::number(record.ProcessID));
    item->setText(2, QString::fromStdString(record.ExePath));
    item->setText(3, QString::number(record.ThreadCount));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    items.push_back(item);
  }
  vtree1_->addTopLevelItems(items);
  statusBar()->showMessage(Text("24061") + " " + QString::number(rows_.size()));
}

}  // namespace ui
