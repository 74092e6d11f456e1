// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_info_source.h"

class QAbstractButton;
class QLabel;

namespace sampling {
struct ProcessRecord;
class ProcessList;
}  // namespace sampling

namespace ui {

/// The panel under the process list that describes the selected process, in the colours of the
/// list (its background, white in a light palette, and its text colour): its large icon,
/// name, product and company, a verdict on its rating with a badge, and two links (comment it,
/// look it up on the web).
///
/// The controls (object names `icon`, `name`, `product`, `company`, `verdictBadge`, `verdict`,
/// `commentLink`, `moreInfoLink`) keep the places of the window's design at the design
/// font of 11 pixels; the name line, the company line and the frame follow the panel's width.
/// The panel shows the desktop's font: where its lines are higher than the design's, the rows
/// move down and the panel grows, so that no text is clipped.
///
/// Thread: user-interface thread only. Texts come from the program-wide catalogue, which must be
/// installed before the panel is built.
class InfoPanel : public QFrame {
  Q_OBJECT

 public:
  /// The height at the design font.
  static constexpr int kHeight = 96;

  /// `largeIcon` gives the 32-pixel icon of a catalogue index (null for none).
  InfoPanel(platform::FileInfoSource& files, std::function<QIcon(std::int32_t)> largeIcon,
            QWidget* parent = nullptr);

  /// Fills the panel from `record`, reading the version information of its executable afresh;
  /// call it again after the record's rating changed. With nullptr (the selection was cleared)
  /// nothing changes: the panel keeps showing the last record, or "No item selected." before
  /// the first one.
  void showRecord(const sampling::ProcessRecord* record);
  /// The same for a row of the process list, whose fields the sampling worker rewrites every
  /// pass: they are copied under the row lock of `rows` (a `read()` view) before they are shown.
  void showRecord(const sampling::ProcessRecord* record, const sampling::ProcessList& rows);

  /// The selection was cleared (the user's choice, or a filter hid the selected row): the panel
  /// says "No item selected." and offers no links.
  void showNoSelection();
  /// The selected process ended and its row went: the panel keeps its name and says that it has
  /// ended, without links (there is nothing left to act on).
  void showEnded();

  /// Shows the integrity findings of `record`, the record shown, when they changed since (the
  /// check comes to its verdict after the passes); nothing else is read again.
  void updateIntegrity(const sampling::ProcessRecord& record);

 signals:
  /// The comment link was activated: run the comment command for the selected process.
  void commentRequested();
  /// The more-information link was activated: run the web lookup of the selected process.
  void webLookupRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  /// A new palette (the desktop's theme changed, or a new parent) gives the panel new colours.
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  /// The panel's colours from the palette it inherits: the background of the list (the base
  /// colour, white in a light palette), its text colour, and the warning's dark red where it reads
  /// there, else a red moved towards white or black until it does.
  void applyColours();
  void applyColours(const QPalette& inherited);
  bool applyingColours_ = false;
  QLabel* addLabel(const char* name, const QRect& geometry);
  QAbstractButton* addLink(const char* name, int x, int y);
  /// What the panel shows of a record, copied out of it.
  struct Shown {
    std::uint32_t processId = 0;
    std::string name;
    std::string exePath;
    std::string exeName;
    std::int32_t iconIndex = -1;
    std::int32_t rating = -1;
    std::uint32_t integrity = 0;
    std::string integrityReason;
  };
  static Shown copyOf(const sampling::ProcessRecord& record);
  void display(const Shown& shown);
  void layOutLines();
  /// The rows top to bottom, as high as the font needs; sets the panel's height.
  void layOutRows();
  void showVerdict(std::int32_t rating);
  void placeLinks();
  void showIntegrity(std::uint32_t integrity, const std::string& reason);
  /// Hides the verdict, the links and the integrity line, and puts `text` in the product line.
  void showWithoutProcess(const QString& text);

  platform::FileInfoSource& files_;
  std::function<QIcon(std::int32_t)> largeIcon_;
  QLabel* icon_ = nullptr;
  QLabel* name_ = nullptr;
  /// The name line and icon of the last process shown, for `showEnded`.
  QString shownName_;
  QPixmap shownIcon_;
  QLabel* product_ = nullptr;
  QLabel* company_ = nullptr;
  /// The integrity line of a flagged process, between the product and company lines and the
  /// verdict; hidden otherwise. `integrityText_` is its whole text, elided to the line's width.
  QLabel* integrity_ = nullptr;
  QString integrityText_;
  std::uint32_t shownIntegrity_ = 0;
  QLabel* verdictBadge_ = nullptr;
  QLabel* verdict_ = nullptr;
  QAbstractButton* commentLink_ = nullptr;
  QAbstractButton* moreInfoLink_ = nullptr;
};

}  // namespace ui
