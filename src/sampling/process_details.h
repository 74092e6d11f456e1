// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "platform/file_info_source.h"
#include "platform/file_system.h"
#include "platform/path_syntax.h"
#include "platform/process_source.h"
#include "sampling/process_list.h"

// What the details window shows of one process, computed without any user-interface code: the
// rows of its General Information page and of its Modules used page.
namespace sampling {

/// Pictures of the General Information rows, as indexes of the window's image list.
inline constexpr int kNoPicture = -1;
inline constexpr int kProcessSectionPicture = 0;  ///< puzzle pieces
inline constexpr int kFileSectionPicture = 1;     ///< document page with a check mark

/// One row of the General Information page.
struct DetailRow {
  std::string caption;
  int picture = kNoPicture;
  std::string value;

  bool operator==(const DetailRow&) const = default;
};

/// One row of the Modules used page.
struct ModuleRow {
  std::string name;               ///< the file name of the module
  std::string path;               ///< its full path
  std::uint64_t baseAddress = 0;  ///< where it starts in the process's address space
  std::uint64_t size = 0;         ///< bytes mapped from there on

  bool operator==(const ModuleRow&) const = default;
};

/// What the General Information page reads besides the list's records.
struct DetailsEnvironment {
  platform::FileSystem& fileSystem;
  platform::FileInfoSource& files;
  /// The texts and the path syntax.
  const base::Environment& vars;
  /// The user's separator between groups of three digits.
  std::string thousandsSeparator;
  /// Whether the process is a service (its file type then reads "Service").
  platform::ProcessSource& processes;
  /// The user's decimal separator.
  std::string decimalSeparator = ".";
};

/// The record of the first row, in list order, whose `processId` is `processId`; nullptr when
/// no row has it. Read the record under the list's row lock.
const ProcessRecord* findRowByProcessID(const ProcessList& rows, std::uint32_t processId);

/// The modules of a process in the system's order without the first one, which is the
/// executable itself, each with its base address and size. Empty when the system gives no module
/// list. Any thread.
std::vector<ModuleRow> moduleRows(platform::ProcessSource& processes, std::uint32_t processId,
                                  const platform::PathSyntax& syntax);

/// A whole number with `thousandsSeparator` between groups of three digits ("1,234,567"; with
/// an empty separator "1234567"). The one rule of every grouped figure the tool shows.
std::string groupedNumber(std::uint64_t value, std::string_view thousandsSeparator);

/// A byte count in the largest binary unit it fills (KiB, MiB, GiB, TiB) with one decimal after
/// `decimalSeparator`, then the exact count grouped with `thousandsSeparator`:
/// "3.0 MiB (3,194,880 bytes)"; under 1 KiB the count alone ("512 bytes", "1 byte"). A figure
/// that rounds up to 1024 of its unit is given in the next one ("1.0 MiB", never "1024.0 KiB").
std::string memoryUsageText(std::uint64_t bytes, std::string_view thousandsSeparator,
                            std::string_view decimalSeparator = ".");

/// The system's type name for files like `path`, from its extension alone; empty when unknown.
std::string fileTypeName(platform::FileInfoSource& files, const std::string& path,
                         const platform::PathSyntax& syntax);

/// The General Information rows of the process `processId` of `rows`: the process section from
/// its record and its parent's (the file name and folder of its program, `programPath`, and for
/// a script the interpreter's path on a line of its own), then, when its program is present
/// (`FileSystem::executablePresent`), or its path is not an absolute one of this system's
/// syntax (a Windows program that wine runs) and the file information describes it for the
/// process (`readProcessVersionInfo` gives a record that is not empty), the file section with the
/// program's type name ("Service" for a process that the process source calls a service) and
/// version information. The folder of a program whose path this system's delimiters do not cut
/// is its path without its file name (`programName`). Empty
/// when no row has `processId`. Takes the list's row lock while it copies the two records, so call
/// it without holding it.
std::vector<DetailRow> generalInformationRows(const ProcessList& rows, std::uint32_t processId,
                                              const DetailsEnvironment& environment);

}  // namespace sampling
