// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sampling/performance_history.h"

class QElapsedTimer;
class QGridLayout;
class QLabel;
class QTimer;

namespace ui {

class MainWindow;

/// One history graph: one or two lines over the points of a history, newest on the right, with
/// its caption and current figure above it. Shares are drawn from 0 to 1; byte rates from 0 to
/// the largest value in view. Colours come from the palette (the highlight and the link
/// colours on the base colour), so that a dark palette gives a dark graph.
class HistoryGraph final : public QWidget {
  Q_OBJECT
 public:
  HistoryGraph(QString caption, bool shares, QWidget* parent);
  /// The values, oldest first; a missing value leaves a gap. `second` may be empty.
  void setValues(std::vector<std::optional<double>> first,
                 std::vector<std::optional<double>> second, std::size_t capacity);
  void setFigure(const QString& figure);
  const QString& figure() const { return figure_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QString figure_;
  bool shares_;
  std::vector<std::optional<double>> first_;
  std::vector<std::optional<double>> second_;
  std::size_t capacity_ = 1;
};

/// The Performance window: history graphs of the last minutes of the processor in total and
/// per processor, memory and swap, disk reads and writes, and network traffic, each with its
/// current figure. It samples only while it is shown, once per `kIntervalMs`, and forgets its
/// history when hidden: closed, it costs nothing.
///
/// Thread: user-interface thread only.
class PerformanceWindow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kIntervalMs = 1000;
  static constexpr int kMinutes = 5;

  PerformanceWindow(platform::SystemLoadSource& source, QWidget* parent);
  ~PerformanceWindow() override;

  /// Takes a reading now, as the timer does (tests step the window with it).
  void sampleNow();
  const sampling::PerformanceHistory& history() const { return history_; }
  HistoryGraph* graph(const QString& objectName) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void update();
  void ensureProcessorGraphs(std::size_t count);

  sampling::PerformanceHistory history_;
  QTimer* timer_ = nullptr;
  std::unique_ptr<QElapsedTimer> clock_;
  HistoryGraph* processor_ = nullptr;
  HistoryGraph* memory_ = nullptr;
  HistoryGraph* swap_ = nullptr;
  HistoryGraph* disk_ = nullptr;
  HistoryGraph* network_ = nullptr;
  QGridLayout* processorGrid_ = nullptr;
  std::vector<HistoryGraph*> processors_;
};

/// View > Performance Dashboard: opens the Performance window, one per main window, made when
/// first asked for. Constructed once over the created window, as its child.
class PerformanceCommands final : public QObject {
  Q_OBJECT
 public:
  explicit PerformanceCommands(MainWindow& window);
  PerformanceWindow* performanceWindow() const { return performance_; }

 private:
  void show();

  MainWindow& window_;
  QPointer<PerformanceWindow> performance_;
};

}  // namespace ui
