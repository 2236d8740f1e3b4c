#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace movena::utils {

/// A counted reference to an object owned by an OwningObjectRegistry.
///
/// An engaged reference holds one count of its identity in the registry; the
/// object is destroyed when the last count is released. Moving transfers the
/// count and leaves the source disengaged.
template <typename RegistryT>
class UuidReference {
public:
  using UuidType = typename RegistryT::UuidType;
  using VariantType = typename RegistryT::VariantType;

  /// A disengaged reference.
  UuidReference() noexcept = default;

  UuidReference(const UuidType &id, RegistryT &registry) : id_(id), registry_(&registry) {
    registry.acquire_reference(id);
  }

  UuidReference(const UuidReference &other) : id_(other.id_), registry_(other.registry_) {
    if (id_)
      registry_->acquire_reference(*id_);
  }

  UuidReference(UuidReference &&other) noexcept
      : id_(std::exchange(other.id_, std::nullopt)),
        registry_(std::exchange(other.registry_, nullptr)) {}

  /// Copy or move into a temporary, then swap: the old count is released last.
  UuidReference &operator=(UuidReference other) noexcept {
    std::swap(id_, other.id_);
    std::swap(registry_, other.registry_);
    return *this;
  }

  ~UuidReference() {
    if (id_)
      registry_->release_reference(*id_);
  }

  bool is_engaged() const noexcept { return id_.has_value(); }

  /// Throws std::bad_optional_access when disengaged.
  const UuidType &id() const { return id_.value(); }
  RegistryT *registry() const noexcept { return registry_; }

  /// The referenced object; throws when it is no longer registered.
  VariantType get_object() const {
    const UuidType &uuid = id();
    return registry_->find_by_id_or_throw(uuid);
  }

  /// The referenced object as the kind it is expected to be; throws
  /// std::bad_variant_access when it is another kind.
  template <typename T>
  T *get_object_as() const {
    return std::get<T *>(get_object());
  }

private:
  std::optional<UuidType> id_;
  RegistryT *registry_ = nullptr;
};

} // namespace movena::utils
