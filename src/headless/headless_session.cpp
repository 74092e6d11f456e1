// SPDX-License-Identifier: MIT
#include "headless/headless_session.h"

#include <exception>
#include <iostream>

#include "base/environment.h"
#include "knowledge/blocked_names.h"
#include "sampling/first_population.h"
#include "sampling/refresh_pass.h"
#include "sampling/snapshot.h"

namespace headless {

// Puts the sampling core together from platform sources passed in by reference and drives it on
// the caller's thread. The services bundle is declared after the rows, titles, dispatcher and
// sampler it ties together, so they exist when it is initialized. start() loads the lists, builds
// the rating index and fills the rows; refresh() then runs one pass over the same bundle.
HeadlessSession::HeadlessSession(platform::ProcessSource& processes,
                                 platform::FileInfoSource& files, platform::Clock& clock,
                                 platform::FileSystem& fileSystem, platform::SystemLoadSource& load,
                                 platform::Registry& registry)
    : processes_(processes),
      fileSystem_(fileSystem),
      registry_(registry),
      // Hand-overs come only from this thread, which runs them at once: nothing to wake.
      dispatcher_([] {}),
      sampler_(load),
      services_{processes,
                files,
                clock,
                dispatcher_,
                rows_,
                titles_,
                sampler_,
                [this](const std::string& path) {
                  // Reads the index through `this` at call time, so the one start() assigns later
                  // takes effect without rebuilding the services.
                  return knowledge::getProcessRating(databaseIndex_, registry_, path);
                },
                base::currentEnvironment().syntax,
                fileSystem.executableExtension()} {}

void HeadlessSession::start(bool withBlockedNames) {
  sampling::requestInspectionRights(processes_);
  if (withBlockedNames) knowledge::loadBlockedNames(lists_, registry_);
  try {
    knowledge::loadProcessDatabase(lists_, fileSystem_, base::currentEnvironment().toolDir,
                                   services_.syntax);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
  // Built even when the load above failed, from whatever the lists then hold, and before the
  // population, which needs it for ratings.
  databaseIndex_ = knowledge::ProcessDatabaseIndex(lists_.processDatabase, services_.syntax);
  try {
    sampling::runFirstPopulation(services_, stop_);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
}

void HeadlessSession::refresh() { sampling::RefreshPass(services_).run(stop_); }

}  // namespace headless
