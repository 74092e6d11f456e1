// SPDX-License-Identifier: MIT
#include "ui/comment_dialog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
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

#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "app/text_utils.h"
#include "knowledge/data_file.h"
#include "knowledge/process_database.h"
#include "ui/pictures.h"
#include "ui/process_commands.h"

namespace ui {

namespace {

struct OpinionChoice {
  const char* textId;
  int picture;  // index into the dialog's five badges
  const char* placeholder;
};

// In list order: the position is the stored opinion index.
constexpr std::array<OpinionChoice, 4> kChoices = {{
    {"14038", 2, "$3selected"},
    {"14036", 0, "$1selected"},
    {"14040", 4, "$5selected"},
    {"14043", 2, "$oselected"},
}};

constexpr std::array<int, 5> kBadges = {kBadgeSafe, kBadgeProbablySafe, kBadgeUnknown,
                                        kBadgePossiblyDangerous, kBadgeDangerous};

QString Text(const char* id) { return QString::fromStdString(app::LookupText(id)); }

QString Escaped(const QString& value) {
  QString out = value.toHtmlEscaped();  // & < > "
  out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
  return out;
}

}  // namespace

QString FillSubmissionPage(const QString& templateText, const SubmissionValues& values) {
  QString text = templateText;
  // The address goes in first, so that nothing a user or a file wrote can stand in for it.
  text.replace(QLatin1String("$iaddress"), Escaped(values.libraryAddress));
  text.replace(QLatin1String("$iprocess"), Escaped(values.process));
  text.replace(QLatin1String("$iproduct"), Escaped(values.product));
  text.replace(QLatin1String("$icompany"), Escaped(values.company));
  text.replace(QLatin1String("$idesc"), Escaped(values.description));
  if (values.opinion >= 0 && values.opinion < static_cast<int>(kChoices.size())) {
    for (int i = 0; i < static_cast<int>(kChoices.size()); ++i) {
      text.replace(QLatin1String(kChoices[static_cast<std::size_t>(i)].placeholder),
                   i == values.opinion ? QStringLiteral("selected=\"selected\"") : QString());
    }
  }
  text.replace(QLatin1String("$comments"), Escaped(values.comment));

  QString page;
  for (const std::string& line : app::SplitLines(text.toStdString())) {
    page += QString::fromStdString(line) + QStringLiteral("\r\n");
  }
  return page;
}

QString WritePrivateFile(const QString& path, const QByteArray& bytes) {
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

std::string SubmissionPageFolder(platform::SystemFacts& system) {
  const app::TGlobalVars& vars = app::GlobalVars();
  if (vars.Version.platform == platform::OsPlatform::Linux) {
    const std::string runtime = system.environmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && system.directoryExists(runtime)) {
      return app::WithTrailingDelimiter(runtime, vars.Syntax);
    }
  }
  return vars.TempDir;
}

Tfrmcomment::Tfrmcomment(Backend& backend, QWidget* parent)
    : QDialog(parent),
      backend_(backend),
      openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      showMessage_(
          [this](const QString& message) { QMessageBox::warning(this, windowTitle(), message); }) {
  setObjectName("frmcomment");
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(434, 292);

  GroupBox1 = new QGroupBox(this);
  Label1 = new QLabel(GroupBox1);
  Memo1 = new QPlainTextEdit(GroupBox1);
  Memo1->setMinimumSize(383, 105);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);
  Label2 = new QLabel(GroupBox1);
  ComboBoxEx1 = new QComboBox(GroupBox1);
  ComboBoxEx1->setEditable(false);
  ComboBoxEx1->setIconSize(QSize(16, 16));
  ComboBoxEx1->setMaxVisibleItems(8);
  Label3 = new QLabel(GroupBox1);
  QPalette grey = Label3->palette();
  grey.setColor(QPalette::WindowText, Qt::gray);
  Label3->setPalette(grey);

  auto* group = new QVBoxLayout(GroupBox1);
  group->addWidget(Label1);
  group->addWidget(Memo1, 1);
  group->addWidget(Label2);
  group->addWidget(ComboBoxEx1);
  group->addWidget(Label3);

  btnsubmit = new QPushButton(this);
  btnsubmit->setFixedWidth(129);
  btnok = new QPushButton(this);
  btnok->setDefault(true);
  btncancel = new QPushButton(this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnsubmit);
  buttons->addStretch(1);
  buttons->addWidget(btnok);
  buttons->addWidget(btncancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1, 1);
  layout->addLayout(buttons);

  setTabOrder(Memo1, ComboBoxEx1);
  setTabOrder(ComboBoxEx1, btncancel);
  setTabOrder(btncancel, btnok);
  setTabOrder(btnok, btnsubmit);

  // QDialog already rejects on Escape.
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnok, &QPushButton::clicked, this, &Tfrmcomment::btnokClick);
  connect(btnsubmit, &QPushButton::clicked, this, &Tfrmcomment::btnsubmitClick);
  FormCreate();
}

void Tfrmcomment::FormCreate() {
  setWindowTitle(Text("14044"));
  Label1->setText(Text("14045"));
  Label2->setText(Text("14046"));
  Label3->setText(Text("14047"));
  btncancel->setText(Text("10013"));
  btnok->setText(Text("10012"));
  btnsubmit->setText(Text("14048"));
}

std::string Tfrmcomment::valueName() const {
  return knowledge::CommentValueName(ExePath.toStdString());
}

QString Tfrmcomment::memoText() const {
  QString text = Memo1->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text;
}

void Tfrmcomment::FormShow() {
  ExeName =
      QString::fromStdString(app::FileNamePart(ExePath.toStdString(), app::GlobalVars().Syntax));
  GroupBox1->setTitle(ExeName);

  ComboBoxEx1->clear();
  for (const OpinionChoice& choice : kChoices) {
    QIcon picture;
    picture.addPixmap(BadgePicture(kBadges[static_cast<std::size_t>(choice.picture)], 16),
                      QIcon::Normal);
    picture.addPixmap(BadgePicture(kBadges[static_cast<std::size_t>(choice.picture)], 16),
                      QIcon::Selected);
    ComboBoxEx1->addItem(picture, Text(choice.textId));
  }

  std::int32_t opinion = 0;
  QString comment;
  if (auto key = backend_.registry.openKey(platform::Hive::CurrentUser, knowledge::CommentKeyPath(),
                                           true)) {
    const std::string name = valueName();
    const std::optional<std::string> stored = key->readString(name);
    if (!stored && key->valueExists(name)) {
      throw platform::RegistryError("comment value \"" + name + "\" is not a string value");
    }
    if (stored) {
      if (const std::size_t bar = stored->find('|'); bar != std::string::npos) {
        opinion = knowledge::ParseInteger(std::string_view(*stored).substr(0, bar));
        comment = QString::fromStdString(stored->substr(bar + 1));
      }
    }
  }
  ComboBoxEx1->setCurrentIndex(opinion >= 0 && opinion < ComboBoxEx1->count() ? opinion : -1);
  comment.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  comment.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Memo1->setPlainText(comment);
}

void Tfrmcomment::btnokClick() {
  const int opinion = ComboBoxEx1->currentIndex();
  const QString text = memoText();
  try {
    if (auto key = backend_.registry.openKey(platform::Hive::CurrentUser,
                                             knowledge::CommentKeyPath(), true)) {
      key->writeString(valueName(), std::to_string(opinion) + "|" + text.toStdString());
    }
  } catch (const std::exception& error) {
    // As with a key that cannot be opened: the row still gets the opinion for as long as it
    // lives.
    showMessage_(QString::fromStdString(error.what()));
  }
  Rating = knowledge::OpinionRating(opinion).value_or(-1);
  Comment = text;
  accept();
}

void Tfrmcomment::btnsubmitClick() {
  const app::TGlobalVars& vars = app::GlobalVars();
  const platform::TFileInfo info = backend_.files.readVersionInfo(ExePath.toStdString(), {});
  const std::string templatePath = vars.ToolDir + "data" + vars.Syntax.preferred + "procsubmit.dat";
  const QString pagePath =
      QString::fromStdString(SubmissionPageFolder(backend_.system) + "morvane_process.html");

  std::string payload;
  try {
    payload = knowledge::InflateDataFile(backend_.system, templatePath);
  } catch (const std::exception& error) {
    showMessage_(QString::fromStdString(error.what()));
    return;
  }
  SubmissionValues values;
  values.libraryAddress = ProcessLibraryAddress(backend_.registry);
  values.process = ExeName;
  values.product = QString::fromStdString(info.ProductName);
  values.company = QString::fromStdString(info.CompanyName);
  values.description = QString::fromStdString(info.FileDescription);
  values.opinion = ComboBoxEx1->currentIndex();
  values.comment = memoText();
  const QString page = FillSubmissionPage(QString::fromStdString(payload), values);
  if (const QString error = WritePrivateFile(pagePath, page.toUtf8()); !error.isEmpty()) {
    showMessage_(error);
    return;
  }
  openUrl_(QUrl::fromLocalFile(pagePath));
}

}  // namespace ui
