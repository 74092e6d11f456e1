// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include "knowledge/name_lists.h"

class QPushButton;
class QTreeWidget;

namespace ui {

/// The block list: one row per entry of `blockedNames`, in list order, and Remove, which takes
/// the selected row and its entry out of the list at once. The row index is the entry index, so
/// the two stay in step; duplicates show as rows of their own.
///
/// How it is used: constructed over the program's shared lists, owned by the main window, shown
/// with `exec()` and destroyed when it closes. Nothing else changes `blockedNames` meanwhile,
/// since the dialog is modal.
///
/// Thread: user-interface thread only.
class BlockListDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit BlockListDialog(knowledge::SharedNameLists& lists, QWidget* parent = nullptr);

  QTreeWidget* listView() const { return names_; }

 private:
  void createControls();
  void removeSelectedName();
  void closeDialog();

  knowledge::SharedNameLists& lists_;
  QTreeWidget* names_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace ui
