// SPDX-License-Identifier: MIT
#include "platform/fake/fake_file_info_source.h"

namespace platform::fake {

void FakeFileInfoSource::setVersionInfo(const std::string& path, const FileVersionInfo& info) {
  std::lock_guard lock(mutex_);
  versions_[path] = info;
}

void FakeFileInfoSource::setExtraValue(const std::string& path, const std::string& key,
                                       const std::string& value) {
  std::lock_guard lock(mutex_);
  extras_[path][key] = value;
}

void FakeFileInfoSource::setIconIndexByPath(const std::string& path, std::int64_t index) {
  std::lock_guard lock(mutex_);
  pathIcons_[path] = index;
}

void FakeFileInfoSource::setIconIndexByExtension(const std::string& extension, std::int64_t index) {
  std::lock_guard lock(mutex_);
  extensionIcons_[extension] = index;
}

void FakeFileInfoSource::setIconName(std::int64_t index, const std::string& name) {
  std::lock_guard lock(mutex_);
  iconNames_[index] = name;
}

void FakeFileInfoSource::setIconPixels(std::int64_t index, const IconPixels& pixels) {
  std::lock_guard lock(mutex_);
  iconPixels_[index] = pixels;
}

void FakeFileInfoSource::setTypeName(const std::string& extension, const std::string& name) {
  std::lock_guard lock(mutex_);
  typeNames_[extension] = name;
}

int FakeFileInfoSource::versionReads() const {
  std::lock_guard lock(mutex_);
  return versionReads_;
}

void FakeFileInfoSource::setProcessVersionInfo(std::uint32_t processId, const std::string& path,
                                               const FileVersionInfo& info) {
  std::lock_guard lock(mutex_);
  processVersions_.insert_or_assign({processId, path}, info);
}

void FakeFileInfoSource::setProcessFileView(std::uint32_t processId, const std::string& view) {
  std::lock_guard lock(mutex_);
  processViews_.insert_or_assign(processId, view);
}

std::string FakeFileInfoSource::processFileView(std::uint32_t processId) {
  std::lock_guard lock(mutex_);
  const auto it = processViews_.find(processId);
  return it == processViews_.end() ? std::string() : it->second;
}

FileVersionInfo FakeFileInfoSource::readVersionInfo(const std::string& path,
                                                    std::string_view extraKey) {
  return read(nullptr, path, extraKey);
}

FileVersionInfo FakeFileInfoSource::readProcessVersionInfo(std::uint32_t processId,
                                                           const std::string& path,
                                                           std::string_view extraKey) {
  const std::pair<std::uint32_t, std::string> key{processId, path};
  return read(&key, path, extraKey);
}

FileVersionInfo FakeFileInfoSource::read(const std::pair<std::uint32_t, std::string>* process,
                                         const std::string& path, std::string_view extraKey) {
  std::lock_guard lock(mutex_);
  ++versionReads_;
  FileVersionInfo info;
  const auto scripted =
      process != nullptr ? processVersions_.find(*process) : processVersions_.end();
  if (scripted != processVersions_.end()) {
    info = scripted->second;
  } else if (auto it = versions_.find(path); it != versions_.end()) {
    info = it->second;
  }
  info.extraValue.clear();
  if (!extraKey.empty()) {
    if (auto it = extras_.find(path); it != extras_.end()) {
      if (auto value = it->second.find(std::string(extraKey)); value != it->second.end()) {
        info.extraValue = value->second;
      }
    }
  }
  return info;
}

void FakeFileInfoSource::setProgramPresentation(const std::string& path,
                                                const std::vector<std::string>& arguments,
                                                const ProgramPresentation& presentation) {
  std::lock_guard lock(mutex_);
  presentations_.insert_or_assign({path, arguments}, presentation);
}

ProgramPresentation FakeFileInfoSource::describeProgram(const std::string& path,
                                                        const std::vector<std::string>& arguments) {
  std::lock_guard lock(mutex_);
  const auto it = presentations_.find({path, arguments});
  return it == presentations_.end() ? ProgramPresentation{} : it->second;
}

void FakeFileInfoSource::setNameLanguage(const std::string& locale) {
  std::lock_guard lock(mutex_);
  nameLanguage_ = locale;
}

std::string FakeFileInfoSource::nameLanguage() const {
  std::lock_guard lock(mutex_);
  return nameLanguage_;
}

std::int64_t FakeFileInfoSource::iconIndexByPath(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = pathIcons_.find(path);
  return it == pathIcons_.end() ? -1 : it->second;
}

std::int64_t FakeFileInfoSource::iconIndexByExtension(const std::string& extension) {
  std::lock_guard lock(mutex_);
  auto it = extensionIcons_.find(extension);
  return it == extensionIcons_.end() ? -1 : it->second;
}

std::string FakeFileInfoSource::iconName(std::int64_t index) {
  std::lock_guard lock(mutex_);
  auto it = iconNames_.find(index);
  return it == iconNames_.end() ? std::string() : it->second;
}

std::optional<IconPixels> FakeFileInfoSource::iconPixels(std::int64_t index) {
  std::lock_guard lock(mutex_);
  auto it = iconPixels_.find(index);
  if (it == iconPixels_.end()) return std::nullopt;
  return it->second;
}

std::string FakeFileInfoSource::typeName(const std::string& extension) {
  std::lock_guard lock(mutex_);
  auto it = typeNames_.find(extension);
  return it == typeNames_.end() ? std::string() : it->second;
}

}  // namespace platform::fake
