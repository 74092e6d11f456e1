// SPDX-License-Identifier: MIT
#include "ui/run_dialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/text_ids.h"
#include "ui/command_line.h"
#include "ui/outside_text.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

const std::string kHistoryKey = std::string(base::kToolKey) + "\\RunMRU";
constexpr int kHistorySize = 26;

std::string historyValueName(int index) { return std::to_string(index + 1); }

/// The program that the first word of a command names: a path when the word holds a "/"
/// (relative to `baseDir`, "~" for the home folder), else a program of the search path.
/// Empty when the search path has none of that name.
QString resolveProgram(QString word, const QString& baseDir) {
  if (word == "~" || word.startsWith("~/")) word = QDir::homePath() + word.mid(1);
  if (!word.contains('/')) return QStandardPaths::findExecutable(word);
  return QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).absoluteFilePath(word);
}

// "https://...", "mailto:...": a scheme of two characters or more (not a drive letter) and no
// blank, as an address is typed.
bool isAddress(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:\\S+$"));
  return scheme.match(text).hasMatch();
}

QStringList splitCommand(const QString& commandText) {
  QStringList words;
  for (const std::string& word : splitCommandLine(commandText.toStdString())) {
    words << QString::fromStdString(word);
  }
  return words;
}

QString quoted(const QString& path) {
  return path.contains(' ') ? QStringLiteral("\"%1\"").arg(path) : path;
}

}  // namespace

RunDialog::RunDialog(platform::Registry& settings, platform::Desktop& desktop,
                     const RunDialogOptions& options, QWidget* owner)
    : QDialog(owner), settings_(settings), desktop_(desktop), options_(options) {
  setObjectName("runDialog");
  setWindowTitle(options_.title.isEmpty() ? tr("Run") : options_.title);

  auto* icon = new QLabel(this);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* description = new QLabel(
      options_.description.isEmpty()
          ? tr("Type the name of a program with its arguments, or of a folder, document or "
               "Internet address, and it will be started or opened for you.")
          : options_.description,
      this);
  description->setWordWrap(true);

  command_ = new QComboBox(this);
  command_->setObjectName("commandBox");
  command_->setEditable(true);
  command_->setInsertPolicy(QComboBox::NoInsert);
  command_->setMinimumWidth(320);
  command_->addItems(loadHistory(settings_));
  // The history is offered in a list below the box as the user types; what was typed stays as
  // it is unless an offer is chosen, so Enter runs the typed text, never an older command that
  // merely begins with it (an inline completion would fill the rest in, and a match without case
  // would replace the text by the history's spelling).
  if (QCompleter* completer = command_->completer()) {
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
  }
  if (options_.flags & kRunNoDefault) command_->setCurrentIndex(-1);
  command_->lineEdit()->selectAll();
  auto* open = new QLabel(tr("&Open:"), this);
  open->setBuddy(command_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  // Enter presses it; its letter "O" belongs to the Open label, as in the desktop's run dialogs.
  ok_->setText(tr("OK"));
  buttons->addButton(QDialogButtonBox::Cancel);
  QPushButton* browseButton = buttons->addButton(tr("&Browse..."), QDialogButtonBox::ActionRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &RunDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RunDialog::reject);
  connect(browseButton, &QPushButton::clicked, this, &RunDialog::browse);
  const auto updateOk = [this] { ok_->setEnabled(!command_->currentText().trimmed().isEmpty()); };
  connect(command_, &QComboBox::editTextChanged, this, updateOk);
  updateOk();

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0);
  layout->addWidget(description, 0, 1, 1, 2);
  layout->addWidget(open, 1, 0);
  layout->addWidget(command_, 1, 1, 1, 2);
  layout->addWidget(buttons, 2, 0, 1, 3);
  layout->setColumnStretch(1, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  command_->setFocus();
}

void RunDialog::setMessageHandler(std::function<void(const QString&)> handler) {
  messageHandler_ = std::move(handler);
}

void RunDialog::showMessage(const QString& text) {
  if (messageHandler_) {
    messageHandler_(text);
    return;
  }
  showMessageBox(this, QMessageBox::Warning, windowTitle(), text);
}

void RunDialog::accept() {
  const QString text = command_->currentText().trimmed();
  if (text.isEmpty() || !startCommand(text)) return;
  addToHistory(text);
  QDialog::accept();
}

QUrl RunDialog::documentOf(const QString& commandText) const {
  if (isAddress(commandText)) {
    const QUrl address(commandText, QUrl::StrictMode);
    if (address.isValid()) return address;
  }
  // The whole text as one path ("~/My Notes.txt"), else its one word in quotes.
  QStringList candidates{commandText};
  const QStringList words = splitCommand(commandText);
  if (words.size() == 1) candidates << words.first();
  for (const QString& candidate : candidates) {
    if (!candidate.contains('/') && candidate != QLatin1String("~")) continue;
    const QFileInfo file(resolveProgram(candidate, options_.workingDirectory));
    if (!file.exists()) continue;
    if (file.isDir() || !file.isExecutable()) return QUrl::fromLocalFile(file.absoluteFilePath());
  }
  return {};
}

bool RunDialog::startCommand(const QString& commandText) {
  if (const QUrl document = documentOf(commandText); document.isValid()) {
    const platform::DesktopResult opened =
        desktop_.open(document.toString(QUrl::FullyEncoded).toStdString());
    if (opened.ok) return true;
    const QString what =
        document.isLocalFile() ? document.toLocalFile() : document.toDisplayString();
    showMessage(opened.reason.empty()
                    ? tr("The desktop could not open '%1': no program to open it could be started.")
                          .arg(what)
                    : tr("The desktop could not open '%1': %2")
                          .arg(what, QString::fromStdString(opened.reason)));
    return false;
  }
  const QStringList words = splitCommand(commandText);
  if (words.isEmpty()) return false;
  const QString program = resolveProgram(words.first(), options_.workingDirectory);
  const QFileInfo file(program);
  if (program.isEmpty() || !file.exists()) {
    showMessage(tr("Cannot find '%1'. Make sure you typed the name correctly, and then try again.")
                    .arg(words.first()));
    return false;
  }
  if (!file.isFile() || !file.isExecutable()) {
    showMessage(tr("'%1' is not a program that can be started.").arg(program));
    return false;
  }
  std::vector<std::string> arguments;
  for (const QString& word : words.mid(1)) arguments.push_back(word.toStdString());
  const QString folder =
      options_.flags & kRunCalcDirectory ? file.absolutePath() : options_.workingDirectory;
  const platform::DesktopResult started =
      desktop_.startProgram(program.toStdString(), arguments, folder.toStdString());
  if (!started.ok) {
    showMessage(tr("Cannot start '%1': %2").arg(program, QString::fromStdString(started.reason)));
    return false;
  }
  return true;
}

QStringList RunDialog::loadHistory(platform::Registry& settings) {
  QStringList history;
  auto key = settings.openKey(platform::Hive::CurrentUser, kHistoryKey, false);
  if (!key) return history;
  for (int i = 0; i < kHistorySize; ++i) {
    const auto entry = key->readString(historyValueName(i));
    if (!entry) break;
    history.append(QString::fromStdString(*entry));
  }
  return history;
}

void RunDialog::addToHistory(const QString& commandText) {
  QStringList history = loadHistory(settings_);
  history.removeAll(commandText);
  history.prepend(commandText);
  while (history.size() > kHistorySize) history.removeLast();
  try {
    // The history is rewritten as a whole: one transaction, so that it is never left half old.
    settings_.transaction(platform::Hive::CurrentUser, [&] {
      auto key = settings_.openKey(platform::Hive::CurrentUser, kHistoryKey, true);
      if (!key) return;
      for (int i = 0; i < history.size(); ++i) {
        key->writeString(historyValueName(i), history[i].toStdString());
      }
    });
  } catch (const std::exception& error) {
    // The program has started; a history that could not be written costs only the entry, but
    // the user learns that it is not there.
    std::cerr << error.what() << '\n';
    showMessage(plainUiText(base::kTextRunHistoryNotSaved, error.what()));
  }
}

void RunDialog::browse() {
  const QStringList words = splitCommand(command_->currentText());
  QString folder = QDir::homePath();
  if (!words.isEmpty() && words.first().contains('/')) {
    folder = QFileInfo(resolveProgram(words.first(), options_.workingDirectory)).absolutePath();
  }
  const QString chosen =
      QFileDialog::getOpenFileName(this, tr("Browse"), folder, tr("Programs (*)"));
  if (chosen.isEmpty()) return;
  command_->setEditText(quoted(chosen));
  command_->setFocus();
}

void showRunDialog(QWidget* owner, platform::Registry& settings, platform::Desktop& desktop,
                   const RunDialogOptions& options) {
  RunDialog dialog(settings, desktop, options, owner);
  dialog.exec();
}

}  // namespace ui
