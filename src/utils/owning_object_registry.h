#pragma once

#include "utils/log_at.h"
#include "utils/logging.h"
#include "utils/uuid_identifiable_object.h"
#include "utils/uuid_object_map.h"
#include "utils/uuid_reference.h"

#include <QObject>

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace movena::utils {

namespace detail {
template <typename T, typename VariantT>
inline constexpr bool is_variant_alternative_v = false;
template <typename T, typename... Alternatives>
inline constexpr bool is_variant_alternative_v<T, std::variant<Alternatives...>> =
    (std::is_same_v<T, Alternatives> || ...);

template <typename VariantT, typename BaseT>
inline constexpr bool holds_pointers_to_kinds_of_v = false;
template <typename BaseT, typename... Kinds>
inline constexpr bool holds_pointers_to_kinds_of_v<std::variant<Kinds *...>, BaseT> =
    ((std::derived_from<Kinds, BaseT> && std::derived_from<Kinds, QObject>)&&...);
} // namespace detail

/// Owns objects of a closed set of kinds, keyed by their identity.
///
/// `VariantT` is a std::variant of pointers to the kinds, each a QObject;
/// `BaseT` is their common base, a UuidIdentifiableObject of itself (it need not
/// be a QObject: the kinds may derive from QObject beside it). Objects are
/// created or registered here, found by identity and destroyed when the last
/// UuidReference to them goes away. Registered objects have the registry as
/// their QObject parent. Main thread only.
///
/// Objects hold references into other registries: destroy the registries that
/// hold such objects first (parameters, whose modulation inputs are ports,
/// before ports).
template <typename VariantT, typename BaseT>
class OwningObjectRegistry : public QObject {
public:
  using VariantType = VariantT;
  using BaseType = BaseT;
  using UuidType = typename BaseT::Uuid;
  using ReferenceType = UuidReference<OwningObjectRegistry>;

  explicit OwningObjectRegistry(QObject *parent = nullptr) : QObject(parent) {}

  /// Destroys the objects still owned here. Releases made while they go are
  /// ignored, since their references point back into this registry.
  ~OwningObjectRegistry() override {
    destroying_ = true;
    std::vector<VariantT> owned;
    owned.reserve(objects_.size());
    objects_.for_each([&](const auto &entry) { owned.push_back(entry.value); });
    for (const VariantT &object : owned)
      destroy(object);
  }

  OwningObjectRegistry(const OwningObjectRegistry &) = delete;
  OwningObjectRegistry &operator=(const OwningObjectRegistry &) = delete;

  /// Constructs a `CreateType` from `args`, registers it and returns the first
  /// reference to it (count 1).
  template <typename CreateType, typename... Args>
  ReferenceType create_object(Args &&...args) {
    static_assert(
        detail::is_variant_alternative_v<CreateType *, VariantT>,
        "the registry does not hold this kind");
    auto object = std::make_unique<CreateType>(std::forward<Args>(args)...);
    const UuidType id = object->get_uuid();
    log_at(LogLevel::Trace, "created object of type {} with ID {}", typeid(CreateType).name(), id);
    register_object(VariantT{object.get()});
    object.release();
    return ReferenceType{id, *this};
  }

  /// Takes ownership of `object`. Throws std::runtime_error when its identity is
  /// already registered; nothing changes then and the caller keeps the object.
  void register_object(VariantT object) {
    static_assert(std::derived_from<BaseT, UuidIdentifiableObject<BaseT>>);
    static_assert(
        detail::holds_pointers_to_kinds_of_v<VariantT, BaseT>,
        "VariantT must be a std::variant of pointers to QObject kinds derived from BaseT");
    BaseT *base = base_of(object);
    const UuidType &id = base->get_uuid();
    if (objects_.find(id) != nullptr)
      throw std::runtime_error(fmt::format("Object with id {} already exists", id));
    log_at(LogLevel::Trace, "Registering (inserting) object {}", id);
    objects_.insert(id, object);
    qobject_of(object)->setParent(this);
  }

  /// Throws std::runtime_error when `id` is not registered.
  VariantT find_by_id_or_throw(const UuidType &id) const {
    const auto *entry = objects_.find(id);
    if (entry == nullptr)
      throw_not_found(id);
    return entry->value;
  }

  /// Adds one count; an identity that is not registered gets a count entry too.
  void acquire_reference(const UuidType &id) { ++ref_counts_.find_or_insert(id); }

  /// Takes one count; at 0 or below the object is unregistered and destroyed.
  /// Never throws: releasing an identity that is not registered is logged as an
  /// error and leaves its count at the decremented value.
  void release_reference(const UuidType &id) noexcept {
    if (destroying_)
      return;
    if (--ref_counts_.find_or_insert(id) > 0)
      return;
    auto *entry = objects_.find(id);
    if (entry == nullptr) {
      log_at(LogLevel::Error, "Object with id {} not found", id);
      return;
    }
    destroy(unregister_entry(entry));
  }

  /// Removes the object and its count; the caller owns it afterwards. Throws
  /// std::runtime_error when `id` is not registered.
  VariantT unregister_object(const UuidType &id) {
    auto *entry = objects_.find(id);
    if (entry == nullptr)
      throw_not_found(id);
    return unregister_entry(entry);
  }

  std::size_t size() const noexcept { return objects_.size(); }
  bool contains(const UuidType &id) const { return objects_.find(id) != nullptr; }

  /// The count of `id`, or nothing when it has no count entry.
  std::optional<std::int32_t> reference_count(const UuidType &id) const {
    const auto *entry = ref_counts_.find(id);
    return entry == nullptr ? std::nullopt : std::optional{entry->value};
  }

private:
  using ObjectMap = UuidObjectMap<UuidType, VariantT>;

  static BaseT *base_of(const VariantT &object) {
    return std::visit([](auto *kind) -> BaseT * { return kind; }, object);
  }

  static QObject *qobject_of(const VariantT &object) {
    return std::visit([](auto *kind) -> QObject * { return kind; }, object);
  }

  static void destroy(const VariantT &object) {
    std::visit([](auto *kind) { delete kind; }, object);
  }

  [[noreturn]] static void throw_not_found(const UuidType &id) {
    throw std::runtime_error(fmt::format("Object with id {} not found", id));
  }

  VariantT unregister_entry(typename ObjectMap::Entry *entry) noexcept {
    const UuidType id = entry->key;
    const VariantT object = entry->value;
    log_at(LogLevel::Trace, "Unregistering object with id {}", id);
    objects_.erase(entry);
    qobject_of(object)->setParent(nullptr);
    ref_counts_.erase(id);
    return object;
  }

  ObjectMap objects_;
  UuidObjectMap<UuidType, std::int32_t> ref_counts_;
  bool destroying_ = false;
};

} // namespace movena::utils
