// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace sampling {

/// A number of seconds as text, in one of four forms:
/// - long and clock: "YY.MM.DD hh:mm:ss" (years, months, weeks × 7 + days, hours, minutes,
///   seconds; centuries not shown);
/// - long, not clock: every unit from centuries down, worded ("1 Century, 0 Years, ...");
/// - not long, clock: "hh:mm:ss" of hours (days dropped), minutes, seconds;
/// - not long, not clock: worded from the largest non-zero unit down to minutes, then seconds.
/// `wholeSeconds` prints the seconds without decimals. Any thread; no state.
std::string durationText(std::int64_t seconds, bool wholeSeconds, bool longForm, bool clockForm);

/// The processor-time column's text of a number of whole seconds: "hh:mm:ss" where the hours
/// keep counting past a day ("25:01:01"), since a busy process gathers days of processor time.
std::string cpuTimeText(std::uint64_t seconds);

}  // namespace sampling
