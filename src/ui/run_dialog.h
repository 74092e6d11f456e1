// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

#include "platform/desktop.h"
#include "platform/registry.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {

/// Flags of the Run dialog.
inline constexpr std::uint32_t kRunNoDefault = 0x02;      ///< the input box starts empty
inline constexpr std::uint32_t kRunCalcDirectory = 0x04;  ///< work in the program's own folder

/// What the Run dialog is opened with; an empty text means the dialog's own.
struct RunDialogOptions {
  QString workingDirectory;  ///< where programs start without kRunCalcDirectory; empty: ours
  QString title;
  QString description;
  std::uint32_t flags = 0;
};

/// The Run dialog: the user types a program with its arguments (or picks it with Browse, or from
/// the history of earlier commands) and OK starts it, detached from the tool and without a shell.
/// The command is split into words as a shell would split it ("..." keeps blanks together); the
/// first word is the program, found on the search path unless it holds a "/". As the desktop's
/// own run dialogs do, a text that is an address with a scheme ("https://...", "mailto:..."), a
/// folder, or an existing file that is not a program is opened by the desktop's opener instead.
/// Both go through the backend's `Desktop`.
/// When it cannot be started or opened the dialog says why and stays open; when it starts, the
/// command goes to the top of the history and the dialog closes.
///
/// History: the current user's `\Software\Morvane\Quorvia\TasksManager\RunMRU`, string values "1"
/// (the latest) to "26".
///
/// Thread: user-interface thread.
class RunDialog final : public QDialog {
  Q_OBJECT
 public:
  RunDialog(platform::Registry& settings, platform::Desktop& desktop,
            const RunDialogOptions& options, QWidget* owner);

  QComboBox* commandBox() const { return command_; }
  /// Replaces the message box that says why a command did not start (tests).
  void setMessageHandler(std::function<void(const QString&)> handler);

  /// Starts the typed command; closes the dialog when it started.
  void accept() override;

  /// The stored history, the latest command first.
  static QStringList loadHistory(platform::Registry& settings);

 private:
  bool startCommand(const QString& commandText);
  /// What the text opens instead of a program to start: an address with a scheme, a folder, or
  /// a file that is no program; an invalid URL when it names a program (or nothing).
  QUrl documentOf(const QString& commandText) const;
  void addToHistory(const QString& commandText);
  void browse();
  void showMessage(const QString& text);

  platform::Registry& settings_;
  platform::Desktop& desktop_;
  RunDialogOptions options_;
  QComboBox* command_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::function<void(const QString&)> messageHandler_;
};

/// Shows the Run dialog modally over `owner` and returns when it closes. The timers and the
/// workers' hand-overs go on being served meanwhile.
void showRunDialog(QWidget* owner, platform::Registry& settings, platform::Desktop& desktop,
                   const RunDialogOptions& options);

}  // namespace ui
