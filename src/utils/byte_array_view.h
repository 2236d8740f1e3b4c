#pragma once

#include <QByteArray>

#include <cstddef>
#include <string_view>

namespace movena::utils {

/// The bytes of a QByteArray, valid while the array lives unchanged.
inline std::string_view byte_array_view(const QByteArray &bytes) noexcept {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace movena::utils
