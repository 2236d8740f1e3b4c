/*
 * Exercises UuidObjectMap, a hash table keyed by typed UUIDs whose slots are split into groups
 * that carry overflow bits. KeySource makes reproducible keys from a seeded generator, and can
 * search for keys whose hash has a chosen home group, low byte or overflow bit. That search lets
 * tests build exact layouts: a two-group table with a full home group, erasures that leave holes,
 * and a table overflowed both ways. Other tests cover the growth schedule, tag remapping, a large
 * table, variant values and a random comparison against std::unordered_map.
 */
#include "utils/uuid_identifiable_object.h"
#include "utils/uuid_object_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace movena::utils {
namespace {

struct Thing : UuidIdentifiableObject<Thing> {};
using Key = Thing::Uuid;
using CountMap = UuidObjectMap<Key, std::int32_t>;

std::uint64_t mixed_hash(const Key &key) {
  return detail::uuid_hash_bits(key.quuid()).mixed;
}
std::uint8_t overflow_bit(const Key &key) {
  return detail::uuid_hash_bits(key.quuid()).overflow_bit;
}
// Takes the top bit of the mixed hash as the home group of a two-group table; the layout tests
// below build on that choice.
std::size_t home_group_of_two(const Key &key) {
  return mixed_hash(key) >> 63;
}

// Reproducible keys, and keys found by search for a wanted hash.
class KeySource {
public:
  // Two 64-bit draws fill the QUuid. The first gives data1, data2 and data3, and the second gives
  // the eight bytes, low byte first.
  Key next() {
    const std::uint64_t a = rng_(), b = rng_();
    return Key{QUuid(
        static_cast<uint>(a), static_cast<ushort>(a >> 32), static_cast<ushort>(a >> 48),
        static_cast<uchar>(b), static_cast<uchar>(b >> 8), static_cast<uchar>(b >> 16),
        static_cast<uchar>(b >> 24), static_cast<uchar>(b >> 32), static_cast<uchar>(b >> 40),
        static_cast<uchar>(b >> 48), static_cast<uchar>(b >> 56))};
  }
  // Draws keys until one satisfies wanted. It never returns if no random key can, so each
  // condition must be reachable.
  Key next_where(const std::function<bool(const Key &)> &wanted) {
    for (;;)
      if (Key key = next(); wanted(key))
        return key;
  }

private:
  // A fixed seed, so each test sees the same key sequence on every run.
  std::mt19937_64 rng_{20261216};
};

TEST(UuidObjectMap, EmptyMapFindsNothingAndOwnsNoStorage) {
  CountMap map;
  KeySource keys;
  EXPECT_EQ(map.find(keys.next()), nullptr);
  EXPECT_FALSE(map.erase(keys.next()));
  // An empty map already reports two groups and a zero max load, yet holds no storage.
  EXPECT_FALSE(map.owns_storage());
  EXPECT_EQ(map.group_count(), 2u);
  EXPECT_EQ(map.max_load(), 0u);
  EXPECT_EQ(map.size(), 0u);
}

TEST(UuidObjectMap, GrowsByTheTableOfSizes) {
  struct Row {
    std::size_t size_when_inserting, groups, capacity, max_load;
  };
  // Each row gives the size at which the next insert must grow the table, and the groups, capacity
  // and max load after it. For example, the 30th key, inserted at size 29, moves the table from 2
  // to 4 groups, capacity 59 and max load 51.
  const std::vector<Row> rows{
      {0, 2, 29, 29}, {29, 4, 59, 51}, {51, 8, 119, 104}, {104, 16, 239, 209}, {209, 32, 479, 419},
  };
  CountMap map;
  KeySource keys;
  std::vector<Key> inserted;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.size_when_inserting);
    while (map.size() < row.size_when_inserting) {
      inserted.push_back(keys.next());
      ASSERT_TRUE(map.insert(inserted.back(), 1).second);
    }
    EXPECT_LT(map.capacity(), row.capacity) << "grew before reaching the max load";
    inserted.push_back(keys.next());
    map.insert(inserted.back(), 1);
    EXPECT_EQ(map.group_count(), row.groups);
    EXPECT_EQ(map.capacity(), row.capacity);
    EXPECT_EQ(map.max_load(), row.max_load);
    // After each growth every key inserted so far must still be found, not just the newest.
    for (const Key &key : inserted)
      ASSERT_NE(map.find(key), nullptr);
  }
}

TEST(UuidObjectMap, ReservedTagsAreRemapped) {
  struct Row {
    std::uint64_t mixed;
    std::uint8_t tag;
  };
  // Each row pairs a mixed hash with its expected tag. Low bytes 0 and 1 become 8 and 9, and other
  // low bytes are kept. Only the low byte counts, so 0x…0100 maps like 0x00.
  for (const Row &row : std::vector<Row>{
           {0x00, 8},
           {0x01, 9},
           {0x02, 2},
           {0xff, 0xff},
           {0xabcd'0000'0000'0100, 8},
           {0x1234'0000'0000'0301, 9}}) {
    const auto bits = detail::hash_bits_of_mixed(row.mixed);
    EXPECT_EQ(bits.tag, row.tag) << row.mixed;
    // Remapping keeps the low three bits, which also pick the overflow bit: low byte 0x01 gives
    // bit value 2, and 0xff gives 128.
    EXPECT_EQ(bits.tag & 7, row.mixed & 7) << row.mixed;
    EXPECT_EQ(bits.overflow_bit, 1u << (row.mixed & 7)) << row.mixed;
  }

  // Keys with a reserved low byte, among keys that carry 8 and 9 as their own tags.
  KeySource keys;
  CountMap map;
  std::vector<Key> stored;
  // Keys with low bytes 8 and 9 carry the same tags as remapped 0 and 1 keys. The loop below
  // checks that each key is still found with its own value, 1 to 6 in insertion order.
  for (std::uint8_t low_byte : {0, 1, 8, 9, 0, 1}) {
    stored.push_back(keys.next_where(
        [&](const Key &key) { return static_cast<std::uint8_t>(mixed_hash(key)) == low_byte; }));
    map.insert(stored.back(), static_cast<std::int32_t>(stored.size()));
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto *entry = map.find(stored[i]);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->value, static_cast<std::int32_t>(i + 1));
  }
}

// 15 keys fill home group 0 of a two-group table; the 16th goes on to group 1.
class FullHomeGroup : public ::testing::Test {
public:
  // Order matters. same_bit_ and other_bit_ are chosen relative to overflowed_'s overflow bit. All
  // 15 home keys go in before overflowed_, so overflowed_ lands outside group 0.
  void SetUp() override {
    overflowed_ = keys_.next_where([](const Key &key) { return home_group_of_two(key) == 0; });
    const auto bit = overflow_bit(overflowed_);
    same_bit_ = keys_.next_where(
        [&](const Key &key) { return home_group_of_two(key) == 0 && overflow_bit(key) == bit; });
    other_bit_ = keys_.next_where(
        [&](const Key &key) { return home_group_of_two(key) == 0 && overflow_bit(key) != bit; });
    home_keys_ = {same_bit_, other_bit_};
    while (home_keys_.size() < 15)
      home_keys_.push_back(
          keys_.next_where([](const Key &key) { return home_group_of_two(key) == 0; }));
    for (const Key &key : home_keys_)
      map_.insert(key, 0);
    map_.insert(overflowed_, 16);
  }

  KeySource keys_;
  CountMap map_;
  std::vector<Key> home_keys_;
  Key same_bit_, other_bit_, overflowed_;
};

TEST_F(FullHomeGroup, SixteenthKeySetsTheOverflowBitOfItsHomeGroup) {
  ASSERT_EQ(map_.group_count(), 2u);
  for (const Key &key : home_keys_)
    EXPECT_EQ(map_.group_of(map_.find(key)), 0u);
  const auto *entry = map_.find(overflowed_);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, 16);
  EXPECT_EQ(map_.group_of(entry), 1u);
  // Group 0 holds exactly the overflowed key's bit, and group 1 has no overflow bits.
  EXPECT_EQ(map_.overflow_bits(0), overflow_bit(overflowed_));
  EXPECT_EQ(map_.overflow_bits(1), 0u);
}

struct EraseCase {
  const char *name;
  // Pointer to the fixture member naming which key the case erases.
  Key FullHomeGroup::*key;
  // How much the erase must lower max_load.
  std::size_t max_load_drop;
};

class EraseFromFullHomeGroup : public FullHomeGroup,
                               public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseFromFullHomeGroup, LowersTheMaxLoadOnlyWhenTheGroupOverflowedForTheKeysBit) {
  // Per the two cases below, erasing the key that shares overflowed_'s bit lowers the max load by
  // one, and erasing a key with another bit lowers it by none.
  const Key erased = this->*GetParam().key;
  const auto max_load = map_.max_load();
  ASSERT_TRUE(map_.erase(erased));
  EXPECT_EQ(map_.max_load(), max_load - GetParam().max_load_drop);
  EXPECT_EQ(map_.size(), 15u);
  EXPECT_EQ(map_.find(erased), nullptr);
  // The overflowed key is still found past the hole in its home group.
  ASSERT_NE(map_.find(overflowed_), nullptr);
  EXPECT_EQ(map_.find(overflowed_)->value, 16);
}

// Uses each case's name as the instance suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(
    OverflowBit, EraseFromFullHomeGroup,
    ::testing::Values(
        EraseCase{"SameBit", &FullHomeGroup::same_bit_, 1},
        EraseCase{"OtherBit", &FullHomeGroup::other_bit_, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FullHomeGroup, ErasingEverythingKeepsTheGroupsForReuse) {
  for (const Key &key : home_keys_)
    ASSERT_TRUE(map_.erase(key));
  ASSERT_TRUE(map_.erase(overflowed_));
  EXPECT_TRUE(map_.empty());
  // Storage stays owned after the last erase. The ten inserts below then fit without growing and
  // without changing the max load.
  EXPECT_TRUE(map_.owns_storage());
  EXPECT_EQ(map_.group_count(), 2u);
  const auto max_load = map_.max_load();
  for (int i = 0; i < 10; ++i)
    map_.insert(keys_.next(), i);
  EXPECT_EQ(map_.group_count(), 2u);
  EXPECT_EQ(map_.max_load(), max_load);
  EXPECT_EQ(map_.size(), 10u);
}

TEST(UuidObjectMap, LookupInAFullyOverflowedTableEnds) {
  KeySource keys;
  CountMap map;
  // Finds a key homed in the given group. Its overflow bit is value 1, i.e. bit zero, when
  // bit_zero is true, and any other bit otherwise.
  const auto with = [&](std::size_t home, bool bit_zero) {
    return keys.next_where([&](const Key &key) {
      return home_group_of_two(key) == home && (overflow_bit(key) == 1) == bit_zero;
    });
  };
  // Fill group 1, overflow it with bit 0 into group 0, fill group 0.
  std::vector<Key> group_one;
  for (int i = 0; i < 14; ++i)
    group_one.push_back(with(1, false));
  for (const Key &key : group_one)
    map.insert(key, 1);
  map.insert(with(1, true), 1);
  for (int i = 0; i < 14; ++i)
    map.insert(with(0, false), 0);
  // Make one hole in group 1 (its overflow byte lacks the erased key's bit), then
  // overflow group 0 with bit 0 into it.
  ASSERT_TRUE(map.erase(group_one.front()));
  // The max load stays 29 because the erased key's bit was not set in its group.
  ASSERT_EQ(map.max_load(), 29u);
  map.insert(with(0, true), 0);
  // The state is now 29 keys in two groups, each with its overflow byte equal to 1.
  ASSERT_EQ(map.size(), 29u);
  ASSERT_EQ(map.group_count(), 2u);
  ASSERT_EQ(map.overflow_bits(0), 1u);
  ASSERT_EQ(map.overflow_bits(1), 1u);

  // with draws fresh keys, so both lookups miss. They must still stop even though each group's
  // overflow bit sends the search on to the other.
  EXPECT_EQ(map.find(with(0, true)), nullptr);
  EXPECT_EQ(map.find(with(1, true)), nullptr);
}

// Tables of several megabytes take a different allocation path.
TEST(UuidObjectMap, LargeTableKeepsEveryEntry) {
  KeySource keys;
  CountMap map;
  std::vector<Key> stored;
  for (std::int32_t i = 0; i < 200'000; ++i) {
    stored.push_back(keys.next());
    map.insert(stored.back(), i);
  }
  // 4 << 20 bytes of entries confirms the table reached that size.
  ASSERT_GE(map.capacity() * sizeof(CountMap::Entry), std::size_t{4} << 20);
  ASSERT_EQ(map.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto *entry = map.find(stored[i]);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->value, static_cast<std::int32_t>(i));
  }
  // next continues the same sequence, so this key was never inserted.
  EXPECT_EQ(map.find(keys.next()), nullptr);
}

TEST(UuidObjectMap, HoldsVariantValues) {
  struct A {};
  struct B {};
  using Variant = std::variant<A *, B *>;
  UuidObjectMap<Key, Variant> map;
  KeySource keys;
  A a;
  B b;
  const Key ka = keys.next(), kb = keys.next();
  map.insert(ka, Variant{&a});
  map.insert(kb, Variant{&b});
  EXPECT_EQ(std::get<A *>(map.find(ka)->value), &a);
  EXPECT_EQ(std::get<B *>(map.find(kb)->value), &b);
}

TEST(UuidObjectMap, BehavesLikeStdUnorderedMap) {
  KeySource keys;
  CountMap map;
  // qHash with seed 0 hashes the QUuid for the reference map; a captureless lambda's type can
  // serve as the hasher because C++20 makes it default-constructible.
  std::unordered_map<QUuid, std::int32_t, decltype([](const QUuid &u) { return qHash(u, 0); })>
      reference;
  std::vector<Key> known; // every key ever inserted, present or erased
  std::mt19937 rng(7);

  const auto check_all = [&] {
    ASSERT_EQ(map.size(), reference.size());
    std::size_t visited = 0;
    map.for_each([&](const CountMap::Entry &entry) {
      ++visited;
      const auto it = reference.find(entry.key.quuid());
      ASSERT_NE(it, reference.end());
      EXPECT_EQ(entry.value, it->second);
    });
    EXPECT_EQ(visited, reference.size());
  };

  // Six rounds of 20000 random operations each. Out of ten choices, inserts take 6 in the first
  // three rounds and 2 afterwards; the rest up to 8 are erases, 8 is a find and 9 is
  // find_or_insert.
  for (int round = 0; round < 6; ++round) {
    // Grow in the first rounds, shrink in the later ones.
    const int insert_weight = round < 3 ? 6 : 2;
    for (int op = 0; op < 20000; ++op) {
      const int choice = static_cast<int>(rng() % 10);
      // A fresh key is drawn when none are known, or a quarter of the time. Otherwise a known key
      // is reused, present or erased, so duplicate inserts and erases of missing keys get
      // exercised.
      const Key key = (known.empty() || rng() % 4 == 0) ? keys.next() : known[rng() % known.size()];
      const auto value = static_cast<std::int32_t>(rng());
      if (choice < insert_weight) {
        // insert must match emplace: it leaves an existing value unchanged, and the returned entry
        // holds the stored value.
        const auto [entry, inserted] = map.insert(key, value);
        const auto [it, ref_inserted] = reference.emplace(key.quuid(), value);
        ASSERT_EQ(inserted, ref_inserted);
        ASSERT_EQ(entry->value, it->second);
        if (inserted)
          known.push_back(key);
      } else if (choice < 8) {
        ASSERT_EQ(map.erase(key), reference.erase(key.quuid()) == 1);
      } else if (choice == 8) {
        const auto *entry = map.find(key);
        const auto it = reference.find(key.quuid());
        ASSERT_EQ(entry != nullptr, it != reference.end());
        if (entry != nullptr) {
          ASSERT_EQ(entry->value, it->second);
        }
      } else {
        // Checked before the call because find_or_insert may add the key.
        if (!reference.contains(key.quuid()))
          known.push_back(key);
        // Increments through the returned reference, as operator[] does on the reference map.
        // Equal results require a missing key to start at zero in both.
        ASSERT_EQ(++map.find_or_insert(key), ++reference[key.quuid()]);
      }
    }
    SCOPED_TRACE(round);
    // After each round the whole table is walked with for_each, and each entry is matched against
    // the reference.
    check_all();
  }
}

} // namespace
} // namespace movena::utils
