// SPDX-License-Identifier: MIT
#include "headless/listing_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/json_text.h"
#include "platform/process_source.h"
#include "sampling/columns.h"

namespace headless {

namespace {

// The keys in the raw formats' order; the window's columns keep their captions' meaning.
enum Field : std::size_t {
  // Each enumerator is the position of its key in listingKeys(), starting at 0. A key added or
  // moved here must be added or moved in that table too, or rawValue() would write one column's
  // value under another's name.
  kPid,
  kParentPid,
  kName,
  kExecutable,
  kCommandLine,
  kUser,
  kUid,
  kPriority,
  kNice,
  kThreads,
  kCpu,
  kCpuTime,
  kResidentBytes,
  kStarted,
  kState,
  kCompany,
  kRating,
  kUserOpinion,
  kDiskReadBytes,
  kDiskWriteBytes,
  kDiskReadRate,
  kDiskWriteRate,
  kIntegrity,
  kIntegrityPending,
  kPrivateBytes,
  // Has no raw form: the table marks it so, and rawValue() answers it with an unknown value.
  kDiskIo,
};

// 369 years with 89 leap days are 134,774 days, times 86,400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr double kFileTimeUnitsPerSecond = 10'000'000.0;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (Howard Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its end.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted by 399 to land in the 400-year
  // era below.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // The fraction yields the days before a month counted from March: April is month 1, and (153 +
  // 2) / 5 = 31.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146,097 days. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of
  // year 306 and day of era 135,080; 584,388 + 135,080 - 719,468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

ListingValue integer(std::int64_t value) {
  ListingValue v;
  v.kind = ListingValue::Kind::Integer;
  v.integer = value;
  return v;
}

ListingValue real(double value) {
  ListingValue v;
  // Infinity and NaN have no JSON number form, so they stay unknown.
  if (!std::isfinite(value)) return v;
  v.kind = ListingValue::Kind::Real;
  v.real = value;
  return v;
}

ListingValue boolean(bool value) {
  ListingValue v;
  v.kind = ListingValue::Kind::Boolean;
  v.boolean = value;
  return v;
}

// A text; an empty one is unknown.
ListingValue text(std::string value) {
  ListingValue v;
  // This is how the empty results of processStateKey() and isoTime() become null in JSON.
  if (value.empty()) return v;
  v.kind = ListingValue::Kind::Text;
  v.text = std::move(value);
  return v;
}

}  // namespace

const char* processStateKey(platform::ProcessState state) {
  using State = platform::ProcessState;
  switch (state) {
    case State::Running:
      return "running";
    case State::Sleeping:
      return "sleeping";
    case State::DiskSleep:
      return "disk_sleep";
    case State::Stopped:
      return "stopped";
    case State::TracingStop:
      return "tracing_stop";
    case State::Zombie:
      return "zombie";
    case State::Dead:
      return "dead";
    case State::Idle:
      return "idle";
    case State::Unknown:
      // Listed instead of a default label, so that a compiler can warn when a new state has no
      // key.
      break;
  }
  return "";
}

const std::vector<ListingKey>& listingKeys() {
  using namespace sampling;
  // Built on the first call and shared from then on; the indexes handed around by the other
  // functions stay valid because it never changes.
  static const std::vector<ListingKey> keys = {
      {"pid", kColumnPid, true},
      {"parent_pid", -1, true},
      {"name", kColumnName, true},
      {"executable", kColumnExecutable, true},
      {"command_line", kColumnCommandLine, true},
      {"user", kColumnUser, true},
      {"uid", -1, true},
      {"priority", kColumnPriority, true},
      {"nice", -1, true},
      {"threads", kColumnThreads, true},
      {"cpu", kColumnCpu, true},
      {"cpu_time", kColumnCpuTime, true},
      {"resident_bytes", kColumnMemUsage, true},
      {"started", kColumnStarted, true},
      {"state", kColumnState, true},
      {"company", kColumnCompany, true},
      {"rating", kColumnRating, true},
      {"user_opinion", -1, true},
      {"disk_read_bytes", -1, true},
      {"disk_write_bytes", -1, true},
      {"disk_read_rate", -1, true},
      {"disk_write_rate", -1, true},
      {"integrity", kColumnIntegrity, true},
      {"integrity_pending", -1, true},
      {"private_bytes", kColumnPrivateMemory, true},
      {"disk_io", kColumnDiskIo, false},
  };
  return keys;
}

std::vector<std::size_t> defaultColumns(ListingFormat format) {
  const auto& keys = listingKeys();
  std::vector<std::size_t> columns;
  if (format == ListingFormat::Text) {
    // The outer loop runs over the window's columns, which gives their order rather than the
    // table's. Keys with -1 never match, since the count starts at 0.
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      for (std::size_t key = 0; key < keys.size(); ++key) {
        if (keys[key].windowColumn == column) columns.push_back(key);
      }
    }
    return columns;
  }
  for (std::size_t key = 0; key < keys.size(); ++key) {
    if (keys[key].raw) columns.push_back(key);
  }
  return columns;
}

std::optional<std::vector<std::size_t>> parseColumnList(std::string_view list, ListingFormat format,
                                                        std::string& error) {
  const auto& keys = listingKeys();
  std::vector<std::size_t> columns;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    // Without a further comma the length is far too large and substr() cuts it to the rest. For
    // "pid,name" the first round takes 3 characters from 0, the second everything from 4.
    const std::string_view name = list.substr(start, comma - start);
    // Catches an empty list, two commas in a row and a trailing comma: after "pid," the start
    // equals the length, which substr() still accepts and answers with an empty name.
    if (name.empty()) {
      error = "the column list '" + std::string(list) + "' has an empty entry";
      return std::nullopt;
    }
    // The table's size is no valid index and so stands for "not found".
    std::size_t found = keys.size();
    for (std::size_t key = 0; key < keys.size(); ++key) {
      if (name == keys[key].name) found = key;
    }
    if (found == keys.size()) {
      error = "unknown column '" + std::string(name) + "'";
      return std::nullopt;
    }
    const bool has =
        format == ListingFormat::Text ? keys[found].windowColumn >= 0 : keys[found].raw;
    if (!has) {
      error = "column '" + std::string(name) + "' has no " +
              (format == ListingFormat::Text ? "text form; use --format=tsv or json"
                                             : "raw form; use --format=text");
      return std::nullopt;
    }
    // A key named twice is kept twice, so the output repeats the column.
    columns.push_back(found);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return columns;
}

std::uint32_t statusFieldsOf(const std::vector<std::size_t>& columns) {
  std::uint32_t fields = 0;
  for (const std::size_t key : columns) {
    // Name and id share one status field, so asking for both sets the same bit.
    if (key == kUser || key == kUid) fields |= platform::kStatusUser;
    if (key == kNice) fields |= platform::kStatusNice;
    if (key == kResidentBytes) fields |= platform::kStatusResident;
  }
  return fields;
}

bool needsCommandLine(const std::vector<std::size_t>& columns) {
  for (const std::size_t key : columns) {
    if (key == kCommandLine) return true;
  }
  return false;
}

// Callers need this answer before filling the facts: `userOpinion` starts as false, and rawValue()
// writes it as a plain false, not as unknown.
bool needsOpinion(const std::vector<std::size_t>& columns) {
  for (const std::size_t key : columns) {
    if (key == kUserOpinion) return true;
  }
  return false;
}

// Matches exact values, not ranges: 9 is "normal", as is 8. The result is never empty, so the raw
// priority is never unknown.
const char* priorityClassName(std::int32_t priorityBase) {
  switch (priorityBase) {
    case 4:
      return "idle";
    case 6:
      return "below_normal";
    case 10:
      return "above_normal";
    case 13:
      return "high";
    case 24:
      return "realtime";
    default:
      return "normal";
  }
}

std::string isoTime(platform::Clock& clock, std::uint64_t fileTime) {
  if (fileTime == 0) return {};
  const auto local = clock.toLocalTime(fileTime);
  if (!local) return {};
  // Whole seconds only; the fraction is dropped, as the local time below has none either.
  const std::int64_t utcSeconds =
      static_cast<std::int64_t>(fileTime / 10'000'000) - kSecondsFrom1601To1970;
  // Reads the local clock fields as if they were UTC, so that the difference from the true UTC
  // seconds is the offset in force at that moment, daylight saving included.
  const std::int64_t localSeconds = daysFromCivil(local->year, local->month, local->day) * 86400 +
                                    local->hour * 3600 + local->minute * 60 + local->second;
  // Offsets are whole minutes; a historical offset in seconds is rounded to its minute.
  const std::int64_t offsetMinutes =
      (localSeconds - utcSeconds + (localSeconds >= utcSeconds ? 30 : -30)) / 60;
  // The sign is written separately. Dividing -30 minutes by 60 would give 0 hours and lose it;
  // this way it reads "-00:30".
  const std::int64_t absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local->year,
                local->month, local->day, local->hour, local->minute, local->second,
                offsetMinutes < 0 ? '-' : '+', static_cast<int>(absolute / 60),
                static_cast<int>(absolute % 60));
  return buffer;
}

ListingValue rawValue(std::size_t key, const sampling::ProcessRecord& record,
                      const ListingFacts& facts, platform::Clock& clock) {
  switch (key) {
    case kPid:
      return integer(record.processId);
    case kParentPid:
      return integer(record.parentProcessId);
    case kName:
      return text(record.name);
    case kExecutable:
      return text(record.exePath);
    case kCommandLine:
      return text(facts.commandLine);
    case kUser:
      return text(facts.userName);
    case kUid:
      return facts.userId ? integer(*facts.userId) : ListingValue();
    case kPriority:
      return text(priorityClassName(record.priorityBase));
    case kNice:
      return facts.niceValue ? integer(*facts.niceValue) : ListingValue();
    case kThreads:
      return integer(record.threadCount);
    case kCpu:
      // The record counts in hundredths, so 25 is written as 0.25; the divisor is a double to keep
      // the fraction.
      return real(record.cpu / 100.0);
    case kCpuTime:
      // The flag tells a process that has used no time (0) from one whose time could not be read
      // (unknown). 25,000,000 units are 2.5 seconds.
      return record.cpuTimeKnown ? real(record.lastCpuTime / kFileTimeUnitsPerSecond)
                                 : ListingValue();
    case kResidentBytes:
      // Never unknown: without the exact figure the record's own is used.
      return integer(static_cast<std::int64_t>(facts.residentBytes.value_or(record.memUsage)));
    case kStarted:
      return text(isoTime(clock, record.creationTime));
    case kState:
      return text(processStateKey(record.state));
    case kCompany:
      return text(record.company);
    case kRating:
      // A negative rating means none; 0 is a rating and is written.
      return record.rating < 0 ? ListingValue() : integer(record.rating);
    case kUserOpinion:
      return boolean(facts.userOpinion);
    case kDiskReadBytes:
      return record.lastIo ? integer(static_cast<std::int64_t>(record.lastIo->readBytes))
                           : ListingValue();
    case kDiskWriteBytes:
      return record.lastIo ? integer(static_cast<std::int64_t>(record.lastIo->writtenBytes))
                           : ListingValue();
    case kDiskReadRate:
      // A negative rate means that none is known, while 0 is a process that moved no data.
      return record.diskReadRate < 0 ? ListingValue() : real(record.diskReadRate);
    case kDiskWriteRate:
      return record.diskWriteRate < 0 ? ListingValue() : real(record.diskWriteRate);
    case kIntegrity: {
      ListingValue v;
      // Set before any finding is added, so a row without findings is an empty list, "[]" in JSON,
      // and not null. Several bits may be set; the names follow the order of the table below.
      v.kind = ListingValue::Kind::List;
      const std::pair<std::uint32_t, const char*> names[] = {
          {sampling::kFindingDeleted, "deleted"},
          {sampling::kFindingUnusualPlace, "unusual_place"},
          {sampling::kFindingImpostor, "impostor"},
          {sampling::kFindingModified, "modified"}};
      for (const auto& [bit, name] : names) {
        if ((record.integrity & bit) != 0) v.list.emplace_back(name);
      }
      return v;
    }
    case kIntegrityPending:
      return boolean(record.integrityPending);
    case kPrivateBytes:
      return record.privateMemory ? integer(static_cast<std::int64_t>(*record.privateMemory))
                                  : ListingValue();
    default:
      return {};
  }
}

// Call it for an integer or a real only: any other kind is written as the value of `real`. The
// buffer holds the longest 64-bit integer and the longest shortest-form double, so the error code
// needs no check.
std::string numberText(const ListingValue& value) {
  char buffer[64];
  const auto result = value.kind == ListingValue::Kind::Integer
                          ? std::to_chars(buffer, buffer + sizeof buffer, value.integer)
                          : std::to_chars(buffer, buffer + sizeof buffer, value.real);
  return std::string(buffer, result.ptr);
}

std::string tsvEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // The backslash is escaped as well, so that a text holding a backslash and a "t" differs
      // from one holding a tab.
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string tsvCell(const ListingValue& value) {
  switch (value.kind) {
    case ListingValue::Kind::Null:
      // In TSV an unknown value and an empty list look the same; JSON keeps them apart.
      return {};
    case ListingValue::Kind::Integer:
    case ListingValue::Kind::Real:
      return numberText(value);
    case ListingValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case ListingValue::Kind::Text:
      return tsvEscaped(value.text);
    case ListingValue::Kind::List: {
      std::string joined;
      for (const std::string& item : value.list) {
        if (!joined.empty()) joined += ',';
        joined += tsvEscaped(item);
      }
      return joined;
    }
  }
  return {};
}

std::string jsonValue(const ListingValue& value) {
  switch (value.kind) {
    case ListingValue::Kind::Null:
      return "null";
    case ListingValue::Kind::Integer:
    case ListingValue::Kind::Real:
      return numberText(value);
    case ListingValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case ListingValue::Kind::Text:
      return base::jsonString(value.text);
    case ListingValue::Kind::List: {
      std::string array = "[";
      for (const std::string& item : value.list) {
        // The text starts as "[", so a length above 1 means that an item has been written and a
        // comma is due.
        if (array.size() > 1) array += ',';
        array += base::jsonString(item);
      }
      return array + "]";
    }
  }
  return "null";
}

}  // namespace headless
