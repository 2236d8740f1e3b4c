#pragma once

// Open-addressing hash table keyed by UUID identities.
//
// Slots are grouped 15 to a 16-byte group of one-byte tags; byte 15 of a group
// is its overflow byte. A lookup compares the tags of a whole group with one
// SSE2 compare and stops at the first group whose overflow byte lacks the key's
// bit, so erasing needs no tombstones.

#include <emmintrin.h>
#include <sys/mman.h>

#include <QUuid>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace movena::utils {

namespace detail {

/// Tags 0 (empty) and 1 (sentinel) never describe a stored key.
inline constexpr std::uint8_t empty_tag = 0;
inline constexpr std::uint8_t sentinel_tag = 1;
inline constexpr std::size_t slots_per_group = 15;
inline constexpr std::size_t overflow_byte = 15;

struct alignas(16) UuidMapGroup {
  std::uint8_t bytes[16];
};

/// The two groups every empty map points at; only the sentinel tags are set.
inline constexpr UuidMapGroup empty_uuid_map_groups[2] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, sentinel_tag, 0}},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, sentinel_tag, 0}},
};

struct UuidHashBits {
  std::uint64_t mixed;
  std::uint8_t tag;
  std::uint8_t overflow_bit;
};

__extension__ using UInt128 = unsigned __int128;

/// Folds the 128-bit product with the golden-ratio constant into 64 bits.
constexpr std::uint64_t mix_uuid_hash(std::uint64_t h) {
  const UInt128 product = static_cast<UInt128>(h) * 0x9e3779b97f4a7c15ULL;
  return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
}

constexpr UuidHashBits hash_bits_of_mixed(std::uint64_t mixed) {
  auto tag = static_cast<std::uint8_t>(mixed);
  if (tag == empty_tag || tag == sentinel_tag)
    tag += 8; // keeps (tag & 7) == (mixed & 7)
  return {mixed, tag, static_cast<std::uint8_t>(1u << (mixed & 7))};
}

inline UuidHashBits uuid_hash_bits(const QUuid &uuid) {
  return hash_bits_of_mixed(mix_uuid_hash(qHash(uuid, 0)));
}

/// Bit j set when tag j (of the 15 slot tags) equals `tag`.
inline std::uint32_t match_group_tags(const UuidMapGroup &group, std::uint8_t tag) {
  const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i *>(group.bytes));
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(tag));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))) & 0x7fffu;
}

/// Asks for huge pages behind a large table, where the system allows it: most
/// of the page faults of filling the table go away. Small tables are left alone.
inline void advise_huge_pages(void *storage, std::size_t bytes) noexcept {
  constexpr std::uintptr_t page_bytes = 4096;
  constexpr std::size_t minimum_bytes = std::size_t{4} << 20;
  if (bytes < minimum_bytes)
    return;
  const auto start = reinterpret_cast<std::uintptr_t>(storage);
  const auto begin = (start + page_bytes - 1) & ~(page_bytes - 1);
  const auto end = (start + bytes) & ~(page_bytes - 1);
  ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace detail

/// Hash map from a UUID identity to a small trivially copyable value.
///
/// `Key` provides `quuid()` and `==`. Keys and values live inline in the slots
/// and are never destroyed, so both must be trivially copyable and trivially
/// destructible. Entry pointers stay valid until the next insertion that grows
/// the table.
template <typename Key, typename Value>
class UuidObjectMap {
  static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_destructible_v<Key>);
  static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_destructible_v<Value>);

public:
  struct Entry {
    Key key;
    Value value;
  };

  UuidObjectMap() noexcept = default;
  ~UuidObjectMap() { free_storage(); }

  UuidObjectMap(const UuidObjectMap &) = delete;
  UuidObjectMap &operator=(const UuidObjectMap &) = delete;

  Entry *find(const Key &key) { return find_hashed(key, hash_of(key)); }
  const Entry *find(const Key &key) const { return find_hashed(key, hash_of(key)); }

  /// Inserts when absent; an existing entry is left unchanged. Returns the
  /// entry and whether it was inserted.
  std::pair<Entry *, bool> insert(const Key &key, const Value &value) {
    const auto hash = hash_of(key);
    if (Entry *found = find_hashed(key, hash))
      return {found, false};
    return {insert_absent(key, value, hash), true};
  }

  /// The value of `key`, inserted value-initialised (0 for counts) when absent.
  Value &find_or_insert(const Key &key) {
    const auto hash = hash_of(key);
    if (Entry *found = find_hashed(key, hash))
      return found->value;
    return insert_absent(key, Value{}, hash)->value;
  }

  /// Erases an entry returned by find() or insert().
  void erase(Entry *entry) noexcept {
    const auto index = static_cast<std::size_t>(entry - slots_);
    auto &group = groups_[index / detail::slots_per_group];
    auto &tag = group.bytes[index % detail::slots_per_group];
    if ((group.bytes[detail::overflow_byte] & (1u << (tag & 7))) != 0)
      --max_load_;
    tag = detail::empty_tag;
    --size_;
  }

  bool erase(const Key &key) noexcept {
    Entry *entry = find(key);
    if (entry == nullptr)
      return false;
    erase(entry);
    return true;
  }

  /// Calls `fn(Entry &)` for every entry, in slot order.
  template <typename Fn>
  void for_each(Fn &&fn) {
    for (std::size_t g = 0; g <= group_mask_; ++g) {
      auto occupied = occupied_slots(groups_[g]);
      while (occupied != 0) {
        fn(slots_[g * detail::slots_per_group + std::countr_zero(occupied)]);
        occupied &= occupied - 1;
      }
    }
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  /// Layout, for inspection.
  std::size_t group_count() const noexcept { return group_mask_ + 1; }
  std::size_t capacity() const noexcept {
    return slots_ == nullptr ? 0 : capacity_for(group_count());
  }
  std::size_t max_load() const noexcept { return max_load_; }
  bool owns_storage() const noexcept { return slots_ != nullptr; }
  std::size_t home_group(const Key &key) const noexcept { return hash_of(key).mixed >> shift_; }
  std::size_t group_of(const Entry *entry) const noexcept {
    return static_cast<std::size_t>(entry - slots_) / detail::slots_per_group;
  }
  std::uint8_t overflow_bits(std::size_t group) const noexcept {
    return groups_[group].bytes[detail::overflow_byte];
  }

private:
  using Group = detail::UuidMapGroup;
  using HashBits = detail::UuidHashBits;

  static constexpr std::size_t storage_alignment =
      std::max<std::size_t>(alignof(Group), alignof(Entry));

  static HashBits hash_of(const Key &key) noexcept { return detail::uuid_hash_bits(key.quuid()); }

  static constexpr std::size_t capacity_for(std::size_t groups) {
    return detail::slots_per_group * groups - 1;
  }

  static std::size_t max_load_for(std::size_t capacity) {
    if (capacity < 30)
      return capacity;
    return static_cast<std::size_t>(static_cast<float>(capacity) * 0.875f);
  }

  static std::size_t groups_offset(std::size_t groups) {
    const std::size_t slot_bytes = capacity_for(groups) * sizeof(Entry);
    return (slot_bytes + alignof(Group) - 1) / alignof(Group) * alignof(Group);
  }

  static std::uint32_t occupied_slots(const Group &group) {
    return ~(detail::match_group_tags(group, detail::empty_tag) |
             detail::match_group_tags(group, detail::sentinel_tag)) &
           0x7fffu;
  }

  Entry *find_hashed(const Key &key, const HashBits &hash) const noexcept {
    std::size_t g = hash.mixed >> shift_;
    for (std::size_t step = 1;; ++step) {
      const Group &group = groups_[g];
      auto matches = detail::match_group_tags(group, hash.tag);
      if (matches != 0) {
        Entry *group_slots = slots_ + g * detail::slots_per_group;
        __builtin_prefetch(group_slots + std::countr_zero(matches));
        do {
          Entry *candidate = group_slots + std::countr_zero(matches);
          if (candidate->key == key)
            return candidate;
          matches &= matches - 1;
        } while (matches != 0);
      }
      if ((group.bytes[detail::overflow_byte] & hash.overflow_bit) == 0 || step > group_mask_)
        return nullptr;
      g = (g + step) & group_mask_;
    }
  }

  /// Stores into the first group of the probe sequence with an empty slot,
  /// marking every full group passed on the way.
  static Entry *place(
      Group *groups, Entry *slot_array, std::uint64_t shift, std::size_t mask, const Key &key,
      const Value &value, const HashBits &hash) noexcept {
    std::size_t g = hash.mixed >> shift;
    std::uint32_t empty = detail::match_group_tags(groups[g], detail::empty_tag);
    for (std::size_t step = 1; empty == 0; ++step) {
      groups[g].bytes[detail::overflow_byte] |= hash.overflow_bit;
      g = (g + step) & mask;
      empty = detail::match_group_tags(groups[g], detail::empty_tag);
    }
    const auto j = static_cast<std::size_t>(std::countr_zero(empty));
    Entry *slot = new (slot_array + g * detail::slots_per_group + j) Entry{key, value};
    groups[g].bytes[j] = hash.tag;
    return slot;
  }

  Entry *insert_absent(const Key &key, const Value &value, const HashBits &hash) {
    Entry *slot = size_ < max_load_ ? place(groups_, slots_, shift_, group_mask_, key, value, hash)
                                    : rebuild_with(key, value, hash);
    ++size_;
    return slot;
  }

  static std::size_t group_count_for_size(std::size_t size) {
    const auto n = static_cast<float>(size + size / 61 + 1);
    const auto k = static_cast<std::size_t>(std::ceil(n * 1.1428572f));
    const auto e = k / detail::slots_per_group;
    return e < 2 ? 2 : std::size_t{1} << std::bit_width(e);
  }

  /// Rebuilds into new storage sized for one more entry, placing the new entry
  /// first and then every old entry in slot order.
  Entry *rebuild_with(const Key &key, const Value &value, const HashBits &hash) {
    const std::size_t groups = group_count_for_size(size_);
    const auto offset = groups_offset(groups);
    const auto bytes = offset + groups * sizeof(Group);
    auto *storage =
        static_cast<std::byte *>(::operator new (bytes, std::align_val_t{storage_alignment}));
    detail::advise_huge_pages(storage, bytes);
    auto *new_slots = reinterpret_cast<Entry *>(storage);
    auto *new_groups = new (storage + offset) Group[groups]{};
    new_groups[groups - 1].bytes[detail::slots_per_group - 1] = detail::sentinel_tag;

    const auto new_shift = static_cast<std::uint64_t>(64 - std::countr_zero(groups));
    const auto new_mask = groups - 1;
    Entry *inserted = place(new_groups, new_slots, new_shift, new_mask, key, value, hash);
    // Old entries are placed in walk order, a few behind their hashing, so that
    // each one's home group is already on its way into the cache.
    struct Pending {
      const Entry *entry;
      HashBits hash;
    };
    constexpr std::size_t lookahead = 8;
    Pending pending[lookahead];
    std::size_t walked = 0;
    const auto place_pending = [&](const Pending &p) {
      place(new_groups, new_slots, new_shift, new_mask, p.entry->key, p.entry->value, p.hash);
    };
    for_each([&](const Entry &old) {
      const HashBits old_hash = hash_of(old.key);
      __builtin_prefetch(new_groups + (old_hash.mixed >> new_shift), 1);
      Pending &next = pending[walked % lookahead];
      if (walked >= lookahead)
        place_pending(next);
      next = {&old, old_hash};
      ++walked;
    });
    for (std::size_t i = walked > lookahead ? walked - lookahead : 0; i < walked; ++i)
      place_pending(pending[i % lookahead]);

    free_storage();
    slots_ = new_slots;
    groups_ = new_groups;
    shift_ = new_shift;
    group_mask_ = new_mask;
    max_load_ = max_load_for(capacity_for(groups));
    return inserted;
  }

  void free_storage() noexcept {
    if (slots_ != nullptr)
      ::operator delete (slots_, std::align_val_t{storage_alignment});
  }

  /// Never written through: with a max load of 0 the first insertion rebuilds.
  static Group *shared_empty_groups() noexcept {
    return const_cast<Group *>(detail::empty_uuid_map_groups);
  }

  std::uint64_t shift_ = 63;
  std::size_t group_mask_ = 1;
  Group *groups_ = shared_empty_groups();
  Entry *slots_ = nullptr;
  std::size_t max_load_ = 0;
  std::size_t size_ = 0;
};

} // namespace movena::utils
