#pragma once

// Typed quantities: a number tagged with its unit, so a sample count is never mixed up with a
// plain integer. Quantities are made and read through their unit's maker:
//
//   units::sample_u32_t start = units::samples(64u);
//   std::uint32_t raw = start.in(units::samples);

#include <compare>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace movena::units {

template <typename UnitT, typename RepT>
class Quantity;

/// Makes quantities of one unit from raw numbers, and names the unit when a quantity is read.
template <typename UnitT>
struct QuantityMaker {
  using Unit = UnitT;

  template <typename RepT>
  constexpr Quantity<UnitT, RepT> operator()(RepT value) const noexcept {
    return Quantity<UnitT, RepT>::from_raw(value);
  }
};

template <typename UnitT, typename RepT>
class Quantity {
  static_assert(std::is_arithmetic_v<RepT>, "a quantity holds a plain number");

  template <typename OtherRepT>
  static constexpr bool converts_without_loss = requires(OtherRepT value) {
    RepT{value};
  };

public:
  using Unit = UnitT;
  using Rep = RepT;
  using Maker = QuantityMaker<UnitT>;

  constexpr Quantity() noexcept = default;

  /// Widening between representations of the same unit is implicit; narrowing must be asked for.
  template <typename OtherRepT>
  requires(!std::is_same_v<OtherRepT, RepT>) constexpr explicit(!converts_without_loss<OtherRepT>)
      Quantity(const Quantity<UnitT, OtherRepT> &other) noexcept
      : value_(static_cast<RepT>(other.in(Maker{}))) {}

  constexpr RepT in(Maker) const noexcept { return value_; }
  template <typename NewRepT>
  constexpr NewRepT in(Maker) const noexcept {
    return static_cast<NewRepT>(value_);
  }
  constexpr RepT &data_in(Maker) noexcept { return value_; }
  constexpr const RepT &data_in(Maker) const noexcept { return value_; }

  friend constexpr auto operator<=>(const Quantity &, const Quantity &) = default;
  friend constexpr bool operator==(const Quantity &, const Quantity &) = default;

  /// Arithmetic keeps the representation, so unsigned quantities wrap as their numbers do.
  friend constexpr Quantity operator+(Quantity a, Quantity b) noexcept {
    return from_raw(static_cast<RepT>(a.value_ + b.value_));
  }
  friend constexpr Quantity operator-(Quantity a, Quantity b) noexcept {
    return from_raw(static_cast<RepT>(a.value_ - b.value_));
  }
  constexpr Quantity &operator+=(Quantity other) noexcept { return *this = *this + other; }
  constexpr Quantity &operator-=(Quantity other) noexcept { return *this = *this - other; }

  friend constexpr Quantity operator*(Quantity q, RepT factor) noexcept {
    return from_raw(static_cast<RepT>(q.value_ * factor));
  }
  friend constexpr Quantity operator*(RepT factor, Quantity q) noexcept { return q * factor; }
  friend constexpr Quantity operator/(Quantity q, RepT divisor) noexcept {
    return from_raw(static_cast<RepT>(q.value_ / divisor));
  }
  /// The ratio of two quantities of one unit is a plain number.
  friend constexpr RepT operator/(Quantity a, Quantity b) noexcept {
    return static_cast<RepT>(a.value_ / b.value_);
  }

private:
  friend struct QuantityMaker<UnitT>;

  static constexpr Quantity from_raw(RepT value) noexcept {
    Quantity q;
    q.value_ = value;
    return q;
  }

  RepT value_{};
};

template <typename UnitT, typename RepT>
constexpr Quantity<UnitT, RepT> make_quantity(RepT value) noexcept {
  return QuantityMaker<UnitT>{}(value);
}

/// A quantity's unit must name itself with a `label`.
template <typename UnitT>
concept LabelledUnit = requires {
  { UnitT::label } -> std::convertible_to<std::string_view>;
};

/// Audio frames: positions and counts within and across processing blocks.
struct Sample {
  static constexpr std::string_view label = "sample";
};

inline constexpr QuantityMaker<Sample> samples{};

using sample_u32_t = Quantity<Sample, std::uint32_t>;

} // namespace movena::units
