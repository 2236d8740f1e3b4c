#pragma once

// Writes an identity as its 36-character text without braces:
// "67c8770b-44f1-410a-ab9a-f9b5446f13ee".
//
// Any identity type that holds a QUuid gets its formatter in one line:
//
//   template <> struct fmt::formatter<Foo::Uuid> : movena::utils::UuidFormatter {};

#include "utils/byte_array_view.h"

#include <QByteArray>
#include <QUuid>

#include <fmt/format.h>

#include <concepts>
#include <string_view>
#include <type_traits>

namespace movena::utils {

/// An identity that holds a QUuid: a QUuid itself, a type convertible to one, or one with
/// `quuid()`.
template <typename IdentityT>
concept QUuidIdentity = std::is_constructible_v<QUuid, const IdentityT &> ||
    requires(const IdentityT &identity) {
  { identity.quuid() } -> std::convertible_to<QUuid>;
};

template <QUuidIdentity IdentityT>
QUuid to_quuid(const IdentityT &identity) {
  if constexpr (std::is_constructible_v<QUuid, const IdentityT &>)
    return QUuid(identity);
  else
    return identity.quuid();
}

/// Takes fmt's standard string specifier.
struct UuidFormatter : fmt::formatter<std::string_view> {
  template <QUuidIdentity IdentityT, typename FormatContext>
  auto format(const IdentityT &identity, FormatContext &ctx) const {
    const QByteArray text = to_quuid(identity).toByteArray(QUuid::WithoutBraces);
    return fmt::formatter<std::string_view>::format(byte_array_view(text), ctx);
  }
};

} // namespace movena::utils

template <>
struct fmt::formatter<QUuid> : movena::utils::UuidFormatter {};
