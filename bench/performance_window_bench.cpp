// SPDX-License-Identifier: MIT
// What the Performance Overview costs while it is open: one reading of the machine's figures
// (the processors, memory, swap, disks and network of this machine's /proc) and the update of
// its graphs, as its timer does once a second; and the reading alone. Run with
// QT_QPA_PLATFORM=offscreen; the window is shown off screen, so its graphs are laid out and
// painted as they would be.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

#include "base/environment.h"

#include "platform/linux/linux_system_load.h"
#include "sampling/performance_history.h"
#include "ui/performance_window.h"

namespace {

void BM_HistoryReading(benchmark::State& state) {
  platform::linuxos::LinuxSystemLoad load;
  sampling::PerformanceHistory history(load, 300);
  double seconds = 0;
  for (auto _ : state) {
    history.sample(seconds += 1);
    benchmark::DoNotOptimize(history.points().size());
  }
}
BENCHMARK(BM_HistoryReading);

void BM_WindowTick(benchmark::State& state) {
  platform::linuxos::LinuxSystemLoad load;
  ui::PerformanceWindow window(load, nullptr);
  window.show();
  // A full history first: every graph draws its five minutes.
  for (int i = 0; i < 300; ++i) window.sampleNow();
  for (auto _ : state) {
    window.sampleNow();
    window.repaint();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_WindowTick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The window's captions come from the catalogue; empty ones cost what real ones do.
  base::installEnvironment(std::make_unique<base::Environment>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
