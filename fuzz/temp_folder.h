// SPDX-License-Identifier: MIT
#pragma once

// A scratch folder for the fuzz targets whose readers only read files: each input is laid out as
// files in a folder of its own, which goes away with everything in it.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzzing {

/// A fresh folder under $TMPDIR (else /tmp), removed by the destructor. `path` is empty when it
/// could not be made.
class TempFolder {
 public:
  explicit TempFolder(std::string_view tag) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tm-" +
                          std::string(tag) + ".XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

  /// Writes `content` to `relative` below the folder, making the folders on the way; the full
  /// path of the file.
  std::string write(const std::string& relative, std::string_view content) const {
    const std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(content.data(), std::streamsize(content.size()));
    return file.string();
  }

 private:
  std::string path_;
};

}  // namespace fuzzing
