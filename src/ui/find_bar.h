// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace sampling {
struct ProcessRecord;
}

namespace ui {

/// The find bar above the process list: a line for the query and a button that closes it.
/// `queryChanged` comes with every change of the query as the user types; Escape in the line,
/// or the close button, clears the query and hides the bar; Down or Enter in the line asks for
/// the keyboard to go on to the rows (`leftForRows`), the bar staying open.
///
/// Thread: user-interface thread only.
class FindBar final : public QWidget {
  Q_OBJECT
 public:
  explicit FindBar(QWidget* parent = nullptr);

  /// Shows the bar and puts the keyboard focus in the query, its text selected.
  void open();
  /// Clears the query and hides the bar.
  void dismiss();
  QString query() const;
  QLineEdit* queryLine() const { return line_; }

  /// Shows whether the query found rows: one that finds none tints the query's line red (the
  /// palette's base colour moved towards red, the text kept readable on it); an empty query, or
  /// one that finds rows, leaves the line in the palette's colours. Follows a new palette.
  void setFound(bool found);
  bool found() const { return found_; }

  /// Whether `record` matches `query`: the query occurs, letter case aside, in the name, the
  /// executable path, the company, the command line or the decimal process id. An empty query
  /// matches every record. Reads the record only: the caller holds the row lock.
  static bool matches(const sampling::ProcessRecord& record, const QString& query);

 signals:
  void queryChanged(const QString& query);
  void dismissed();
  void leftForRows();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QLineEdit* line_ = nullptr;
  QToolButton* close_ = nullptr;
  bool found_ = true;
  bool applyingColours_ = false;
  void applyMatchColours();
};

}  // namespace ui
