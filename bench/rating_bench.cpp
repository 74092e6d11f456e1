// SPDX-License-Identifier: MIT
// Index build and rating lookup against a generated database of 100,000 lines, a third of them
// path-suffix entries, with paths that hit file-name entries, hit suffix entries and miss.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "knowledge/process_database.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"

namespace {

constexpr int kLines = 100000;

const platform::PathSyntax& syntax() {
  static const platform::PathSyntax syntax = platform::fake::FakeFolders::linuxSyntax();
  return syntax;
}

std::string program(int i) { return "prog" + std::to_string(i % 20000) + (i % 3 ? "" : ".bin"); }

const std::vector<std::string>& database() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
      const std::string value = std::to_string(i % 101);
      if (i % 3 == 0) {
        out.push_back("/opt/vendor" + std::to_string(i % 97) + "/bin/" + program(i) + "=" + value);
      } else {
        out.push_back(program(i) + "=" + value);
      }
    }
    return out;
  }();
  return lines;
}

enum class Query { FileNameHit, SuffixHit, Miss };

std::vector<std::string> makeQueries(Query kind) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, kLines - 1);
  std::vector<std::string> out;
  for (int i = 0; i < 1024; ++i) {
    const int line = pick(random);
    switch (kind) {
      case Query::FileNameHit:  // the file name of an entry, in a folder no suffix names
        out.push_back("/usr/local/bin/" + program(line));
        break;
      case Query::SuffixHit:  // the full suffix of a suffix entry
        out.push_back("/opt/vendor" + std::to_string((line - line % 3) % 97) + "/bin/" +
                      program(line - line % 3));
        break;
      case Query::Miss:  // no entry has this file name
        out.push_back("/usr/bin/unlisted-" + std::to_string(line));
        break;
    }
  }
  return out;
}

void BM_BuildIndex(benchmark::State& state) {
  const auto& lines = database();
  for (auto _ : state) {
    knowledge::ProcessDatabaseIndex index(lines, syntax());
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state, Query kind) {
  static const knowledge::ProcessDatabaseIndex index(database(), syntax());
  const std::vector<std::string> queries = makeQueries(kind);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.lookup(queries[i++ % queries.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Lookup, file_name_hit, Query::FileNameHit);
BENCHMARK_CAPTURE(BM_Lookup, suffix_hit, Query::SuffixHit);
BENCHMARK_CAPTURE(BM_Lookup, miss, Query::Miss);

// The whole rating with the opinion read from the (in-memory) settings store.
void BM_GetProcessRating(benchmark::State& state) {
  static const knowledge::ProcessDatabaseIndex index(database(), syntax());
  platform::fake::FakeRegistry registry;
  const std::vector<std::string> queries = makeQueries(Query::FileNameHit);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        knowledge::getProcessRating(index, registry, queries[i++ % queries.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetProcessRating);

// The walk from the last line that the index replaces, for scale.
void BM_LinearWalkMiss(benchmark::State& state) {
  const auto& lines = database();
  const std::vector<std::string> queries = makeQueries(Query::Miss);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& query = queries[i++ % queries.size()];
    std::int32_t result = -1;
    for (std::size_t n = lines.size(); n-- > 0;) {
      const std::string_view line = lines[n];
      const std::string_view name = line.substr(0, line.find('='));
      const bool suffix = name.find('/') != std::string_view::npos;
      const std::string_view file = std::string_view(query).substr(query.rfind('/') + 1);
      if (suffix ? std::string_view(query).ends_with(name) : file == name) {
        result = 0;
        break;
      }
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearWalkMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
