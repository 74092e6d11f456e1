// SPDX-License-Identifier: MIT
#include "ui/process_listing.h"
#include "base/text_ids.h"

#include <QCoreApplication>

#include <exception>
#include <iostream>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "ui/process_list_model.h"

namespace ui {

namespace {

// How long the listing waits at most for the integrity check to compare the running files with
// their packages (it reads each file once, at disk speed).
constexpr std::chrono::seconds kIntegrityBound{30};

}  // namespace

ProcessListing::ProcessListing(Backend& backend)
    : monitor_(backend), model_(std::make_unique<ProcessListModel>(monitor_.rows())) {
  // The figures follow the user's digit grouping, as in the window.
  model_->setThousandsSeparator(backend.clock.thousandsSeparator());
  // Every column is written, the optional ones too.
  monitor_.services().optionalReads->wantAll();
}

ProcessListing::~ProcessListing() {
  monitor_.rows().setObserver(nullptr);
  model_.reset();
}

void ProcessListing::sample(std::chrono::milliseconds interval,
                            std::chrono::milliseconds integrityBound) {
  headless::sampleFirstPass(monitor_, interval, integrityBound);
  model_->passEnded();
}

std::string ProcessListing::escaped(const QString& text) {
  QString line;
  line.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\\':
        line += QStringLiteral("\\\\");
        break;
      case u'\t':
        line += QStringLiteral("\\t");
        break;
      case u'\n':
        line += QStringLiteral("\\n");
        break;
      case u'\r':
        line += QStringLiteral("\\r");
        break;
      default:
        line += c;
    }
  }
  return line.toStdString();
}

void ProcessListing::write(std::ostream& out) const {
  const int columns = model_->columnCount();
  for (int column = 0; column < columns; ++column) {
    if (column > 0) out << '\t';
    out << escaped(model_->headerData(column, Qt::Horizontal).toString());
  }
  out << '\n';
  for (int row = 0; row < model_->rowCount(); ++row) {
    for (int column = 0; column < columns; ++column) {
      if (column > 0) out << '\t';
      out << escaped(model_->index(row, column).data().toString());
    }
    out << '\n';
  }
}

int runListing(int& argc, char** argv, Backend& backend, std::ostream& out) {
  QCoreApplication application(argc, argv);
  // The listing only reads the settings: run on a machine where the tool never ran, it leaves
  // no settings behind.
  try {
    base::installEnvironment(base::buildEnvironment(
        backend.folders, backend.fileSystem, backend.registry, base::SettingsAccess::ReadOnly));
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  int exitCode = 0;
  if (base::passesVersionCheck(base::currentEnvironment().version)) {
    {
      ProcessListing listing(backend);
      listing.sample(std::chrono::seconds(1), kIntegrityBound);
      listing.write(out);
    }
    out.flush();
    if (!out) {
      std::cerr << "The process list could not be written.\n";
      exitCode = 1;
    }
  } else {
    std::cerr << base::lookupText(base::kTextToolName)
              << " must be run under Windows 2000/XP/Vista or higher\n";
    exitCode = 1;
  }
  base::releaseEnvironment();
  return exitCode;
}

}  // namespace ui
