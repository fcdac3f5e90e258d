// The measurement behind the counted set's table: the classifier's two access patterns on the
// polarity snippets, run on std::unordered_map, a general flat map and CountedSet itself.
//   train: count every token of every training snippet into its label's table and the shared one;
//   score: for every test snippet, build its table and look each distinct token up in two labels.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <corvanel/CountedSet.h>

#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using corvanel::CountedSet;
using corvanel::TokenList;

// Both this hash and std::equal_to<> must be transparent for find to accept a string_view without
// building a std::string.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The benchmark templates need only add and count from a table, so each candidate wraps its map
// behind these two calls.
struct StdTable {
  std::unordered_map<std::string, std::int64_t, TransparentHash, std::equal_to<>> map;
  void add(std::string_view s) {
    auto it = map.find(s);
    // A key string is built only for a new token. It enters with 0 and the shared increment makes
    // it 1.
    if (it == map.end()) it = map.emplace(std::string(s), 0).first;
    ++it->second;
  }
  std::int64_t count(std::string_view s) const {
    const auto it = map.find(s);
    // An absent token counts as 0 and is not inserted, so lookups never grow the table.
    return it == map.end() ? 0 : it->second;
  }
};

struct FlatTable {
  // This build of the flat map has a string view type of its own, not std::string_view.
  static absl::string_view view(std::string_view s) { return {s.data(), s.size()}; }
  absl::flat_hash_map<std::string, std::int64_t> map;
  void add(std::string_view s) {
    auto it = map.find(view(s));
    // As in StdTable, the lookup goes by view and only a new token pays for a string.
    if (it == map.end()) it = map.emplace(std::string(s), 0).first;
    ++it->second;
  }
  std::int64_t count(std::string_view s) const {
    const auto it = map.find(view(s));
    return it == map.end() ? 0 : it->second;
  }
};

struct OurTable {
  CountedSet set;
  void add(std::string_view s) { set.add(s); }
  std::int64_t count(std::string_view s) const { return set.count(s); }
};

struct Snippets {
  // The int is 0 for the positive file and 1 for the negative one, and indexes the benchmarks'
  // labels arrays directly.
  std::vector<std::pair<int, TokenList>> train;
  std::vector<TokenList> test;
};

const Snippets& snippets() {
  // Loaded on the first call and kept. Both benchmarks make that call before their timed loop, so
  // reading the files is not timed.
  static const Snippets loaded = [] {
    Snippets s;
    const std::string folder = std::string(CORVANEL_DATA_DIR) + "/rt-polarity/";
    std::ifstream files[2] = {std::ifstream(folder + "rt-polarity.pos"),
                              std::ifstream(folder + "rt-polarity.neg")};
    std::string line;
    for (std::size_t i = 0;; ++i) {
      for (int label = 0; label < 2; ++label) {
        // Lines are taken in turn from the two files, and the first file to run out ends the
        // loading.
        if (!std::getline(files[label], line)) return s;
        TokenList tokens;
        for (std::size_t b = 0, e; b < line.size(); b = e + 1) {
          e = line.find(' ', b);
          if (e == std::string::npos) e = line.size();
          // Empty pieces are skipped, so "a  b" with two spaces gives just "a" and "b".
          if (e > b) tokens.emplace_back(line, b, e - b);
        }
        if (i % 10 == 0) {
          s.test.push_back(std::move(tokens));
        } else {
          s.train.emplace_back(label, std::move(tokens));
        }
      }
    }
  }();
  return loaded;
}

template <class Table>
void BM_Train(benchmark::State& state) {
  std::size_t tokens = 0;
  for (const auto& [label, list] : snippets().train) tokens += list.size();
  for (auto _ : state) {
    // Made anew in each iteration, so the time includes growing the tables from empty and freeing
    // them.
    Table labels[2];
    Table all;
    for (const auto& [label, list] : snippets().train) {
      for (const std::string& token : list) {
        labels[label].add(token);
        all.add(token);
      }
    }
    benchmark::DoNotOptimize(all.count("the"));
  }
  // The token total is the same in each iteration; the flag multiplies it by the iteration count
  // before dividing by the time.
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}

template <class Table>
void BM_Score(benchmark::State& state) {
  // Filled ahead of the timed loop, so only the scoring is measured.
  Table labels[2];
  for (const auto& [label, list] : snippets().train) {
    for (const std::string& token : list) labels[label].add(token);
  }
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const TokenList& list : snippets().test) {
      // One small table a snippet, so building and freeing it weigh on the result as well as the
      // lookups.
      Table scored;
      for (const std::string& token : list) scored.add(token);
      // This walks the list, not the table, so repeats are looked up again: "a b a" costs three
      // adds and six lookups.
      for (const std::string& token : list) sum += labels[0].count(token) + labels[1].count(token);
    }
    // Using the sum keeps the compiler from dropping the lookups as dead code.
    benchmark::DoNotOptimize(sum);
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(snippets().test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The Train/ and Score/ prefixes let a benchmark filter pick one access pattern across the three
// tables.
BENCHMARK(BM_Train<StdTable>)->Name("Train/std::unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Train<FlatTable>)->Name("Train/absl::flat_hash_map")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Train<OurTable>)->Name("Train/CountedSet")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Score<StdTable>)->Name("Score/std::unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Score<FlatTable>)->Name("Score/absl::flat_hash_map")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Score<OurTable>)->Name("Score/CountedSet")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
