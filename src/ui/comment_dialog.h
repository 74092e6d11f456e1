// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/backend.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ui {

/// The placeholders of the submission page filled into `templateText`, with `opinion` the
/// selected choice (-1 for none: the four opinion marks stay as they are) and `comment` the
/// memo text with CR LF line ends. Every value but the selection mark is HTML-escaped, quotes
/// and apostrophes included, so a value can never end an attribute or open an element. The
/// result is the text as lines, each ended by CR LF.
struct SubmissionValues {
  QString libraryAddress;
  QString process;
  QString product;
  QString company;
  QString description;
  int opinion = -1;
  QString comment;
};
QString fillSubmissionPage(const QString& templateText, const SubmissionValues& values);

/// Replaces the file `path` with `bytes` without ever writing through a link: the bytes go to a
/// new file of mode 0600 in the same folder, which is then renamed onto `path` (a link planted
/// at `path` is replaced itself, its target is left alone). Returns the error text, empty on
/// success.
QString writePrivateFile(const QString& path, const QByteArray& bytes);

/// The folder the submission page is written to, with a final delimiter: the user's private
/// runtime folder (`KnownFolder::PrivateRuntime`) when the system has one and it exists, else
/// the environment's temporary folder, which other users may share.
std::string submissionPageFolder(platform::Folders& folders, platform::FileSystem& files);

/// The opinion (the index of the dialog's list: 0 Neutral, 1 Safe, 2 Dangerous, 3 Not rated)
/// that says what a risk rating says, as the info panel words it: below 0 not rated, below 40
/// safe, below 60 neutral, else dangerous.
int opinionForRating(std::int32_t rating);

/// The comment dialog: the user's comment about an executable and an opinion of it, stored in
/// the current user's settings, one value per executable path ("opinion|comment").
///
/// Use: set `exePath` and `listedRating` (the row's rating), call `prepareToShow()` (it throws
/// `knowledge::ConversionError` or `platform::RegistryError` for a stored value it cannot read),
/// then `exec()`. The opinion starts as the user's stored one, else as the one that matches the
/// listed rating, so that OK alone changes no rating. After OK, `rating` and `comment` hold what
/// the row should get.
///
/// Thread: user-interface thread only.
class CommentDialog final : public QDialog {
  Q_OBJECT
 public:
  using MessageHandler = std::function<void(const QString&)>;

  CommentDialog(Backend& backend, QWidget* parent = nullptr);

  /// Replaces how an error is shown (default: a warning box). The page opens with the backend's
  /// desktop opener.
  void setMessageHandler(MessageHandler handler) { showMessage_ = std::move(handler); }

  void prepareToShow();
  void saveComment();
  void submitComment();

  /// The executable's path as the process list has it: bytes, which on Linux need not be UTF-8;
  /// the comment's value name is made from them.
  std::string exePath;
  std::int32_t listedRating = -1;
  QString exeName;
  std::int32_t rating = -1;
  QString comment;

  QGroupBox* commentGroup = nullptr;
  QLabel* commentLabel = nullptr;
  QPlainTextEdit* commentEdit = nullptr;
  QLabel* opinionLabel = nullptr;
  QComboBox* opinionBox = nullptr;
  QLabel* noteLabel = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* submitButton = nullptr;

 protected:
  /// An Alt chord that no mnemonic of the dialog took never types its letter into the comment.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  /// The memo's text with CR LF line ends, as it is stored and submitted.
  QString memoText() const;
  std::string valueName() const;

  Backend& backend_;
  MessageHandler showMessage_;
};

}  // namespace ui
