// SPDX-License-Identifier: MIT
#include "sampling/exe_info.h"

#include <limits>

#include "base/text_utils.h"
#include "sampling/program_name.h"

namespace sampling {

// Gathers what the process list shows about a program: its version details, icon, name and
// arguments. The platform sources do the lookups; the code here picks between their answers and
// narrows their 64-bit icon indexes to the 32 bits a row stores, with -1 for no icon.
// describeExecutable ties the lookups together, each later one filling in only what an earlier one
// left open. The command line is handled apart from that, by commandLineArguments and
// stripProgramPath.
FileVersionInfo readVersionInfo(platform::FileInfoSource& files, const std::string& path,
                                std::string_view extraKey) {
  return files.readVersionInfo(path, extraKey);
}

FileVersionInfo readVersionInfo(platform::FileInfoSource& files, std::uint32_t processId,
                                const std::string& path, std::string_view extraKey) {
  return files.readProcessVersionInfo(processId, path, extraKey);
}

std::int32_t iconIndexByPath(platform::FileInfoSource& files, const std::string& path) {
  const std::int64_t index = files.iconIndexByPath(path);
  if (index < 0 || index > kLargestIconIndex) return -1;
  return static_cast<std::int32_t>(index);
}

std::int32_t iconIndexByExtension(platform::FileInfoSource& files, const std::string& extension) {
  const std::int64_t index = files.iconIndexByExtension(extension);
  // An answer outside the 32-bit range cannot be stored in a row; treat it as none rather than
  // let it wrap into a wrong icon.
  if (index < 0 || index > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(index);
}

// The arguments are split into separate words first, as the source may need them to tell what is
// being run. An index above the limit becomes -1 while the name is kept, so the caller can still
// look for an icon elsewhere.
platform::ProgramPresentation presentProgram(platform::FileInfoSource& files,
                                             const std::string& exePath,
                                             std::string_view arguments) {
  platform::ProgramPresentation presentation =
      files.describeProgram(exePath, splitCommandLine(arguments));
  if (presentation.iconIndex > kLargestIconIndex) presentation.iconIndex = -1;
  return presentation;
}

ExecutableDescription describeExecutable(platform::FileInfoSource& files, std::uint32_t processId,
                                         const std::string& exePath,
                                         const platform::PathSyntax& syntax,
                                         std::string_view arguments) {
  // Read first, because its application field decides whether the program is presented at all.
  const FileVersionInfo info = readVersionInfo(files, processId, exePath);
  // A sandboxed application is named as itself, not after a desktop entry of its helper.
  const platform::ProgramPresentation presentation =
      info.application.empty() ? presentProgram(files, exePath, arguments)
                               : platform::ProgramPresentation{};
  ExecutableDescription description;
  // The cast relies on presentProgram having dropped indexes above the limit. A negative index
  // moves on to the path, then to the file extension; if that fails too, -1 remains.
  description.iconIndex = presentation.iconIndex >= 0
                              ? static_cast<std::int32_t>(presentation.iconIndex)
                              : iconIndexByPath(files, exePath);
  if (description.iconIndex < 0) {
    description.iconIndex = iconIndexByExtension(files, base::fileExtension(exePath, syntax));
  }
  description.company = info.companyName;
  description.description = descriptionText(info);
  // The fallback is the file description, not the summary that descriptionText prefers, so name
  // and description can differ.
  description.name = presentation.name.empty() ? info.fileDescription : presentation.name;
  description.application = info.application;
  return description;
}

std::string descriptionText(const FileVersionInfo& info) {
  return info.summary.empty() ? info.fileDescription : info.summary;
}

// Cuts the program from the front of a command line. A quoted path may hold blanks and ends at the
// next quote, and the blank after it stays: "C:\a b\x.exe" -v gives " -v". Without quotes the
// first blank is the end and goes too: x.exe -v gives "-v".
std::string stripProgramPath(std::string_view commandLine) {
  if (commandLine.empty()) return {};
  if (commandLine.front() == '"') {
    const std::string_view rest = commandLine.substr(1);
    const std::size_t closing = rest.find('"');
    // Without a closing quote only the opening one goes.
    if (closing == std::string_view::npos) return std::string(rest);
    return std::string(rest.substr(closing + 1));
  }
  const std::size_t blank = commandLine.find(' ');
  // A single word is the program alone, so there are no arguments.
  if (blank == std::string_view::npos) return {};
  return std::string(commandLine.substr(blank + 1));
}

// A title is returned whole and wins over the command line, which is fetched only when the title
// is empty.
std::string commandLineArguments(platform::ProcessSource& processes, std::uint32_t processId) {
  // A title names no program: stripping its first word would leave a fragment of it, or nothing.
  if (std::string title = processes.commandLineTitle(processId); !title.empty()) return title;
  return stripProgramPath(processes.commandLine(processId));
}

}  // namespace sampling
