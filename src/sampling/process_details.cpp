// SPDX-License-Identifier: MIT
#include "sampling/process_details.h"
#include "base/text_ids.h"

#include <iterator>
#include <optional>

#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "sampling/exe_info.h"
#include "sampling/program_name.h"
#include "sampling/row_texts.h"

namespace sampling {

const ProcessRecord* findRowByProcessID(const ProcessList& rows, std::uint32_t processId) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).processId == processId) return &rows.at(i);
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
    const platform::ModuleEntry& module = (*modules)[i];
    result.push_back(
        {base::fileNamePart(module.path, syntax), module.path, module.baseAddress, module.size});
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

std::string memoryUsageText(std::uint64_t bytes, std::string_view thousandsSeparator,
                            std::string_view decimalSeparator) {
  const std::string exact =
      groupedNumber(bytes, thousandsSeparator) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return exact;
  // Tenths of the unit, rounded half up, in whole numbers.
  std::size_t unit = 0;
  std::uint64_t divisor = 1024;
  while (unit + 1 < std::size(kUnits) && bytes / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  // The whole units and the rounded tenths apart, so that nothing overflows near 2^64.
  const auto tenthsOf = [bytes](std::uint64_t by) {
    return bytes / by * 10 + (bytes % by * 10 + by / 2) / by;
  };
  std::uint64_t tenths = tenthsOf(divisor);
  if (tenths >= 10240 && unit + 1 < std::size(kUnits)) {
    ++unit;
    divisor *= 1024;
    tenths = tenthsOf(divisor);
  }
  return std::to_string(tenths / 10) + std::string(decimalSeparator) + std::to_string(tenths % 10) +
         " " + kUnits[unit] + " (" + exact + ")";
}

std::string fileTypeName(platform::FileInfoSource& files, const std::string& path,
                         const platform::PathSyntax& syntax) {
  return files.typeName(base::fileExtension(path, syntax));
}

namespace {

// The folder of the row's program: its path up to the last delimiter, else (for a path of
// another system's syntax, "C:\\windows\\notepad.exe") the path without the program's name.
std::string programFolder(const ProcessRecord& p, const platform::PathSyntax& syntax) {
  std::string folder = base::folderPart(p.programPath, syntax);
  if (folder.empty() && !p.programName.empty() && p.programPath.size() > p.programName.size() &&
      p.programPath.ends_with(p.programName)) {
    folder = p.programPath.substr(0, p.programPath.size() - p.programName.size());
  }
  return folder;
}

}  // namespace

std::vector<DetailRow> generalInformationRows(const ProcessList& rows, std::uint32_t processId,
                                              const DetailsEnvironment& environment) {
  std::optional<ProcessRecord> process;
  std::optional<ProcessRecord> parent;
  {
    const ProcessList::ReadView locked = rows.read();
    const ProcessRecord* found = findRowByProcessID(locked.list(), processId);
    if (!found) return {};
    process = *found;
    if (const ProcessRecord* q = findRowByProcessID(locked.list(), found->parentProcessId)) {
      parent = *q;
    }
  }
  const ProcessRecord& p = *process;
  const base::Environment& vars = environment.vars;
  // The catalogue doubles "&" for controls that underline a mnemonic; list cells show text as
  // it is.
  const auto text = [&vars](const char* id) {
    return base::replaceAll(base::lookupText(vars, id), "&&", "&");
  };

  std::vector<DetailRow> result;
  result.reserve(24);
  result.push_back({text(base::kTextProcessSection), kProcessSectionPicture, {}});
  result.push_back({text(base::kTextProcessId), kNoPicture, std::to_string(p.processId)});
  // The program the row names: for a script, the script; the interpreter that runs it has a
  // line of its own.
  const bool interpreted = p.programPath != p.exePath;
  result.push_back({text(base::kTextFileName), kNoPicture, p.programName});
  result.push_back({text(base::kTextCommandLine), kNoPicture, p.commandLine});
  result.push_back({text(base::kTextFolder), kNoPicture, programFolder(p, vars.syntax)});
  if (interpreted) result.push_back({text(base::kTextInterpreter), kNoPicture, p.exePath});
  result.push_back({text(base::kTextThreads), kNoPicture, std::to_string(p.threadCount)});
  result.push_back({text(base::kTextPriority), kNoPicture, priorityCaption(vars, p.priorityBase)});
  result.push_back(
      {text(base::kTextMemoryUsage), kNoPicture,
       memoryUsageText(p.memUsage, environment.thousandsSeparator, environment.decimalSeparator)});
  // The caption says "start time" and every row around it describes the process itself, so
  // this is the process's own start, not its parent's.
  result.push_back({text(base::kTextStartTime), kNoPicture, p.startedText});
  // Process 0 is its own parent by id; it has none to show.
  if (parent && p.processId != 0) {
    result.push_back(
        {text(base::kTextParentProcess), kNoPicture, parent->name + "(" + parent->exeName + ")"});
  }

  // What the integrity check found, for a flagged process only: in the File section, or here
  // when the file is gone and there is no File section.
  const DetailRow integrity{text(base::kTextIntegrity), kNoPicture, p.integrityReason};
  FileVersionInfo info;
  if (environment.fileSystem.executablePresent(p.programPath)) {
    info = readVersionInfo(environment.files, p.processId, p.programPath);
  } else {
    // A program that this system's paths do not name (a loader's program of another system)
    // still has a File section when the file information describes it for the process.
    if (!isAbsoluteProgramPath(p.programPath, vars.syntax) && !p.programPath.empty()) {
      info = readVersionInfo(environment.files, p.processId, p.programPath);
    }
    if (info == FileVersionInfo{}) {
      if (p.integrity != 0) result.push_back(integrity);
      return result;
    }
  }
  const bool service = environment.processes.isService(p.processId);
  result.push_back({});
  result.push_back({text(base::kTextFileSection), kFileSectionPicture, {}});
  result.push_back({text(base::kTextFileType), kNoPicture,
                    service ? text(base::kTextService)
                            : fileTypeName(environment.files, p.programPath, vars.syntax)});
  result.push_back({text(base::kTextCompany), kNoPicture, info.companyName});
  result.push_back({text(base::kTextDescription), kNoPicture, descriptionText(info)});
  result.push_back({text(base::kTextFileVersion), kNoPicture, info.fileVersion});
  result.push_back({text(base::kTextInternalName), kNoPicture, info.internalName});
  result.push_back({text(base::kTextCopyright), kNoPicture, info.legalCopyright});
  result.push_back({text(base::kTextTrademarks), kNoPicture, info.legalTrademarks});
  result.push_back({text(base::kTextOriginalFileName), kNoPicture, info.originalFileName});
  result.push_back({text(base::kTextProductName), kNoPicture, info.productName});
  result.push_back({text(base::kTextProductVersion), kNoPicture, info.productVersion});
  result.push_back({text(base::kTextComments), kNoPicture, info.comments});
  if (p.integrity != 0) result.push_back(integrity);
  return result;
}

}  // namespace sampling
