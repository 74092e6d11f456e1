// SPDX-License-Identifier: MIT
#include "sampling/first_population.h"

#include "app/text_utils.h"
#include "sampling/exe_info.h"
#include "sampling/optional_columns.h"
#include "sampling/program_name.h"
#include "sampling/row_texts.h"
#include "sampling/snapshot.h"

namespace sampling {

void fillFirstRow(SamplingServices& s, const platform::ProcessEntry& entry) {
  ProcessRecord& row = createRowFromEntry(s.rows, entry, s.syntax);
  row.History.emplace();

  std::unique_ptr<platform::ProcessHandle> handle = s.processes.open(entry.processId);
  applyPathRule(row, entry, s.processes, s.syntax);
  const platform::ProcessTimes times =
      handle ? handle->times().value_or(platform::ProcessTimes{}) : platform::ProcessTimes{};
  row.CreationTime = times.creation;
  row.StartedText = startTimeText(s.system, times.creation);

  const FileVersionInfo info = readVersionInfo(s.files, row.ExePath);
  // Registered in the window-title list at once, as a refresh pass does, so that later passes
  // keep the name of the same key.
  std::string nameCandidate = info.FileDescription;
  if (const auto interpreted = interpretedName(s.processes, row.ProcessID, row.ExePath, s.syntax)) {
    row.NameKey = interpreted->key;
    nameCandidate = interpreted->path.empty()
                        ? std::string()
                        : readVersionInfo(s.files, interpreted->path).FileDescription;
  }
  const std::string displayName = s.titles.lookup(row.NameKey.empty() ? row.ExeName : row.NameKey,
                                                  row.ProcessID, nameCandidate);

  std::int32_t icon = iconIndexByPath(s.files, row.ExePath);
  if (icon <= 0) {
    // Where executables carry ".exe", a path without extension is completed so that the icon of
    // executables is found; elsewhere a path is never changed for an icon.
    if (s.executablesHaveExeExtension && app::fileExtension(row.ExePath, s.syntax).empty() &&
        row.ProcessID != 0 && !app::equalsNoCase(row.ExeName, "system")) {
      row.ExePath += ".exe";
    }
    icon = iconIndexByExtension(s.files, app::fileExtension(row.ExePath, s.syntax));
  }

  row.Name = displayName;
  row.Company = info.CompanyName;
  row.IconIndex = icon;
  row.Description = descriptionText(info);
  row.Rating = rateExecutable(s, row.ExePath);
  row.commandLine = commandLineArguments(s.processes, row.ProcessID);
  if (const std::uint32_t fields = s.optionalReads ? s.optionalReads->fields() : 0) {
    storeStatus(row, s.processes.status(row.ProcessID, fields), fields, fields,
                s.system.tickCount());
  }
  if (!handle) row.StartedText = bootTimeText(s.system);
}

void runFirstPopulation(SamplingServices& s, const std::atomic<bool>& stop) {
  s.dispatcher.runOnUi([&] { s.rows.beginBatch(); });
  try {
    walkProcessSnapshot(
        s.processes, [&] { return stop.load(); },
        [&](const platform::ProcessEntry& entry) {
          s.dispatcher.runOnUi([&] { fillFirstRow(s, entry); });
        });
  } catch (...) {
    s.dispatcher.runOnUi([&] { s.rows.endBatch(); });
    throw;
  }
  s.dispatcher.runOnUi([&] { s.rows.endBatch(); });
}

}  // namespace sampling
