// SPDX-License-Identifier: MIT
#include "sampling/optional_columns.h"

#include <string>
#include <string_view>

#include "base/text_catalogue.h"
#include "base/text_ids.h"
#include "base/text_utils.h"
#include "sampling/columns.h"

namespace sampling {

// Chooses which costly status fields a pass reads for a row, and turns a reading into the row's
// user name and disk rates. Showing or hiding a column flips bits in one atomic mask, which
// `fieldsToRead` thins for each row so that rows take turns. `storeStatus` needs both the thinned
// and the full mask: a field wanted but not read is only waiting its turn and keeps its value,
// while one not wanted is cleared.
std::uint32_t OptionalReads::fieldOfColumn(int column) {
  switch (column) {
    case kColumnUser:
      return platform::kStatusUser;
    case kColumnDiskIo:
      return platform::kStatusIo;
    default:
      return 0;
  }
}

void OptionalReads::setColumnShown(int column, bool shown) {
  const std::uint32_t field = fieldOfColumn(column);
  // A column that needs no read has field 0, so both branches leave the mask as it was.
  if (shown) {
    fields_.fetch_or(field, std::memory_order_relaxed);
  } else {
    fields_.fetch_and(~field, std::memory_order_relaxed);
  }
}

void OptionalReads::wantAll() {
  fields_.store(platform::kStatusUser | platform::kStatusIo, std::memory_order_relaxed);
  spread_.store(false, std::memory_order_relaxed);
}

std::string stateCaption(platform::ProcessState state) {
  if (state == platform::ProcessState::Unknown) return {};
  // One catalogue entry names every state, "|" between them, in the order of the enumeration
  // after `Unknown`.
  const std::string names =
      base::replaceAll(base::lookupText(base::kTextProcessStateNames), "&&", "&");
  // `Unknown` has already returned, so the first state after it gets index 0. Index 2 in "A|B|C"
  // skips two bars and yields "C"; a list with too few names yields an empty caption.
  std::size_t index = static_cast<std::size_t>(state) - 1;
  std::size_t start = 0;
  while (index > 0) {
    start = names.find('|', start);
    if (start == std::string::npos) return {};
    ++start;
    --index;
  }
  // For the last name `find` gives `npos`, and the length is still large enough for `substr` to
  // run to the end.
  return names.substr(start, names.find('|', start) - start);
}

bool isInactiveState(platform::ProcessState state) {
  using State = platform::ProcessState;
  return state == State::Stopped || state == State::TracingStop || state == State::Zombie ||
         state == State::Dead;
}

namespace {

// `elapsedMs` must not be 0; `storeStatus` calls this only when the tick has advanced. 3000 bytes
// in 1500 ms give 2000 per second.
double ratePerSecond(std::uint64_t before, std::uint64_t now, std::uint64_t elapsedMs) {
  // Counters only grow; one that went back belongs to a reading that cannot be compared.
  if (now < before) return 0;
  return static_cast<double>(now - before) * 1000.0 / static_cast<double>(elapsedMs);
}

}  // namespace

std::uint32_t fieldsToRead(const ProcessRecord* row, std::uint32_t processId, std::uint32_t wanted,
                           std::uint64_t pass, bool spread) {
  std::uint32_t fields = wanted;
  if (row == nullptr || !spread) return fields;
  // Process 5 rereads its user at passes 11, 27 and so on, where the sum is a multiple of 16.
  // While the name is empty the field stays in, so it is asked for at every pass.
  if (!row->userName.empty() && (processId + pass) % kUserRereadPasses != 0) {
    fields &= ~std::uint32_t{platform::kStatusUser};
  }
  if (row->lastIo && (processId + pass) % kIoRereadPasses != 0) {
    fields &= ~std::uint32_t{platform::kStatusIo};
  }
  return fields;
}

void storeStatus(ProcessRecord& row, const platform::ProcessStatus& status, std::uint32_t read,
                 std::uint32_t wanted, std::uint64_t tickMs) {
  if ((read & platform::kStatusUser) != 0) {
    row.userName = !status.userName.empty() ? status.userName
                   : status.realUserId      ? std::to_string(*status.realUserId)
                                            : std::string();
  } else if ((wanted & platform::kStatusUser) == 0) {
    row.userName.clear();
  }
  // This must come before the rates are reset, or they would go blank at each pass between two
  // turns.
  if ((read & platform::kStatusIo) == 0 && (wanted & platform::kStatusIo) != 0) return;
  row.diskReadRate = -1;
  row.diskWriteRate = -1;
  if ((read & platform::kStatusIo) == 0 || !status.io) {
    row.lastIo.reset();
    return;
  }
  // A first reading, or one at the same tick, leaves both rates at -1, but its counters still
  // become the base for the next.
  if (row.lastIo && tickMs > row.lastIoTick) {
    const std::uint64_t elapsed = tickMs - row.lastIoTick;
    row.diskReadRate = ratePerSecond(row.lastIo->readBytes, status.io->readBytes, elapsed);
    row.diskWriteRate = ratePerSecond(row.lastIo->writtenBytes, status.io->writtenBytes, elapsed);
  }
  row.lastIo = status.io;
  row.lastIoTick = tickMs;
}

}  // namespace sampling
