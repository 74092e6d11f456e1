// SPDX-License-Identifier: MIT
#pragma once

#include "platform/linux/linux_mime_types.h"

namespace platform::linuxos {

/// The shared MIME database through QtCore's reader (`QMimeDatabase`).
class QtMimeTypes final : public MimeTypes {
 public:
  std::optional<MimeTypeFacts> byFileName(const std::string& fileName) const override;
  std::optional<MimeTypeFacts> byName(const std::string& typeName) const override;
};

}  // namespace platform::linuxos
