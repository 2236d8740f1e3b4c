#pragma once

// Writes a QString as UTF-8, with fmt's standard string specifier ("{:>5}", "{:.{}}").

#include "utils/byte_array_view.h"

#include <QByteArray>
#include <QString>

#include <fmt/format.h>

#include <string_view>

template <>
struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const QString &text, FormatContext &ctx) const {
    const QByteArray utf8 = text.toUtf8();
    return fmt::formatter<std::string_view>::format(movena::utils::byte_array_view(utf8), ctx);
  }
};
