// Lookup, insert and erase in UuidObjectMap against std::unordered_map and
// absl::flat_hash_map with the same keys, hash and values; ends with a table of
// time ratios to each.

#include "utils/uuid_identifiable_object.h"
#include "utils/uuid_object_map.h"

#include "support/benchmark_ratio_table.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace movena::utils {
namespace {

// Key is this type's Uuid; the type adds nothing else.
struct Kind : UuidIdentifiableObject<Kind> {};
// A, B and C are empty and serve only as the pointer types of Value, which every map stores
// default-made.
struct A {};
struct B {};
struct C {};
using Key = Kind::Uuid;
using Value = std::variant<A *, B *, C *>;

// All three maps hash with qHash of the QUuid at seed 0, so the runs differ only in the container.
struct QtUuidHash {
  std::size_t operator()(const QUuid &uuid) const noexcept { return qHash(uuid, 0); }
};

// Each adapter offers the same insert, contains and erase, so the templates below run unchanged on
// all three; name labels the registered runs.
struct FlatMap {
  static constexpr const char *name = "UuidObjectMap";
  UuidObjectMap<Key, Value> map;
  void insert(const Key &key) { map.insert(key, Value{}); }
  bool contains(const Key &key) const { return map.find(key) != nullptr; }
  void erase(const Key &key) { map.erase(key); }
};

struct StdMap {
  static constexpr const char *name = "std::unordered_map";
  std::unordered_map<QUuid, Value, QtUuidHash> map;
  // The standard containers key on the QUuid itself, taken through quuid().
  void insert(const Key &key) { map.emplace(key.quuid(), Value{}); }
  bool contains(const Key &key) const { return map.find(key.quuid()) != map.end(); }
  void erase(const Key &key) { map.erase(key.quuid()); }
};

struct AbslMap {
  static constexpr const char *name = "absl::flat_hash_map";
  absl::flat_hash_map<QUuid, Value, QtUuidHash> map;
  void insert(const Key &key) { map.emplace(key.quuid(), Value{}); }
  bool contains(const Key &key) const { return map.find(key.quuid()) != map.end(); }
  void erase(const Key &key) { map.erase(key.quuid()); }
};

// Makes count new random UUIDs; two calls give unrelated sets, which lookup_miss relies on.
std::vector<Key> random_keys(std::size_t count) {
  std::vector<Key> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    keys.emplace_back(QUuid::createUuid());
  return keys;
}

std::vector<Key> shuffled(std::vector<Key> keys) {
  // The fixed seed 42 gives the same permutation on every run, and probes do not follow insertion
  // order.
  std::shuffle(keys.begin(), keys.end(), std::mt19937{42});
  return keys;
}

template <typename Map>
void fill(Map &map, const std::vector<Key> &keys) {
  for (const Key &key : keys)
    map.insert(key);
}

template <typename Map>
void time_lookups(benchmark::State &state, const std::vector<Key> &probes, Map &map) {
  // Probes cycle through the list, so there can be more iterations than keys; each iteration
  // counts as one item.
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.contains(probes[i]));
    if (++i == probes.size())
      i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Map>
void lookup_hit(benchmark::State &state) {
  // The probes are the inserted keys in another order, so every lookup hits.
  const auto keys = random_keys(static_cast<std::size_t>(state.range(0)));
  Map map;
  fill(map, keys);
  time_lookups(state, shuffled(keys), map);
}

template <typename Map>
void lookup_miss(benchmark::State &state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Map map;
  fill(map, random_keys(count));
  // A second random set, which in practice shares no key with the first, so lookups miss.
  time_lookups(state, random_keys(count), map);
}

// One iteration inserts (or erases) every key; only that part is timed.
template <typename Map, typename Prepare, typename Work>
void time_whole_pass(benchmark::State &state, Prepare prepare, Work work) {
  // The map is rebuilt and prepared in every iteration outside the measured span. Only work's time
  // is reported, and it counts because these runs are registered with UseManualTime.
  for (auto _ : state) {
    Map map;
    prepare(map);
    const auto start = std::chrono::steady_clock::now();
    work(map);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Items are keys handled: with range 10'000 and 50 iterations, 500'000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Map>
void insert(benchmark::State &state) {
  const auto keys = random_keys(static_cast<std::size_t>(state.range(0)));
  // Nothing is prepared, so each pass inserts into an empty map.
  time_whole_pass<Map>(
      state, [](Map &) {}, [&](Map &map) { fill(map, keys); });
}

template <typename Map>
void erase(benchmark::State &state) {
  const auto keys = random_keys(static_cast<std::size_t>(state.range(0)));
  const auto order = shuffled(keys);
  // Keys are erased in shuffled order from a map filled in creation order, until the map is empty.
  time_whole_pass<Map>(
      state, [&](Map &map) { fill(map, keys); },
      [&](Map &map) {
        for (const Key &key : order)
          map.erase(key);
      });
}

using Benchmark = void (*)(benchmark::State &);
struct Operation {
  const char *name;
  Benchmark flat, standard, abseil;
  bool manual_time;
};

// Only insert and erase time themselves, because their iterations include setup that must stay
// untimed.
const Operation operations[] = {
    {"lookup_hit", lookup_hit<FlatMap>, lookup_hit<StdMap>, lookup_hit<AbslMap>, false},
    {"lookup_miss", lookup_miss<FlatMap>, lookup_miss<StdMap>, lookup_miss<AbslMap>, false},
    {"insert", insert<FlatMap>, insert<StdMap>, insert<AbslMap>, true},
    {"erase", erase<FlatMap>, erase<StdMap>, erase<AbslMap>, true},
};
// Four operations, three sizes and three maps give 36 registered runs.
const std::int64_t sizes[] = {100, 10'000, 1'000'000};

std::string run_name(const char *operation, const char *map) {
  return std::string(operation) + "/" + map;
}

void register_benchmarks() {
  for (const Operation &op : operations)
    for (std::int64_t size : sizes) {
      for (auto [map, fn] :
           {std::pair{FlatMap::name, op.flat},
            {StdMap::name, op.standard},
            {AbslMap::name, op.abseil}}) {
        auto *bm = benchmark::RegisterBenchmark(run_name(op.name, map).c_str(), fn);
        bm->Arg(size);
        if (op.manual_time)
          bm->UseManualTime()->Unit(benchmark::kMicrosecond);
      }
      // Names follow the "<name>/<arg>" form the runs are reported under, such as
      // "insert/UuidObjectMap/100", so the ratio rows match them.
      const auto suffix = "/" + std::to_string(size);
      const auto flat = run_name(op.name, FlatMap::name) + suffix;
      // Two rows per operation and size: UuidObjectMap against each of the other maps.
      test::add_ratio_rows(
          {{flat, run_name(op.name, StdMap::name) + suffix},
           {flat, run_name(op.name, AbslMap::name) + suffix}});
    }
}

} // namespace
} // namespace movena::utils

int main(int argc, char **argv) {
  movena::utils::register_benchmarks();
  // Runs the registered benchmarks and then prints the ratio table.
  movena::test::run_benchmarks_with_ratio_table(argc, argv);
  return 0;
}
