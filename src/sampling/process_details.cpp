// SPDX-License-Identifier: MIT
#include "sampling/process_details.h"
#include "app/text_ids.h"

#include <mutex>
#include <optional>

#include "app/text_catalogue.h"
#include "app/text_utils.h"
#include "sampling/exe_info.h"
#include "sampling/row_texts.h"

namespace sampling {

const ProcessRecord* findRowByProcessID(const ProcessList& rows, std::uint32_t processId) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).ProcessID == processId) return &rows.at(i);
  }
  return nullptr;
}

std::vector<ModuleRow> moduleRows(platform::ProcessSource& processes, std::uint32_t processId,
                                  const platform::PathSyntax& syntax) {
  std::vector<ModuleRow> result;
  const auto modules = processes.modules(processId);
  if (!modules || modules->empty()) return result;
  result.reserve(modules->size() - 1);
  for (std::size_t i = 1; i < modules->size(); ++i) {
    const std::string& path = (*modules)[i].path;
    result.push_back({app::fileNamePart(path, syntax), path});
  }
  return result;
}

std::string groupedNumber(std::uint64_t value, std::string_view thousandsSeparator) {
  const std::string digits = std::to_string(value);
  std::string text;
  text.reserve(digits.size() + digits.size() / 3 * thousandsSeparator.size());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += thousandsSeparator;
    text += digits[i];
  }
  return text;
}

std::string memoryUsageText(std::uint64_t bytes, std::string_view thousandsSeparator) {
  return groupedNumber(bytes, thousandsSeparator) + " Byte";
}

std::string fileTypeName(platform::FileInfoSource& files, const std::string& path,
                         const platform::PathSyntax& syntax) {
  return files.typeName(app::fileExtension(path, syntax));
}

std::vector<DetailRow> generalInformationRows(const ProcessList& rows, std::uint32_t processId,
                                              const DetailsEnvironment& environment) {
  std::optional<ProcessRecord> process;
  std::optional<ProcessRecord> parent;
  {
    std::lock_guard lock(rows.rowLock());
    const ProcessRecord* found = findRowByProcessID(rows, processId);
    if (!found) return {};
    process = *found;
    if (const ProcessRecord* q = findRowByProcessID(rows, found->ParentProcessID)) parent = *q;
  }
  const ProcessRecord& p = *process;
  const app::Environment& vars = environment.vars;
  // The catalogue doubles "&" for controls that underline a mnemonic; list cells show text as
  // it is.
  const auto text = [&vars](const char* id) {
    return app::replaceAll(app::lookupText(vars, id), "&&", "&");
  };

  std::vector<DetailRow> result;
  result.reserve(23);
  result.push_back({text(app::kTextProcessSection), kProcessSectionPicture, {}});
  result.push_back({text(app::kTextProcessId), kNoPicture, std::to_string(p.ProcessID)});
  result.push_back({text(app::kTextFileName), kNoPicture, p.ExeName});
  result.push_back({text(app::kTextCommandLine), kNoPicture, p.commandLine});
  result.push_back({text(app::kTextFolder), kNoPicture, app::folderPart(p.ExePath, vars.Syntax)});
  result.push_back({text(app::kTextThreads), kNoPicture, std::to_string(p.ThreadCount)});
  result.push_back({text(app::kTextPriority), kNoPicture, priorityCaption(vars, p.PriorityBase)});
  result.push_back({text(app::kTextMemoryUsage), kNoPicture,
                    memoryUsageText(p.MemUsage, environment.thousandsSeparator)});
  // The caption says "start time" and every row around it describes the process itself, so
  // this is the process's own start, not its parent's.
  result.push_back({text(app::kTextStartTime), kNoPicture, p.StartedText});
  // Process 0 is its own parent by id; it has none to show.
  if (parent && p.ProcessID != 0) {
    result.push_back(
        {text(app::kTextParentProcess), kNoPicture, parent->Name + "(" + parent->ExeName + ")"});
  }

  // What the integrity check found, for a flagged process only: in the File section, or here
  // when the file is gone and there is no File section.
  const DetailRow integrity{text(app::kTextIntegrity), kNoPicture, p.IntegrityReason};
  if (!environment.fileSystem.executablePresent(p.ExePath)) {
    if (p.Integrity != 0) result.push_back(integrity);
    return result;
  }
  const FileVersionInfo info = readVersionInfo(environment.files, p.ExePath);
  const bool service = environment.processes.isService(p.ProcessID);
  result.push_back({});
  result.push_back({text(app::kTextFileSection), kFileSectionPicture, {}});
  result.push_back({text(app::kTextFileType), kNoPicture,
                    service ? text(app::kTextService)
                            : fileTypeName(environment.files, p.ExePath, vars.Syntax)});
  result.push_back({text(app::kTextCompany), kNoPicture, info.CompanyName});
  result.push_back({text(app::kTextDescription), kNoPicture, descriptionText(info)});
  result.push_back({text(app::kTextFileVersion), kNoPicture, info.FileVersion});
  result.push_back({text(app::kTextInternalName), kNoPicture, info.InternalName});
  result.push_back({text(app::kTextCopyright), kNoPicture, info.LegalCopyright});
  result.push_back({text(app::kTextTrademarks), kNoPicture, info.LegalTrademarks});
  result.push_back({text(app::kTextOriginalFileName), kNoPicture, info.OriginalFileName});
  result.push_back({text(app::kTextProductName), kNoPicture, info.ProductName});
  result.push_back({text(app::kTextProductVersion), kNoPicture, info.ProductVersion});
  result.push_back({text(app::kTextComments), kNoPicture, info.Comments});
  if (p.Integrity != 0) result.push_back(integrity);
  return result;
}

}  // namespace sampling
