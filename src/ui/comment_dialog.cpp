// SPDX-License-Identifier: MIT
#include "ui/comment_dialog.h"
#include "base/text_ids.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "knowledge/data_file.h"
#include "knowledge/process_database.h"
#include "sampling/exe_info.h"
#include "ui/contrast.h"
#include "ui/menu_mnemonics.h"
#include "ui/outside_text.h"
#include "ui/pictures.h"
#include "ui/platform_texts.h"
#include "ui/process_commands.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

struct OpinionChoice {
  const char* textId;
  int picture;  // index into the dialog's five badges
  const char* placeholder;
};

// In list order: the position is the stored opinion index.
constexpr std::array<OpinionChoice, 4> kChoices = {{
    {base::kTextNeutral, 2, "$3selected"},
    {base::kTextSafe, 0, "$1selected"},
    {base::kTextDangerous, 4, "$5selected"},
    {base::kTextNotRated, 2, "$oselected"},
}};

constexpr std::array<int, 5> kBadges = {kBadgeSafe, kBadgeProbablySafe, kBadgeUnknown,
                                        kBadgePossiblyDangerous, kBadgeDangerous};

QString escaped(const QString& value) {
  QString out = value.toHtmlEscaped();  // & < > "
  out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
  return out;
}

}  // namespace

QString fillSubmissionPage(const QString& templateText, const SubmissionValues& values) {
  QString text = templateText;
  // The address goes in first, so that nothing a user or a file wrote can stand in for it.
  text.replace(QLatin1String("$iaddress"), escaped(values.libraryAddress));
  text.replace(QLatin1String("$iprocess"), escaped(values.process));
  text.replace(QLatin1String("$iproduct"), escaped(values.product));
  text.replace(QLatin1String("$icompany"), escaped(values.company));
  text.replace(QLatin1String("$idesc"), escaped(values.description));
  if (values.opinion >= 0 && values.opinion < static_cast<int>(kChoices.size())) {
    for (int i = 0; i < static_cast<int>(kChoices.size()); ++i) {
      text.replace(QLatin1String(kChoices[static_cast<std::size_t>(i)].placeholder),
                   i == values.opinion ? QStringLiteral("selected=\"selected\"") : QString());
    }
  }
  text.replace(QLatin1String("$comments"), escaped(values.comment));

  QString page;
  for (const std::string& line : base::splitLines(text.toStdString())) {
    page += QString::fromStdString(line) + QStringLiteral("\r\n");
  }
  return page;
}

QString writePrivateFile(const QString& path, const QByteArray& bytes) {
  // Not QSaveFile: it resolves a link at the target and replaces the link's target instead.
  QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
  if (!file.open()) return path + QStringLiteral(": ") + file.errorString();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    return path + QStringLiteral(": ") + file.errorString();
  }
  std::error_code error;
  std::filesystem::rename(file.fileName().toStdString(), path.toStdString(), error);
  if (error) return path + QStringLiteral(": ") + QString::fromStdString(error.message());
  file.setAutoRemove(false);
  return {};
}

std::string submissionPageFolder(platform::Folders& folders, platform::FileSystem& files) {
  const base::Environment& vars = base::currentEnvironment();
  const std::string own = folders.knownFolder(platform::KnownFolder::PrivateRuntime);
  if (!own.empty() && files.directoryExists(own))
    return base::withTrailingDelimiter(own, vars.syntax);
  return vars.tempDir;
}

int opinionForRating(std::int32_t rating) {
  if (rating < 0) return 3;
  if (rating < 40) return 1;
  if (rating < 60) return 0;
  return 2;
}

CommentDialog::CommentDialog(Backend& backend, QWidget* parent)
    : QDialog(parent), backend_(backend), showMessage_([this](const QString& message) {
        showMessageBox(this, QMessageBox::Warning, windowTitle(), message);
      }) {
  setObjectName("commentDialog");
  resize(434, 292);

  commentGroup = new QGroupBox(this);
  commentLabel = new QLabel(commentGroup);
  commentEdit = new QPlainTextEdit(commentGroup);
  commentEdit->setMinimumSize(383, 105);
  commentEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  commentEdit->setTabChangesFocus(true);
  opinionLabel = new QLabel(commentGroup);
  opinionBox = new QComboBox(commentGroup);
  opinionBox->setEditable(false);
  opinionBox->setIconSize(QSize(16, 16));
  opinionBox->setMaxVisibleItems(8);
  noteLabel = new QLabel(commentGroup);
  // A grey note, as far as grey still reads on the dialog's colour (light or dark).
  QPalette grey = noteLabel->palette();
  grey.setColor(QPalette::WindowText,
                withContrast(QColor(Qt::gray), grey.color(QPalette::Window), kTextContrast));
  noteLabel->setPalette(grey);

  auto* group = new QVBoxLayout(commentGroup);
  group->addWidget(commentLabel);
  group->addWidget(commentEdit, 1);
  group->addWidget(opinionLabel);
  group->addWidget(opinionBox);
  group->addWidget(noteLabel);

  submitButton = new QPushButton(this);
  submitButton->setMinimumWidth(129);
  okButton = new QPushButton(this);
  okButton->setDefault(true);
  cancelButton = new QPushButton(this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(submitButton);
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(commentGroup, 1);
  layout->addLayout(buttons);

  // Alt with a letter moves to a labelled field or presses a button; a letter that is no
  // mnemonic here must not land in the comment as text.
  commentEdit->installEventFilter(this);
  setTabOrder(commentEdit, opinionBox);
  setTabOrder(opinionBox, cancelButton);
  setTabOrder(cancelButton, okButton);
  setTabOrder(okButton, submitButton);

  // QDialog already rejects on Escape.
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(okButton, &QPushButton::clicked, this, &CommentDialog::saveComment);
  connect(submitButton, &QPushButton::clicked, this, &CommentDialog::submitComment);
  createControls();
}

void CommentDialog::createControls() {
  setWindowTitle(uiText(base::kTextCommentTitle));
  noteLabel->setText(uiText(base::kTextOpinionChangesRating));
  QSet<QChar> taken;
  okButton->setText(withMnemonic(uiText(base::kTextOk), u'o', taken));
  cancelButton->setText(withMnemonic(uiText(base::kTextCancel), u'c', taken));
  submitButton->setText(withMnemonic(uiText(base::kTextSubmitComment), u's', taken));
  // The labels lead to their fields with Alt and the label's letter.
  commentLabel->setText(withMnemonic(uiText(base::kTextYourComment), u'y', taken));
  commentLabel->setBuddy(commentEdit);
  opinionLabel->setText(withMnemonic(uiText(base::kTextYourOpinion), u'p', taken));
  opinionLabel->setBuddy(opinionBox);
}

bool CommentDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == commentEdit && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shortcuts and mnemonics were offered the chord before it arrives here as a key press. AltGr
    // is a modifier of its own and still types its characters.
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    if ((held & Qt::AltModifier) && !(held & Qt::ControlModifier) && !key->text().isEmpty()) {
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

std::string CommentDialog::valueName() const { return knowledge::commentValueName(exePath); }

QString CommentDialog::memoText() const {
  QString text = commentEdit->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text;
}

void CommentDialog::prepareToShow() {
  exeName = QString::fromStdString(base::fileNamePart(exePath, base::currentEnvironment().syntax));
  // A group box takes "&" for a mnemonic: doubled, each one is drawn as it is.
  commentGroup->setTitle(visibleText(exeName).replace(QLatin1Char('&'), QStringLiteral("&&")));

  opinionBox->clear();
  for (const OpinionChoice& choice : kChoices) {
    QIcon picture;
    picture.addPixmap(badgePicture(kBadges[static_cast<std::size_t>(choice.picture)], 16),
                      QIcon::Normal);
    picture.addPixmap(badgePicture(kBadges[static_cast<std::size_t>(choice.picture)], 16),
                      QIcon::Selected);
    opinionBox->addItem(picture, uiText(choice.textId));
  }

  std::int32_t opinion = opinionForRating(listedRating);
  QString storedComment;
  if (auto key = backend_.registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(),
                                           true)) {
    const std::string name = valueName();
    const std::optional<std::string> stored = key->readString(name);
    if (!stored && key->valueExists(name)) {
      throw platform::RegistryError("comment value \"" + name + "\" is not a string value");
    }
    if (stored) {
      if (const std::size_t bar = stored->find('|'); bar != std::string::npos) {
        opinion = knowledge::parseInteger(std::string_view(*stored).substr(0, bar));
        storedComment = QString::fromStdString(stored->substr(bar + 1));
      }
    }
  }
  opinionBox->setCurrentIndex(opinion >= 0 && opinion < opinionBox->count() ? opinion : -1);
  storedComment.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  storedComment.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  commentEdit->setPlainText(storedComment);
}

void CommentDialog::saveComment() {
  const int opinion = opinionBox->currentIndex();
  const QString text = memoText();
  try {
    if (auto key = backend_.registry.openKey(platform::Hive::CurrentUser,
                                             knowledge::commentKeyPath(), true)) {
      key->writeString(valueName(), std::to_string(opinion) + "|" + text.toStdString());
    }
  } catch (const std::exception& error) {
    // As with a key that cannot be opened: the row still gets the opinion for as long as it
    // lives, and the user learns that it is not stored.
    showMessage_(plainUiText(base::kTextCommentNotSaved, error.what()));
  }
  rating = knowledge::opinionRating(opinion).value_or(-1);
  comment = text;
  accept();
}

void CommentDialog::submitComment() {
  const base::Environment& vars = base::currentEnvironment();
  const platform::FileVersionInfo info = backend_.files.readVersionInfo(exePath, {});
  const std::string templatePath = vars.toolDir + "data" + vars.syntax.preferred + "procsubmit.dat";
  const QString pagePath = QString::fromStdString(
      submissionPageFolder(backend_.folders, backend_.fileSystem) + "morvane_process.html");

  std::string payload;
  try {
    payload = knowledge::inflateDataFile(backend_.fileSystem, templatePath);
  } catch (const std::exception& error) {
    showMessage_(QString::fromStdString(error.what()));
    return;
  }
  SubmissionValues values;
  values.libraryAddress = processLibraryAddress(backend_.registry);
  values.process = exeName;
  values.product = QString::fromStdString(info.productName);
  values.company = QString::fromStdString(info.companyName);
  values.description = QString::fromStdString(sampling::descriptionText(info));
  values.opinion = opinionBox->currentIndex();
  values.comment = memoText();
  const QString page = fillSubmissionPage(QString::fromStdString(payload), values);
  if (const QString error = writePrivateFile(pagePath, page.toUtf8()); !error.isEmpty()) {
    showMessage_(error);
    return;
  }
  const QUrl address = QUrl::fromLocalFile(pagePath);
  const platform::DesktopResult opened =
      backend_.desktop.open(address.toString(QUrl::FullyEncoded).toStdString());
  if (!opened.ok) showMessage_(openFailureText(address.toDisplayString(), opened.reason));
}

}  // namespace ui
