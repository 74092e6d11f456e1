// SPDX-License-Identifier: MIT
#include "ui/process_listing.h"
#include "base/text_ids.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <mutex>

#include "base/environment.h"
#include "base/json_text.h"
#include "base/text_catalogue.h"
#include "knowledge/process_database.h"
#include "platform/registry.h"
#include "ui/process_list_model.h"

namespace ui {

namespace {

// How long the listing waits at most for the integrity check to compare the running files with
// their packages (it reads each file once, at disk speed).
constexpr std::chrono::seconds kIntegrityBound{30};

}  // namespace

// The model is built on the monitor's rows, so monitor_ must stay declared before model_: members
// are initialised in declaration order, and the other order would use the monitor before it
// exists.
ProcessListing::ProcessListing(Backend& backend)
    : backend_(backend),
      monitor_(backend),
      model_(std::make_unique<ProcessListModel>(monitor_.rows())) {
  // The figures follow the user's digit grouping, as in the window.
  model_->setThousandsSeparator(backend.clock.thousandsSeparator());
  // Every column is written, the optional ones too.
  monitor_.services().optionalReads->wantAll();
  monitor_.services().privateMemory->wantAll();
}

// The observer is cleared first, so that no notice from the rows reaches one during the teardown;
// the model then goes while the monitor whose rows it uses still exists.
ProcessListing::~ProcessListing() {
  monitor_.rows().setObserver(nullptr);
  model_.reset();
}

// Blocks the caller until the passes are over; the model hears of their end once, after the last
// one. Both write methods read what this leaves in the rows, so it comes first.
void ProcessListing::sample(std::chrono::milliseconds interval,
                            std::chrono::milliseconds integrityBound) {
  headless::sampleFirstPass(monitor_, interval, integrityBound);
  model_->passEnded();
}

// The backslash is doubled so that the escapes can be undone: a real tab becomes \t, while a
// backslash followed by the letter t becomes \\t. The walk is over UTF-16 units; both halves of a
// surrogate pair take the default case, so the conversion to UTF-8 at the end sees the pair whole.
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
    // The separator goes before each cell but the first, so an empty cell still keeps its place:
    // three columns give two tabs on every line.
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

namespace {

// One character of a pattern's set against `c` (case-folded); `at` is just after the "[".
// Returns the position after the "]", or -1 when the set has no "]" (the "[" is then itself).
qsizetype matchSet(const QString& pattern, qsizetype at, QChar c, bool& matched) {
  qsizetype i = at;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == u'!' || pattern[i] == u'^')) {
    negated = true;
    ++i;
  }
  bool found = false;
  // The first member is taken even when it is "]", so "[]a]" is the set of "]" and "a". The flag
  // is still set after a "!" or "^", which makes "[!]a]" its complement.
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != u']')) {
    first = false;
    QChar low = pattern[i];
    if (low == u'\\' && i + 1 < pattern.size()) low = pattern[++i];
    QChar high = low;
    // A "-" makes a range only with a member after it: in "[a-]" it stands for itself. For
    // "[a-c]", low is "a", high is "c", i moves on by 2 here and by 1 at the end of the round, and
    // so stands on the "]".
    if (i + 2 < pattern.size() && pattern[i + 1] == u'-' && pattern[i + 2] != u']') {
      high = pattern[i + 2];
      // An escaped upper bound is one character longer: the increment skips the backslash, and the
      // step of 2 below then lands on the bound itself.
      if (high == u'\\' && i + 3 < pattern.size()) high = pattern[++i + 2];
      i += 2;
    }
    const QChar lowFolded = low.toCaseFolded();
    const QChar highFolded = high.toCaseFolded();
    // `c` is already folded, so "A-Z" is compared as "a-z". The bounds as written count too: "A-_"
    // folds to 97 up to 95, which holds nothing, while its raw range 65 to 95 still takes "_". The
    // last test keeps the lower bound a member of such a reversed range.
    if ((c >= lowFolded && c <= highFolded) || (c >= low && c <= high) || c == lowFolded) {
      found = true;
    }
    ++i;
  }
  // The pattern ended before a closing "]"; `matched` is left untouched, and the caller must look
  // at the result first.
  if (i >= pattern.size()) return -1;
  // For "[!a]" against "b", found is false and negated is true, so the set matches.
  matched = found != negated;
  return i + 1;
}

}  // namespace

bool globMatches(const QString& pattern, const QString& name) {
  // The usual walk with one remembered "*": on a mismatch, the last "*" takes one more character.
  qsizetype p = 0;
  qsizetype n = 0;
  // -1 means that no "*" has been met yet, so a mismatch is final.
  qsizetype starPattern = -1;
  qsizetype starName = 0;
  while (n < name.size()) {
    const QChar c = name[n].toCaseFolded();
    bool step = false;
    qsizetype next = p + 1;
    if (p < pattern.size()) {
      const QChar token = pattern[p];
      if (token == u'*') {
        // The "*" first stands for no text: only p moves on. A later "*" replaces the remembered
        // one, because giving an earlier one more text could not open a match that the later one
        // cannot reach.
        starPattern = p++;
        starName = n;
        continue;
      }
      if (token == u'?') {
        step = true;
      } else if (token == u'[') {
        bool matched = false;
        const qsizetype after = matchSet(pattern, p + 1, c, matched);
        if (after < 0) {
          // Without its "]" the "[" is a plain character, and `next` keeps its default of one
          // position further.
          step = c == u'[';
        } else {
          step = matched;
          next = after;
        }
      } else {
        QChar literal = token;
        // A backslash at the very end of the pattern has nothing to escape and is compared as
        // itself.
        if (token == u'\\' && p + 1 < pattern.size()) {
          literal = pattern[p + 1];
          next = p + 2;
        }
        step = literal.toCaseFolded() == c;
      }
    }
    if (step) {
      p = next;
      ++n;
    } else if (starPattern >= 0) {
      // Example: "*ab" against "aab" matches the first "a", then fails on "b" against the second
      // "a". The walk returns to p = 1 with n = 1, matches "a" and "b", and ends with both texts
      // used up.
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up here, so whatever is left of the pattern after its trailing "*" has found
  // no text: "ab*" matches "ab", "ab?" does not.
  return p == pattern.size();
}

std::string listingProgramName(const sampling::ProcessRecord& record) {
  return record.programName.empty() ? record.exeName : record.programName;
}

// A row must pass both filters when both are given. The result holds row numbers, not records, in
// list order, so it is of use only until the list changes; an id that is listed twice still gives
// its row once.
std::vector<int> ProcessListing::chosenRows(const ListingOptions& options) {
  const QString pattern =
      options.namePattern ? QString::fromStdString(*options.namePattern) : QString();
  std::vector<int> rows;
  const auto lock = monitor_.rows().read();
  for (int row = 0; row < model_->rowCount(); ++row) {
    const sampling::ProcessRecord* record = model_->recordAt(row);
    if (record == nullptr) continue;
    if (!options.processIds.empty() &&
        std::find(options.processIds.begin(), options.processIds.end(), record->processId) ==
            options.processIds.end()) {
      continue;
    }
    // The test is on the option, not on the text: a given but empty pattern is a filter that
    // matches only an empty name.
    if (options.namePattern &&
        !globMatches(pattern, QString::fromStdString(listingProgramName(*record)))) {
      continue;
    }
    rows.push_back(row);
  }
  return rows;
}

// Each source is read only when a chosen column needs it, as these reads are made per row; facts
// that no column asked for keep their defaults.
headless::ListingFacts ProcessListing::factsOf(const sampling::ProcessRecord& record,
                                               const std::vector<std::size_t>& columns) {
  headless::ListingFacts facts;
  if (const std::uint32_t fields = headless::statusFieldsOf(columns); fields != 0) {
    const platform::ProcessStatus status = backend_.processes.status(record.processId, fields);
    facts.userId = status.realUserId;
    facts.userName = status.userName;
    facts.niceValue = status.niceValue;
    facts.residentBytes = status.residentBytes;
  }
  if (headless::needsCommandLine(columns)) {
    // The whole line, the program as it was started included; a title the process wrote over
    // its line is that line.
    facts.commandLine = backend_.processes.commandLine(record.processId);
  }
  const std::string& program = record.programPath.empty() ? record.exePath : record.programPath;
  if (headless::needsOpinion(columns) && !program.empty()) {
    // As the rating reads it (`knowledge::getProcessRating`), under the program's path (a
    // script's, not its interpreter's): "index|comment", an index that names an opinion.
    try {
      const auto key = backend_.registry.openKey(platform::Hive::CurrentUser,
                                                 knowledge::commentKeyPath(), false);
      const auto stored =
          key ? key->readString(knowledge::commentValueName(program)) : std::nullopt;
      // One value covers both cases, nothing stored and a text without a bar. It also guards the
      // dereference below, which is reached only when a bar was found. For "3|slow" the bar is at
      // 1 and "3" is parsed.
      const std::size_t bar = stored ? stored->find('|') : std::string::npos;
      facts.userOpinion = bar != std::string::npos &&
                          knowledge::opinionRating(
                              knowledge::parseInteger(std::string_view(*stored).substr(0, bar)))
                              .has_value();
    } catch (const std::exception&) {
      // The rating itself fell back to the database: no opinion counted.
      facts.userOpinion = false;
    }
  }
  return facts;
}

// The rows are chosen once, before any output. Column numbers index the keys without a bounds
// check here, so the caller must pass valid ones.
std::size_t ProcessListing::write(std::ostream& out, const ListingOptions& options) {
  const auto& keys = headless::listingKeys();
  const std::vector<std::size_t> columns =
      options.columns.empty() ? headless::defaultColumns(options.format) : options.columns;
  const std::vector<int> rows = chosenRows(options);
  switch (options.format) {
    case headless::ListingFormat::Text: {
      if (options.headers) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
          if (i > 0) out << '\t';
          // The windowColumn of a key leads from the listing's own column order to the model's.
          out << escaped(
              model_->headerData(keys[columns[i]].windowColumn, Qt::Horizontal).toString());
        }
        out << '\n';
      }
      for (const int row : rows) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
          if (i > 0) out << '\t';
          out << escaped(model_->index(row, keys[columns[i]].windowColumn).data().toString());
        }
        out << '\n';
        if (!out) break;  // nothing more to read for a reader that went away
      }
      break;
    }
    case headless::ListingFormat::Tsv:
    case headless::ListingFormat::Json: {
      const bool json = options.format == headless::ListingFormat::Json;
      if (!json && options.headers) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
          out << (i > 0 ? "\t" : "") << keys[columns[i]].name;
        }
        out << '\n';
      }
      if (json) out << '[';
      bool first = true;
      for (const int row : rows) {
        // A copy of the record: the facts are read without the row lock.
        sampling::ProcessRecord record;
        {
          const auto lock = monitor_.rows().read();
          const sampling::ProcessRecord* found = model_->recordAt(row);
          if (found == nullptr) continue;
          record = *found;
        }
        const headless::ListingFacts facts = factsOf(record, columns);
        if (json) out << (first ? "\n{" : ",\n{");
        // Cleared only when an object was really started: a row skipped above leaves no stray
        // comma, which a test on the row's position would.
        first = false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
          const headless::ListingValue value =
              headless::rawValue(columns[i], record, facts, backend_.clock);
          if (json) {
            // The key name goes between the quotes as it stands, so a name in the key table must
            // not need JSON escapes.
            out << (i > 0 ? "," : "") << '"' << keys[columns[i]].name
                << "\":" << headless::jsonValue(value);
          } else {
            out << (i > 0 ? "\t" : "") << headless::tsvCell(value);
          }
        }
        out << (json ? "}" : "\n");
        if (!out) break;
      }
      // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its
      // own.
      if (json) out << (first ? "]\n" : "\n]\n");
      break;
    }
  }
  // Counts the rows chosen, also when a failed stream ended the loop early, so 0 means that no row
  // was chosen.
  return rows.size();
}

int runListing(int& argc, char** argv, Backend& backend, std::ostream& out,
               const ListingOptions& options) {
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
  backend.files.setNameLanguage(base::catalogueLocale(base::currentEnvironment()));
  int exitCode = 0;
  bool readerWentAway = false;
  if (base::passesVersionCheck(base::currentEnvironment().version)) {
    {
      // The inner block ends the listing before the environment is released below, as it needs the
      // record for its whole life.
      ProcessListing listing(backend);
      listing.sample(std::chrono::seconds(1), kIntegrityBound);
      // Cleared after the sampling, so that an EPIPE left by earlier work is not taken for one of
      // the output.
      errno = 0;
      const std::size_t written = listing.write(out, options);
      // Buffered text may meet its write error only here, so the stream is judged after the flush.
      out.flush();
      // The write stops at its first failure, so errno is still that failure's.
      readerWentAway = !out && errno == EPIPE;
      if (written == 0 && options.filters()) exitCode = 1;
    }
    // The state of the output overrides the filter's result: a reader that left gives 0 even when
    // no row matched.
    if (readerWentAway) {
      exitCode = 0;
    } else if (!out) {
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

namespace {

// The same escapes as the listing's cells, on UTF-8 bytes.
std::string escapedBytes(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  // Going byte by byte cannot split a character: in UTF-8 the bytes of a multi-byte character are
  // all 0x80 or above, so none equals one of these four.
  for (const char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
  return line;
}

}  // namespace

// Only a reference to the stream is kept, so it must outlive the writer.
FoundFileWriter::FoundFileWriter(std::ostream& out, headless::ListingFormat format)
    : out_(out), format_(format) {}

void FoundFileWriter::begin() {
  if (format_ == headless::ListingFormat::Json) out_ << '[';
}

void FoundFileWriter::write(const std::vector<sampling::FoundFile>& batch) {
  for (const sampling::FoundFile& found : batch) {
    if (format_ == headless::ListingFormat::Json) {
      // The count runs on across batches, so the comma is also right between the last match of one
      // batch and the first of the next.
      out_ << (written_ == 0 ? "\n" : ",\n") << "{\"pid\":" << found.process.processId
           << ",\"program\":" << base::jsonString(found.programName)
           << ",\"kind\":" << base::jsonString(sampling::heldFileKindKey(found.kind))
           << ",\"path\":" << base::jsonString(found.path) << '}';
    } else {
      out_ << found.process.processId << '\t' << escapedBytes(found.programName) << '\t'
           << sampling::heldFileKindKey(found.kind) << '\t' << escapedBytes(found.path) << '\n';
    }
    ++written_;
  }
  // Flushed per batch, so that a reader sees matches while the search goes on.
  out_.flush();
}

void FoundFileWriter::end() {
  if (format_ == headless::ListingFormat::Json) out_ << (written_ == 0 ? "]\n" : "\n]\n");
  out_.flush();
}

int runFindOpen(Backend& backend, std::ostream& out, const std::string& fragment,
                headless::ListingFormat format) {
  FoundFileWriter writer(out, format);
  writer.begin();
  // Never set: this search is not cancelled and runs to its end.
  const std::atomic<bool> stop{false};
  errno = 0;
  const sampling::SearchSummary summary = sampling::searchHeldFiles(
      backend.processes, fragment, stop,
      [&](std::vector<sampling::FoundFile> batch) { writer.write(batch); });
  // Comes before every check below, so the JSON array is closed even when the search failed, and
  // the flush has brought out any write error.
  writer.end();
  if (!out) {
    if (errno == EPIPE) return 0;
    std::cerr << "The files found could not be written.\n";
    return 1;
  }
  if (summary.noSnapshot) {
    std::cerr << "The processes could not be listed.\n";
    return 1;
  }
  // Only a warning: the exit code still depends on the matches alone.
  if (summary.processesRefused > 0) {
    std::cerr << summary.processesRefused
              << " processes of other users could not be searched; run as root to search them "
                 "too.\n";
  }
  return summary.matches > 0 ? 0 : 1;
}

}  // namespace ui
