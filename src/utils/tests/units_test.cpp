/*
 * Tests Quantity, a number tagged with a unit. It covers reading the value back and which
 * conversions are implicit. It also checks that arithmetic keeps the unit while following the
 * underlying integer's wraparound.
 */
#include "utils/units.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace movena::units {
namespace {

// A second unit with its own label, used only to show that quantities of different units do not
// convert.
struct Beat {
  static constexpr std::string_view label = "beat";
};

TEST(QuantityTest, ReadsBackTheValueItWasMadeFrom) {
  constexpr sample_u32_t q = samples(42u);
  // in is usable in a constant expression, as this static_assert proves.
  static_assert(q.in(samples) == 42u);
  EXPECT_EQ(q.in<double>(samples), 42.0);
  EXPECT_EQ(sample_u32_t{}.in(samples), 0u);
  EXPECT_EQ(make_quantity<Sample>(7u), samples(7u));
}

TEST(QuantityTest, OnlyUnitsAndLosslessWideningConvertImplicitly) {
  static_assert(!std::is_convertible_v<std::uint32_t, sample_u32_t>);
  static_assert(!std::is_convertible_v<Quantity<Beat, std::uint32_t>, sample_u32_t>);
  // Widening from 32-bit to 64-bit samples is implicit; narrowing back needs explicit
  // construction.
  static_assert(std::is_convertible_v<sample_u32_t, Quantity<Sample, std::uint64_t>>);
  static_assert(!std::is_convertible_v<Quantity<Sample, std::uint64_t>, sample_u32_t>);
  static_assert(std::is_constructible_v<sample_u32_t, Quantity<Sample, std::uint64_t>>);
  const Quantity<Sample, std::uint64_t> wide = samples(5u);
  EXPECT_EQ(wide.in(samples), 5u);
}

TEST(QuantityTest, ArithmeticKeepsTheUnitAndWrapsLikeItsNumbers) {
  auto q = samples(10u);
  q += samples(5u);
  EXPECT_EQ(q, samples(15u));
  q -= samples(20u);
  // 15 minus 20 wraps like uint32_t, giving the maximum minus 4.
  EXPECT_EQ(q.in(samples), std::numeric_limits<std::uint32_t>::max() - 4u);
  EXPECT_EQ(samples(4u) * 3u, samples(12u));
  EXPECT_EQ(3u * samples(4u), samples(12u));
  EXPECT_EQ(samples(12u) / 4u, samples(3u));
  // Dividing two quantities of the same unit drops the unit and yields a plain number.
  EXPECT_EQ(samples(12u) / samples(4u), 3u);
  EXPECT_LT(samples(1u), samples(2u));
  EXPECT_GE(samples(2u), samples(2u));
  auto raw = samples(1u);
  // data_in returns a writable reference to the stored number, so assigning through it changes the
  // quantity.
  raw.data_in(samples) = 9u;
  EXPECT_EQ(raw, samples(9u));
}

} // namespace
} // namespace movena::units
