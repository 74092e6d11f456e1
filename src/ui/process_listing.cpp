// SPDX-License-Identifier: MIT
#include "ui/process_listing.h"
#include "app/text_ids.h"

#include <QCoreApplication>

#include <atomic>
#include <exception>
#include <iostream>
#include <thread>

#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "sampling/first_population.h"
#include "sampling/refresh_pass.h"
#include "sampling/snapshot.h"
#include "ui/process_list_model.h"

namespace ui {

ProcessListing::ProcessListing(Backend& backend, knowledge::SharedNameLists& lists)
    // Hand-overs come only from this thread, which runs them at once: nothing needs waking.
    : backend_(backend), lists_(lists), handOvers_([] {}), sampler_(backend.load) {
  sampling::enableDebugPrivilege(backend_.processes);
  const platform::PathSyntax syntax = app::currentEnvironment().Syntax;
  // The same steps as the window's creation that bear on the rows: the process database (a
  // failure leaves every row unrated, as in the window), then redirection off.
  try {
    knowledge::loadProcessDatabase(lists_, backend_.system, app::currentEnvironment().ToolDir);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
  databaseIndex_ = knowledge::ProcessDatabaseIndex(lists_.ProcessDatabase, syntax);
  app::switchRedirection(backend_.system, false);
  redirectionSwitchedOff_ = true;

  services_ = std::make_unique<sampling::SamplingServices>(sampling::SamplingServices{
      backend_.processes, backend_.files, backend_.system, handOvers_, rows_, titles_, sampler_,
      [this](const std::string& path) {
        return knowledge::getProcessRating(databaseIndex_, backend_.registry, path);
      },
      syntax, app::currentEnvironment().Version.platform != platform::OsPlatform::Linux});
  model_ = std::make_unique<ProcessListModel>(rows_);
}

ProcessListing::~ProcessListing() {
  rows_.setObserver(nullptr);
  model_.reset();
  if (redirectionSwitchedOff_) app::switchRedirection(backend_.system, true);
}

void ProcessListing::sample(std::chrono::milliseconds interval) {
  const std::atomic<bool> stop{false};
  try {
    sampling::runFirstPopulation(*services_, stop);
  } catch (const std::exception& error) {
    // As in the window: the population ends at the failing entry; the pass makes the rest.
    std::cerr << error.what() << '\n';
  }
  std::this_thread::sleep_for(interval);
  sampling::RefreshPass(*services_).run(stop);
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
  try {
    app::installEnvironment(app::buildEnvironment(backend.system, backend.registry));
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  int exitCode = 0;
  if (app::passesVersionCheck(app::currentEnvironment().Version)) {
    auto lists = std::make_unique<knowledge::SharedNameLists>();
    {
      ProcessListing listing(backend, *lists);
      listing.sample(std::chrono::seconds(1));
      listing.write(out);
    }
    out.flush();
    if (!out) {
      std::cerr << "The process list could not be written.\n";
      exitCode = 1;
    }
  } else {
    std::cerr << app::lookupText(app::kTextToolName)
              << " must be run under Windows 2000/XP/Vista or higher\n";
    exitCode = 1;
  }
  app::releaseEnvironment();
  return exitCode;
}

}  // namespace ui
