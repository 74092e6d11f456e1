// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>

#include "knowledge/name_lists.h"
#include "sampling/process_list.h"
#include "ui/backend.h"

class QTreeWidget;

namespace ui {

/// The main window. For now it lists the processes of one snapshot with their records' basic
/// fields; the sampled, owner-drawn list replaces the plain tree.
class Tfrmmain final : public QMainWindow {
  Q_OBJECT
 public:
  Tfrmmain(Backend& backend, knowledge::SharedNameLists& lists, QWidget* parent = nullptr);

  /// Takes a snapshot and rebuilds the rows from it.
  void refreshSnapshot();

  const sampling::ProcessList& rows() const { return rows_; }

 private:
  void FormCreate();

  Backend& backend_;
  knowledge::SharedNameLists& lists_;
  sampling::ProcessList rows_;
  QTreeWidget* vtree1_ = nullptr;
};

}  // namespace ui
