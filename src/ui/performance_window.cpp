// SPDX-License-Identifier: MIT
#include "ui/performance_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "base/text_ids.h"
#include "ui/action_messages.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

// Samples the machine's load while its window is open and draws it as scrolling curves. Showing
// the window clears the history, restarts the clock and starts the timer; each tick adds a reading
// to the history, and the window's update() then turns all the points into series and a text
// figure for each graph. The graphs hold only copies of those values and repaint themselves when
// given new ones. A reading that is missing stays an empty optional all the way to the painter,
// where it becomes a gap in the curve. Hiding the window stops the timer and drops the history.
QString text(const char* id, const QString& first = {}, const QString& second = {}) {
  return QString::fromStdString(plainText(id, first.toStdString(), second.toStdString()));
}

// A size with the unit that keeps it short: "512 B", "3.0 MiB".
QString byteText(double bytes) {
  // The loop stops at the last unit, so a size beyond it just gets a larger number of TiB. For
  // 3145728 bytes it divides twice and gives "3.0 MiB".
  static constexpr std::array<const char*, 5> kUnits = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < kUnits.size()) {
    bytes /= 1024;
    ++unit;
  }
  // Plain bytes are rounded to a whole number, as a rate may be fractional; larger units keep one
  // decimal. The no-break space keeps number and unit on one line.
  const QLocale locale;
  return (unit == 0 ? locale.toString(static_cast<qlonglong>(std::llround(bytes)))
                    : locale.toString(bytes, 'f', 1)) +
         QChar(0x00A0) + QString::fromLatin1(kUnits[unit]);
}

// Takes a share, not a percentage: 0.375 is shown as 37.5, with the decimal sign of the default
// locale.
QString percentText(double share) {
  return text(base::kTextPercentFigure, QLocale().toString(share * 100, 'f', 1));
}

// Gives one entry for each point, in the same order. Empty entries are kept rather than skipped,
// because the painter derives a value's time from its index.
template <typename Get>
std::vector<std::optional<double>> series(const std::deque<sampling::PerformancePoint>& points,
                                          Get get) {
  std::vector<std::optional<double>> values;
  values.reserve(points.size());
  for (const sampling::PerformancePoint& point : points) values.push_back(get(point));
  return values;
}

}  // namespace

// `shares` fixes the vertical scale at 0 to 1; without it the scale follows the largest value
// held.
HistoryGraph::HistoryGraph(QString caption, bool shares, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), shares_(shares) {
  setMinimumSize(160, 90);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void HistoryGraph::setValues(std::vector<std::optional<double>> first,
                             std::vector<std::optional<double>> second, std::size_t capacity) {
  first_ = std::move(first);
  second_ = std::move(second);
  // The painter divides by capacity - 1, so a capacity below 2 would divide by zero.
  capacity_ = std::max<std::size_t>(capacity, 2);
  QWidget::update();
}

void HistoryGraph::setFigure(const QString& figure) {
  figure_ = figure;
  setToolTip(caption_ + ": " + figure_);
  QWidget::update();
}

QSize HistoryGraph::sizeHint() const { return {320, 120}; }

// Draws from back to front: the caption line, the filled frame below it, the grid lines and then
// the curves, so that nothing covers the values.
void HistoryGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  const QFontMetrics metrics = fontMetrics();
  const int captionHeight = metrics.height() + 4;
  painter.setPen(colours.color(QPalette::WindowText));
  painter.drawText(QRect(0, 0, width(), captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   caption_ + "  " + figure_);
  // The half-pixel offsets put the one-pixel frame on pixel centres; with antialiasing it would
  // otherwise smear over two pixels.
  const QRectF area(0.5, captionHeight + 0.5, width() - 1.0, height() - captionHeight - 1.0);
  painter.fillRect(area, colours.color(QPalette::Base));
  painter.setPen(colours.color(QPalette::Mid));
  painter.drawRect(area);
  // Three lines, at a quarter, a half and three quarters of the height.
  for (int line = 1; line < 4; ++line) {
    const double y = area.top() + area.height() * line / 4;
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  double top = 1.0;
  if (!shares_) {
    top = 1.0;
    // Both curves share one scale, so their heights can be compared. Starting from 1 keeps the
    // divisor above zero and leaves an idle graph flat at the bottom.
    for (const auto* values : {&first_, &second_}) {
      for (const auto& value : *values) {
        if (value) top = std::max(top, *value);
      }
    }
  }
  const auto draw = [&](const std::vector<std::optional<double>>& values, const QColor& colour) {
    if (values.empty()) return;
    QPainterPath path;
    bool drawing = false;
    // The step depends on the capacity, not on the number of values, so a history that is still
    // filling grows leftwards from the right edge. With a width of 300 and a capacity of 61 a step
    // is 5, and 11 values start 50 left of that edge.
    const double step = area.width() / static_cast<double>(capacity_ - 1);
    // The newest value sits at the right edge.
    const double start = area.right() - step * static_cast<double>(values.size() - 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // A missing value lifts the pen: the next value starts a new piece with moveTo, so no line
      // bridges the gap.
      if (!values[i]) {
        drawing = false;
        continue;
      }
      const double x = start + step * static_cast<double>(i);
      // Widget coordinates grow downwards, so the height is taken off the bottom: 0.25 of a height
      // of 80 lies 20 above it. The clamp keeps values outside the scale within the frame.
      const double y = area.bottom() - area.height() * std::clamp(*values[i] / top, 0.0, 1.0);
      if (drawing) {
        path.lineTo(x, y);
      } else {
        path.moveTo(x, y);
        drawing = true;
      }
    }
    painter.setPen(QPen(colour, 2));
    painter.drawPath(path);
  };
  draw(first_, colours.color(QPalette::Highlight));
  draw(second_, colours.color(QPalette::Link));
}

// The history's capacity is the number of intervals in the time shown: 2 minutes at 1000 ms would
// make 120 points. The timer is only prepared here; showEvent starts it.
PerformanceWindow::PerformanceWindow(platform::SystemLoadSource& source, QWidget* parent)
    : QWidget(parent, Qt::Window),
      history_(source, static_cast<std::size_t>(kMinutes * 60 * 1000 / kIntervalMs)),
      clock_(std::make_unique<QElapsedTimer>()) {
  setObjectName("performanceWindow");
  setWindowTitle(plainUiText(base::kTextPerformanceTitle));
  auto* layout = new QVBoxLayout(this);
  auto* span = new QLabel(
      text(base::kTextHistorySpan, QString::number(kMinutes), QString::number(kIntervalMs / 1000)),
      this);
  span->setObjectName("historySpan");
  layout->addWidget(span);
  auto* grid = new QGridLayout;
  processor_ = new HistoryGraph(plainUiText(base::kTextGraphProcessor), true, this);
  processor_->setObjectName("processorGraph");
  memory_ = new HistoryGraph(plainUiText(base::kTextGraphMemory), true, this);
  memory_->setObjectName("memoryGraph");
  swap_ = new HistoryGraph(plainUiText(base::kTextGraphSwap), true, this);
  swap_->setObjectName("swapGraph");
  // Disk and network are rates without a fixed upper limit, so these graphs scale themselves; the
  // three above show shares.
  disk_ = new HistoryGraph(plainUiText(base::kTextGraphDisk), false, this);
  disk_->setObjectName("diskGraph");
  network_ = new HistoryGraph(plainUiText(base::kTextGraphNetwork), false, this);
  network_->setObjectName("networkGraph");
  grid->addWidget(processor_, 0, 0, 1, 2);
  grid->addWidget(memory_, 1, 0);
  grid->addWidget(swap_, 1, 1);
  grid->addWidget(disk_, 2, 0);
  grid->addWidget(network_, 2, 1);
  layout->addLayout(grid, 3);
  // The processors' own graphs, small, in a scrolled grid: a machine may have hundreds.
  auto* scroll = new QScrollArea(this);
  // The processor graphs are added later, by ensureProcessorGraphs; this lets the scroll area
  // resize the inner widget to fit them.
  scroll->setWidgetResizable(true);
  auto* processors = new QWidget(scroll);
  processorGrid_ = new QGridLayout(processors);
  scroll->setWidget(processors);
  layout->addWidget(scroll, 2);
  timer_ = new QTimer(this);
  timer_->setObjectName("performanceTimer");
  timer_->setInterval(kIntervalMs);
  connect(timer_, &QTimer::timeout, this, &PerformanceWindow::sampleNow);
  resize(720, 640);
}

PerformanceWindow::~PerformanceWindow() = default;

// The search goes through all descendants, so it also finds the processors' graphs in the scroll
// area, but only once a pass has created them. Null when no graph has that name.
HistoryGraph* PerformanceWindow::graph(const QString& objectName) const {
  return findChild<HistoryGraph*>(objectName);
}

void PerformanceWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The clock restarts at zero below, so points timed by its previous run must go first.
  history_.clear();
  clock_->start();
  // The first reading only sets the counters to compare with: the graphs start a second later.
  sampleNow();
  timer_->start();
}

void PerformanceWindow::hideEvent(QHideEvent* event) {
  // Nothing is sampled while the window is hidden, and the next showing starts an empty history.
  timer_->stop();
  history_.clear();
  QWidget::hideEvent(event);
}

void PerformanceWindow::sampleNow() {
  // The clock is not yet running when a sample is taken before the first showing.
  if (!clock_->isValid()) clock_->start();
  // A step of a test may come faster than the clock's milliseconds: keep the times apart.
  history_.sample(static_cast<double>(clock_->nsecsElapsed()) / 1e9);
  // This is the window's own update(), which hides QWidget::update(); it comes after the sample so
  // that the graphs include the new point.
  update();
}

// Only adds graphs, so the position in processors_ stays the processor's number. Calling it again
// with the same count does nothing.
void PerformanceWindow::ensureProcessorGraphs(std::size_t count) {
  const int columns = 4;
  while (processors_.size() < count) {
    const std::size_t index = processors_.size();
    auto* graph = new HistoryGraph(
        QString::fromStdString(plainText(base::kTextProcessorNumber, std::to_string(index))), true,
        processorGrid_->parentWidget());
    graph->setObjectName(QStringLiteral("processor%1Graph").arg(index));
    graph->setMinimumSize(120, 70);
    // Fills rows of four: index 6 goes to row 1, column 2.
    processorGrid_->addWidget(graph, static_cast<int>(index) / columns,
                              static_cast<int>(index) % columns);
    processors_.push_back(graph);
  }
}

// Hands every graph its whole series anew on each pass, so the graphs need no notion of which
// points were added or dropped.
void PerformanceWindow::update() {
  const auto& points = history_.points();
  const std::size_t capacity = history_.capacity();
  const QString unavailable = plainUiText(base::kTextNotAvailable);
  // Points into the history, so it holds only for this pass, during which no sample is taken.
  const sampling::PerformancePoint* last = points.empty() ? nullptr : &points.back();

  processor_->setValues(
      series(points, [](const sampling::PerformancePoint& p) { return p.processor; }), {},
      capacity);
  processor_->setFigure(last && last->processor ? percentText(*last->processor)
                        : last                  ? unavailable
                                                : QString());

  memory_->setValues(series(points,
                            [](const sampling::PerformancePoint& p) -> std::optional<double> {
                              // A total of zero becomes a gap instead of a division by zero. With
                              // 16 GiB in total and 4 available the share is 0.75.
                              if (!p.memory || p.memory->totalPhysical == 0) return std::nullopt;
                              return 1.0 - static_cast<double>(p.memory->availablePhysical) /
                                               static_cast<double>(p.memory->totalPhysical);
                            }),
                     {}, capacity);
  if (last && last->memory) {
    memory_->setFigure(text(base::kTextUsedOfTotal,
                            byteText(static_cast<double>(last->memory->totalPhysical -
                                                         last->memory->availablePhysical)),
                            byteText(static_cast<double>(last->memory->totalPhysical))));
  } else if (last) {
    memory_->setFigure(unavailable);
  }

  swap_->setValues(series(points,
                          [](const sampling::PerformancePoint& p) -> std::optional<double> {
                            if (!p.swap || p.swap->total == 0) return std::nullopt;
                            return 1.0 - static_cast<double>(p.swap->free) /
                                             static_cast<double>(p.swap->total);
                          }),
                   {}, capacity);
  // Tells three cases apart: swap in use as an amount, a reading with a total of zero as a machine
  // without swap, and no reading at all as not available.
  if (last && last->swap && last->swap->total > 0) {
    swap_->setFigure(text(base::kTextUsedOfTotal,
                          byteText(static_cast<double>(last->swap->total - last->swap->free)),
                          byteText(static_cast<double>(last->swap->total))));
  } else if (last) {
    swap_->setFigure(last->swap ? plainUiText(base::kTextNoSwap) : unavailable);
  }

  disk_->setValues(
      series(points, [](const sampling::PerformancePoint& p) { return p.diskRead; }),
      series(points, [](const sampling::PerformancePoint& p) { return p.diskWritten; }), capacity);
  // The figure needs both rates, whereas the curves are independent: one still draws when the
  // other has no values.
  if (last && last->diskRead && last->diskWritten) {
    disk_->setFigure(
        text(base::kTextDiskRates, byteText(*last->diskRead), byteText(*last->diskWritten)));
  } else if (last) {
    disk_->setFigure(unavailable);
  }

  network_->setValues(
      series(points, [](const sampling::PerformancePoint& p) { return p.received; }),
      series(points, [](const sampling::PerformancePoint& p) { return p.sent; }), capacity);
  if (last && last->received && last->sent) {
    network_->setFigure(
        text(base::kTextNetworkRates, byteText(*last->received), byteText(*last->sent)));
  } else if (last) {
    network_->setFigure(unavailable);
  }

  const std::size_t count = last ? last->processors.size() : 0;
  // Must run before the loop, which indexes processors_ up to count.
  ensureProcessorGraphs(count);
  for (std::size_t index = 0; index < count; ++index) {
    processors_[index]->setValues(
        series(points,
               [index](const sampling::PerformancePoint& p) -> std::optional<double> {
                 // The number of processors may differ between points; a point without this one
                 // leaves a gap instead of reading past its end.
                 if (index >= p.processors.size()) return std::nullopt;
                 return p.processors[index];
               }),
        {}, capacity);
    processors_[index]->setFigure(percentText(last->processors[index]));
  }
}

// Being a child of the main window, this object is deleted with it. The command is enabled once
// its handler is connected.
PerformanceCommands::PerformanceCommands(MainWindow& window) : QObject(&window), window_(window) {
  setObjectName("performanceCommands");
  QAction& command = window_.command(Command::ShowPerformance);
  connect(&command, &QAction::triggered, this, &PerformanceCommands::show);
  command.setEnabled(true);
}

void PerformanceCommands::show() {
  // Created on first use and then reused, with the main window as its parent. Showing it again
  // after a close runs showEvent, which begins a new history.
  if (!performance_) performance_ = new PerformanceWindow(window_.backend().load, &window_);
  performance_->show();
  // A window that is already open may lie behind others, and show() alone would not bring it
  // forward.
  performance_->raise();
  performance_->activateWindow();
}

}  // namespace ui
