// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace ui {

class CommentDialog;
class MainWindow;

/// The Comment command (`actcomment`, also the info panel's comment link): the comment dialog
/// for the selected row, and on OK the row's new rating and comment.
///
/// How the frame uses this: constructed once over the created window (`new
/// CommentCommands(*this)`), as the window's child; it enables the command. The row is looked up
/// again by its process identity after the dialog closed, so that a row that a refresh pass
/// deleted meanwhile is never written.
///
/// Thread: user-interface thread only.
class CommentCommands final : public QObject {
  Q_OBJECT
 public:
  /// Shows the prepared dialog and returns its result (default: `exec()`).
  using DialogRunner = std::function<int(CommentDialog&)>;
  using MessageHandler = std::function<void(const QString&)>;

  explicit CommentCommands(MainWindow& window);

  void setDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
  /// Replaces how an unreadable stored comment is reported (default: a warning box).
  void setMessageHandler(MessageHandler handler) { showMessage_ = std::move(handler); }

 private:
  void editComment();

  MainWindow& window_;
  DialogRunner runDialog_;
  MessageHandler showMessage_;
};

}  // namespace ui
