// SPDX-License-Identifier: MIT
#include "sampling/first_population.h"

#include "app/text_utils.h"
#include "sampling/exe_info.h"
#include "sampling/row_texts.h"
#include "sampling/snapshot.h"

namespace sampling {

void FillFirstRow(SamplingServices& s, const platform::ProcessEntry& entry) {
  TProcData& row = CreateRowFromEntry(s.rows, entry, s.syntax);
  row.PriorityText = PriorityCaption(row.PriorityBase);
  row.History.emplace();

  std::unique_ptr<platform::ProcessHandle> handle = s.processes.open(entry.processId);
  ApplyPathRule(row, entry, s.processes, s.syntax);
  const platform::ProcessTimes times =
      handle ? handle->times().value_or(platform::ProcessTimes{}) : platform::ProcessTimes{};
  row.CreationTime = times.creation;
  row.StartedText = StartTimeText(s.system, times.creation);

  const TFileInfo info = ReadVersionInfo(s.files, row.ExePath);
  const std::string displayName = info.FileDescription.empty()
                                      ? app::FileNamePart(row.ExePath, s.syntax)
                                      : info.FileDescription;

  std::int32_t icon = IconIndexByPath(s.files, row.ExePath);
  if (icon <= 0) {
    // Where executables carry ".exe", a path without extension is completed so that the icon of
    // executables is found; elsewhere a path is never changed for an icon.
    if (s.executablesHaveExeExtension && app::FileExtension(row.ExePath, s.syntax).empty() &&
        row.ProcessID != 0 && !app::EqualsNoCase(row.ExeName, "system")) {
      row.ExePath += ".exe";
    }
    icon = IconIndexByExtension(s.files, app::FileExtension(row.ExePath, s.syntax));
  }

  row.Name = displayName;
  row.Company = info.CompanyName;
  row.IconIndex = icon;
  row.Description = info.FileDescription;
  row.Rating = -1;
  if (s.rate) row.Rating = s.rate(row.ExePath);
  row.CommandLine = CommandLineArguments(s.processes, row.ProcessID);
  if (!handle) row.StartedText = BootTimeText(s.system);
}

void RunFirstPopulation(SamplingServices& s, const std::atomic<bool>& stop) {
  s.dispatcher.runOnUi([&] { s.rows.beginBatch(); });
  try {
    WalkProcessSnapshot(
        s.processes, [&] { return stop.load(); },
        [&](const platform::ProcessEntry& entry) {
          s.dispatcher.runOnUi([&] { FillFirstRow(s, entry); });
        });
  } catch (...) {
    s.dispatcher.runOnUi([&] { s.rows.endBatch(); });
    throw;
  }
  s.dispatcher.runOnUi([&] { s.rows.endBatch(); });
}

}  // namespace sampling
