// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_info_source.h"

namespace platform::fake {

/// Scripted version information, icons and type names. What is not scripted is unknown: an
/// empty record, -1, an empty text. Thread-safe.
class FakeFileInfoSource final : public FileInfoSource {
 public:
  void setVersionInfo(const std::string& path, const FileVersionInfo& info);
  /// What `readProcessVersionInfo` answers for `path` of process `processId` (with the extra
  /// value of `path`'s record); without it, `readVersionInfo`'s answer.
  void setProcessVersionInfo(std::uint32_t processId, const std::string& path,
                             const FileVersionInfo& info);
  /// What `processFileView` answers for process `processId` (empty unless set).
  void setProcessFileView(std::uint32_t processId, const std::string& view);
  /// The extra string `key` of `path`'s record.
  void setExtraValue(const std::string& path, const std::string& key, const std::string& value);
  void setIconIndexByPath(const std::string& path, std::int64_t index);
  /// What `describeProgram` answers for `path` run with exactly `arguments`.
  void setProgramPresentation(const std::string& path, const std::vector<std::string>& arguments,
                              const ProgramPresentation& presentation);
  void setIconIndexByExtension(const std::string& extension, std::int64_t index);
  void setIconName(std::int64_t index, const std::string& name);
  /// A picture instead of a name at `index`, as a catalogue of pictures holds it.
  void setIconPixels(std::int64_t index, const IconPixels& pixels);
  void setTypeName(const std::string& extension, const std::string& name);
  /// How many times version information was asked for, over all paths.
  int versionReads() const;
  /// What `setNameLanguage` was last given; empty before.
  std::string nameLanguage() const;
  /// What `integrity()` answers (nullptr, the default: no integrity facts).
  void setIntegrity(IntegritySource* integrity) { integrity_ = integrity; }

  FileVersionInfo readVersionInfo(const std::string& path, std::string_view extraKey) override;
  FileVersionInfo readProcessVersionInfo(std::uint32_t processId, const std::string& path,
                                         std::string_view extraKey) override;
  std::string processFileView(std::uint32_t processId) override;
  ProgramPresentation describeProgram(const std::string& path,
                                      const std::vector<std::string>& arguments) override;
  /// Only recorded (`nameLanguage`): the scripted names are the names in every language.
  void setNameLanguage(const std::string& locale) override;
  std::int64_t iconIndexByPath(const std::string& path) override;
  std::int64_t iconIndexByExtension(const std::string& extension) override;
  std::string iconName(std::int64_t index) override;
  std::optional<IconPixels> iconPixels(std::int64_t index) override;
  std::string typeName(const std::string& extension) override;
  IntegritySource* integrity() override { return integrity_; }

 private:
  // The record of `process`'s path when one is scripted, else of `path`.
  FileVersionInfo read(const std::pair<std::uint32_t, std::string>* process,
                       const std::string& path, std::string_view extraKey);

  IntegritySource* integrity_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, FileVersionInfo> versions_;
  std::map<std::pair<std::uint32_t, std::string>, FileVersionInfo> processVersions_;
  std::map<std::uint32_t, std::string> processViews_;
  std::map<std::string, std::map<std::string, std::string>> extras_;
  std::map<std::string, std::int64_t> pathIcons_;
  std::map<std::pair<std::string, std::vector<std::string>>, ProgramPresentation> presentations_;
  std::map<std::string, std::int64_t> extensionIcons_;
  std::map<std::int64_t, std::string> iconNames_;
  std::map<std::int64_t, IconPixels> iconPixels_;
  std::map<std::string, std::string> typeNames_;
  int versionReads_ = 0;
  std::string nameLanguage_;
};

}  // namespace platform::fake
