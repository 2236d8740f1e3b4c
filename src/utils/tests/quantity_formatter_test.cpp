/*
 * Checks the fmt formatter for quantities. A spec is an optional U with a label width, then an
 * optional ";" and an ordinary number spec. The output is the number, one space and the unit label
 * left-justified to that width. A parameterized table covers the grammar. Loops cover specs that
 * must throw fmt::format_error. Further tests cover the cap on the label width, widths taken from
 * arguments and locale digit grouping.
 */
#include "utils/quantity_formatter.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

namespace movena::units {
namespace {

struct SpecifierCase {
  const char *format;
  std::uint32_t value;
  const char *expected;
};

// Lets gtest name a failing case by its format and value, not by the struct's raw bytes.
void PrintTo(const SpecifierCase &c, std::ostream *os) {
  *os << c.format << " with " << c.value;
}

class QuantityFormatSpecifierTest : public testing::TestWithParam<SpecifierCase> {};

TEST_P(QuantityFormatSpecifierTest, WritesNumberSpaceAndPaddedLabel) {
  const auto &c = GetParam();
  // fmt::runtime defers parsing of the spec to the call, so bad specs surface as thrown
  // format_error instead of compile errors.
  EXPECT_EQ(fmt::format(fmt::runtime(c.format), samples(c.value)), c.expected);
}

// A label width shorter than the label leaves the label unchanged. "{:U6}" gives "42 sample"
// because "sample" already has six characters, while "{:U7}" adds one space. In "{:U10;>4}" the
// number is right-aligned to 4 and the label is padded to 10.
INSTANTIATE_TEST_SUITE_P(
    Grammar, QuantityFormatSpecifierTest,
    testing::Values(
        SpecifierCase{"{}", 42, "42 sample"}, SpecifierCase{"{:U}", 42, "42 sample"},
        SpecifierCase{"{:U3}", 42, "42 sample"}, SpecifierCase{"{:U6}", 42, "42 sample"},
        SpecifierCase{"{:U7}", 42, "42 sample "}, SpecifierCase{"{:U10;>4}", 42, "  42 sample    "},
        SpecifierCase{"{:U8;x}", 42, "2a sample  "}, SpecifierCase{"{:U;}", 42, "42 sample"},
        SpecifierCase{"{:U0;05}", 42, "00042 sample"}, SpecifierCase{"{:>4}", 42, "  42 sample"},
        SpecifierCase{"{:#x}", 255, "0xff sample"}, SpecifierCase{"{:U7;*<3}", 1, "1** sample "},
        SpecifierCase{"[{:U8}]", 4294967295u, "[4294967295 sample  ]"}));

TEST(QuantityFormatterTest, InvalidSpecifiersAreFormatErrors) {
  for (const char *format : {"{:U8x}", "{:Ux}", "{:U8;q}", "{:U8;s}", "{:f}", "{:U;+}"})
    EXPECT_THROW((void)fmt::format(fmt::runtime(format), samples(42u)), fmt::format_error)
        << format;
}

TEST(QuantityFormatterTest, LabelWidthIsCapped) {
  const auto widest = "{:U" + std::to_string(max_unit_label_width) + "}";
  // The output is one digit, one space and the label padded to the full cap, so its size is 2 plus
  // the cap.
  EXPECT_EQ(fmt::format(fmt::runtime(widest), samples(1u)).size(), 2 + max_unit_label_width);
  for (const char *format : {"{:U257}", "{:U99999999999999999999999}"})
    EXPECT_THROW((void)fmt::format(fmt::runtime(format), samples(1u)), fmt::format_error) << format;
}

TEST(QuantityFormatterTest, WidthMayComeFromAnArgument) {
  // The nested {} takes the number's width from the next argument, 5 here, and the label keeps its
  // default width.
  EXPECT_EQ(fmt::format("{:U;>{}}", samples(42u), 5), "   42 sample");
  // The 3 is consumed as the nested width, so automatic indexing hands 9 to the {} after the bar.
  EXPECT_EQ(fmt::format("{:U7;>{}}|{}", samples(42u), 3, 9), " 42 sample |9");
}

TEST(QuantityFormatterTest, LocaleFlagGroupsDigits) {
  struct Thousands : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale grouped(std::locale::classic(), new Thousands);
  // The L flag inside the number spec makes fmt use the given locale's separator and grouping.
  EXPECT_EQ(fmt::format(grouped, "{:U;L}", samples(1234567u)), "1,234,567 sample");
}

} // namespace
} // namespace movena::units
