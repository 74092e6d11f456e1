// SPDX-License-Identifier: MIT
#include "session/headless_session.h"

#include <exception>
#include <iostream>

#include "app/global_vars.h"
#include "knowledge/blocked_names.h"
#include "sampling/first_population.h"
#include "sampling/refresh_pass.h"
#include "sampling/snapshot.h"

namespace session {

// Runs the sampling without a window, on the caller's thread. The constructor ties the system's
// sources, the rows, the titles and the CPU sampler into one set of services; start() loads the
// knowledge and fills the rows, and refresh() runs a further pass over the same services.
// Redirection is switched with false here and with true in the destructor.
HeadlessSession::HeadlessSession(platform::ProcessSource& processes,
                                 platform::FileInfoSource& files, platform::SystemFacts& system,
                                 platform::SystemLoadSource& load, platform::Registry& registry)
    : processes_(processes),
      system_(system),
      registry_(registry),
      // Hand-overs come only from this thread, which runs them at once: nothing to wake.
      dispatcher_([] {}),
      sampler_(load),
      services_{processes,
                files,
                system,
                dispatcher_,
                rows_,
                titles_,
                sampler_,
                [this](const std::string& path) {
                  // Captures this, not the index, so ratings see the index that start() assigns
                  // later.
                  return knowledge::getProcessRating(databaseIndex_, registry_, path);
                },
                app::currentEnvironment().Syntax,
                app::currentEnvironment().Version.platform != platform::OsPlatform::Linux} {
  app::switchRedirection(system_, false);
}

HeadlessSession::~HeadlessSession() { app::switchRedirection(system_, true); }

void HeadlessSession::start(bool withBlockedNames) {
  sampling::enableDebugPrivilege(processes_);
  if (withBlockedNames) knowledge::loadBlockedNames(lists_, registry_);
  try {
    knowledge::loadProcessDatabase(lists_, system_, app::currentEnvironment().ToolDir);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
  // Built even when the load failed, from whatever the list then holds, and before the first
  // population, whose services carry the rating callback that reads it.
  databaseIndex_ = knowledge::ProcessDatabaseIndex(lists_.ProcessDatabase, services_.syntax);
  try {
    sampling::runFirstPopulation(services_, stop_);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
}

// Catches nothing, unlike start(), so an exception from the pass reaches the caller.
void HeadlessSession::refresh() { sampling::RefreshPass(services_).run(stop_); }

}  // namespace session
