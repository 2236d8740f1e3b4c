#pragma once

// Writes a QVariant as its QVariant::toString() text, with fmt's standard string specifier.

#include "utils/qstring_formatter.h"

#include <QVariant>

#include <fmt/format.h>

template <>
struct fmt::formatter<QVariant> : fmt::formatter<QString> {
  template <typename FormatContext>
  auto format(const QVariant &value, FormatContext &ctx) const {
    return fmt::formatter<QString>::format(value.toString(), ctx);
  }
};
