/*
 * Table-driven tests of ParameterRange conversions between normalised 0 to 1 values and real
 * values for the toggle, gain, logarithmic, integer and linear types, then round trips through
 * both conversions and the default range. Each ConversionCase names the range, the direction, the
 * input and the expected result with a relative tolerance, and its name becomes the instantiated
 * test's name.
 */
#include "dsp/parameter_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace movena::dsp {
namespace {

using Type = ParameterRange::Type;

// From0To1 turns a normalised value into a real one through convertFrom0To1; To0To1 goes the other
// way through convertTo0To1.
enum class Direction { From0To1, To0To1 };

struct ConversionCase {
  const char *name;
  ParameterRange range;
  Direction direction;
  float input;
  float expected;
  /// Allowed relative error; 0 asks for the exact value.
  float tolerance;
};

class ParameterRangeConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(ParameterRangeConversion, GivesTheExpectedValue) {
  const auto &c = GetParam();
  const float result = c.direction == Direction::From0To1 ? c.range.convertFrom0To1(c.input)
                                                          : c.range.convertTo0To1(c.input);
  // A tolerance of 0 asks for bit-exact floats; otherwise the bound is the tolerance times the
  // expected value's magnitude, so an expected 0 with a nonzero tolerance would still need an
  // exact match.
  if (c.tolerance == 0.0f)
    EXPECT_EQ(result, c.expected);
  else
    EXPECT_NEAR(result, c.expected, std::abs(c.expected) * c.tolerance);
}

// Gain from 0 to 2 amplitude: unity maps to exactly 0.7817868, normalised 1 gives 2, and
// normalised 0 gives 2 to the minus 32 rather than 0.
const ParameterRange gain{Type::GainAmplitude, 0.0f, 2.0f};
// Its lower end of 0 comes out as 1e-20 at normalised 0, not as 0.
const ParameterRange log_from_zero{Type::Logarithmic, 0.0f, 1000.0f};
// The halfway point of 20 to 20000 is sqrt(20 * 20000), about 632.5, the geometric mean.
const ParameterRange log_audio{Type::Logarithmic, 20.0f, 20000.0f};

// The toggle switches on at 0.001 (0.0009 stays off); logarithmic clamps real values above its top
// to 1 and gives 0 for values at or below 0, while linear does not clamp (20 in 0 to 10 gives 2);
// integer gives 5.5 unrounded; equal ends give 0.
INSTANTIATE_TEST_SUITE_P(
    Types, ParameterRangeConversion,
    testing::Values(
        ConversionCase{
            "ToggleBelowThresholdIsOff",
            {Type::Toggle, 0, 1},
            Direction::From0To1,
            0.0009f,
            0.0f,
            0},
        ConversionCase{
            "ToggleAtThresholdIsOn", {Type::Toggle, 0, 1}, Direction::From0To1, 0.001f, 1.0f, 0},
        ConversionCase{
            "ToggleKeepsTheRealValue", {Type::Toggle, 0, 1}, Direction::To0To1, 0.3f, 0.3f, 0},
        ConversionCase{"GainOfUnityIsTheFixedPoint", gain, Direction::To0To1, 1.0f, 0.7817868f, 0},
        ConversionCase{"GainOfSilenceIsNearZero", gain, Direction::To0To1, 0.0f, 1e-20f, 0},
        ConversionCase{"GainAtTheTopIsTwo", gain, Direction::From0To1, 1.0f, 2.0f, 0},
        ConversionCase{
            "GainAtTheBottomIsTwoToTheMinus32", gain, Direction::From0To1, 0.0f,
            std::ldexp(1.0f, -32), 1e-6f},
        ConversionCase{
            "LogarithmicLowerEndZeroStandsInAsTiny", log_from_zero, Direction::From0To1, 0.0f,
            1e-20f, 1e-5f},
        ConversionCase{
            "LogarithmicTopIsTheUpperEnd", log_from_zero, Direction::From0To1, 1.0f, 1000.0f,
            1e-5f},
        ConversionCase{
            "LogarithmicMiddleIsTheGeometricMean", log_audio, Direction::From0To1, 0.5f,
            std::sqrt(20.0f * 20000.0f), 1e-5f},
        ConversionCase{
            "LogarithmicClampsAboveTheRange", log_audio, Direction::To0To1, 40000.0f, 1.0f, 0},
        ConversionCase{
            "LogarithmicOfZeroOrBelowIsZero", log_audio, Direction::To0To1, -5.0f, 0.0f, 0},
        ConversionCase{
            "IntegerDoesNotRound", {Type::Integer, 0, 10}, Direction::From0To1, 0.55f, 5.5f, 1e-6f},
        ConversionCase{
            "LinearIsNotClamped", {Type::Linear, 0, 10}, Direction::To0To1, 20.0f, 2.0f, 0},
        ConversionCase{
            "LinearWithEqualEndsIsZero", {Type::Linear, 3, 3}, Direction::To0To1, 3.0f, 0.0f, 0},
        ConversionCase{
            "LogarithmicWithEqualEndsIsZero",
            {Type::Logarithmic, 5, 5},
            Direction::To0To1,
            5.0f,
            0.0f,
            0}),
    [](const auto &info) { return std::string(info.param.name); });

struct RoundTripCase {
  const char *name;
  ParameterRange range;
};

class ParameterRangeRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Five normalised points from 0.1 up to 1.0 must come back within 1e-4 after going to the real
// value and back.
TEST_P(ParameterRangeRoundTrip, NormalisedValuesSurviveBothConversions) {
  const auto &range = GetParam().range;
  for (const float normalized : {0.1f, 0.25f, 0.5f, 0.9f, 1.0f}) {
    const float real = range.convertFrom0To1(normalized);
    EXPECT_NEAR(range.convertTo0To1(real), normalized, 1e-4f) << "normalised " << normalized;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, ParameterRangeRoundTrip,
    testing::Values(
        RoundTripCase{"Linear", {Type::Linear, -12, 12}},
        RoundTripCase{"Integer", {Type::Integer, 0, 127}}, RoundTripCase{"Logarithmic", log_audio},
        RoundTripCase{"GainAmplitude", gain}),
    [](const auto &info) { return std::string(info.param.name); });

// A default range is linear from 0 to 1 with zero and default values of 0, and its Type takes one
// byte.
TEST(ParameterRange, DefaultIsLinearFromZeroToOne) {
  const ParameterRange range;
  EXPECT_EQ(range.type_, Type::Linear);
  EXPECT_EQ(range.min_value_, 0.0f);
  EXPECT_EQ(range.max_value_, 1.0f);
  EXPECT_EQ(range.zero_value_, 0.0f);
  EXPECT_EQ(range.default_value_, 0.0f);
  EXPECT_EQ(sizeof(ParameterRange::Type), 1u);
}

} // namespace
} // namespace movena::dsp
