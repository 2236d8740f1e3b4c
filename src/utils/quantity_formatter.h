#pragma once

// Writes a quantity as its number, one space and its unit label: "42 sample".
//
// Format specifier: [U[width][;]][number specifier]
//   U<width>     pads the label with spaces to a left-aligned field of <width> characters
//   number specifier  fmt's standard integer specifier for the number, after the ';'
// "{:U10;>4}" with 42 gives "  42 sample    ".

#include "utils/units.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace movena::units {

/// The widest label field a specifier may ask for; wider ones are format errors.
inline constexpr std::size_t max_unit_label_width = 256;

} // namespace movena::units

template <typename UnitT, typename RepT>
requires movena::units::LabelledUnit<UnitT>
struct fmt::formatter<movena::units::Quantity<UnitT, RepT>> {
  template <typename ParseContext>
  constexpr auto parse(ParseContext &ctx) {
    auto it = ctx.begin();
    const auto end = ctx.end();
    if (it == end || *it != 'U')
      return number_formatter_.parse(ctx);

    for (++it; it != end && *it >= '0' && *it <= '9'; ++it) {
      label_width_ = label_width_ * 10 + static_cast<std::size_t>(*it - '0');
      if (label_width_ > movena::units::max_unit_label_width)
        throw fmt::format_error("unit label width is too large");
    }
    if (it == end || *it == '}')
      return it;
    if (*it != ';')
      throw fmt::format_error("invalid unit specifier: expected ';' or '}' after the label width");
    ctx.advance_to(++it);
    return number_formatter_.parse(ctx);
  }

  template <typename FormatContext>
  auto format(const movena::units::Quantity<UnitT, RepT> &quantity, FormatContext &ctx) const {
    auto out = number_formatter_.format(quantity.in(movena::units::QuantityMaker<UnitT>{}), ctx);
    constexpr std::string_view label = UnitT::label;
    *out++ = ' ';
    out = std::copy(label.begin(), label.end(), out);
    if (label_width_ > label.size())
      out = std::fill_n(out, label_width_ - label.size(), ' ');
    return out;
  }

private:
  fmt::formatter<RepT> number_formatter_;
  std::size_t label_width_ = 0;
};
