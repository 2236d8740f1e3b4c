#pragma once

#include "utils/uuid_formatter.h"

#include <QUuid>

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstring>

namespace movena::utils {

/// Orders two UUIDs field by field (data1, data2, data3, then the data4 bytes),
/// all unsigned: -1 when `a` is smaller, 1 when larger, 0 when equal.
int compare_uuids(const QUuid &a, const QUuid &b) noexcept;

/// Base of every identified class: `class Port : public UuidIdentifiableObject<Port>`.
///
/// The identity is a new random UUID, fixed for the object's life. Each base
/// class gets its own `Uuid` type, so identities of different kinds never mix.
template <typename Derived>
class UuidIdentifiableObject {
public:
  class Uuid {
  public:
    using IdentifiedType = Derived;

    /// The null identity.
    constexpr Uuid() noexcept = default;
    constexpr explicit Uuid(const QUuid &value) noexcept : value_(value) {}

    const QUuid &quuid() const noexcept { return value_; }
    bool is_null() const noexcept { return value_.isNull(); }

    friend bool operator==(const Uuid &a, const Uuid &b) noexcept {
      return std::memcmp(&a.value_, &b.value_, sizeof(QUuid)) == 0;
    }
    friend std::strong_ordering operator<=>(const Uuid &a, const Uuid &b) noexcept {
      return compare_uuids(a.value_, b.value_) <=> 0;
    }
    friend std::size_t qHash(const Uuid &uuid, std::size_t seed = 0) noexcept {
      return qHash(uuid.value_, seed);
    }

  private:
    QUuid value_;
  };
  static_assert(sizeof(Uuid) == 16);

  UuidIdentifiableObject() : uuid_(QUuid::createUuid()) {}
  UuidIdentifiableObject(const UuidIdentifiableObject &) = delete;
  UuidIdentifiableObject &operator=(const UuidIdentifiableObject &) = delete;
  virtual ~UuidIdentifiableObject() = default;

  const Uuid &get_uuid() const noexcept { return uuid_; }

private:
  const Uuid uuid_;
};

/// True for the nested `Uuid` types of UuidIdentifiableObject.
template <typename T>
concept IdentityUuid = requires {
  typename T::IdentifiedType;
}
&&std::same_as<T, typename UuidIdentifiableObject<typename T::IdentifiedType>::Uuid>;

} // namespace movena::utils

/// Every identity type is written as its 36-character lower-case text.
template <movena::utils::IdentityUuid T>
struct fmt::formatter<T> : movena::utils::UuidFormatter {};
