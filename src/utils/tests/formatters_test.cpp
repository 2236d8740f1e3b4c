/*
 * Checks that fmt output for QUuid, QString and QVariant goes through the project's formatter
 * specializations. A UUID prints as 36 lower-case hex characters with hyphens and no braces. This
 * holds whether it is given as a QUuid, as a type that only converts to one, or as the identity
 * type of UuidIdentifiableObject. String and variant values take the string specifier's fill,
 * align, width and precision, and any type letter makes fmt throw format_error. The table cases
 * share one helper, which names the failing format string.
 */
#include "utils/qstring_formatter.h"
#include "utils/qvariant_formatter.h"
#include "utils/uuid_formatter.h"
#include "utils/uuid_identifiable_object.h"
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace {

// An identity that converts to a QUuid rather than handing one out.
struct WrappedUuid {
  // The conversion is explicit, so no implicit conversion helps here; the formatter below must
  // still produce the same text.
  explicit operator QUuid() const { return uuid; }
  QUuid uuid;
};

// Used only for its nested Uuid type, which is formatted below.
struct Identified : movena::utils::UuidIdentifiableObject<Identified> {};

} // namespace

// Both specializations inherit UuidFormatter, so types other than QUuid get the same output and
// the same specifier checks.
template <>
struct fmt::formatter<WrappedUuid> : movena::utils::UuidFormatter {};
template <>
struct fmt::formatter<Identified::Uuid> : movena::utils::UuidFormatter {};

namespace movena::utils {
namespace {

TEST(UuidFormatterTest, WritesLowerCaseTextWithoutBraces) {
  const QUuid uuid("{67C8770B-44F1-410A-AB9A-F9B5446F13EE}");
  EXPECT_EQ(fmt::format("{}", uuid), "67c8770b-44f1-410a-ab9a-f9b5446f13ee");
  EXPECT_EQ(fmt::format("{}", WrappedUuid{uuid}), "67c8770b-44f1-410a-ab9a-f9b5446f13ee");
  EXPECT_EQ(fmt::format("{}", Identified::Uuid(uuid)), "67c8770b-44f1-410a-ab9a-f9b5446f13ee");

  const auto random = fmt::format("{}", QUuid::createUuid());
  EXPECT_EQ(random.size(), 36u);
  for (std::size_t i = 0; i < random.size(); ++i) {
    // The 8-4-4-4-12 groups put hyphens at indices 8, 13, 18 and 23, and every other place must be
    // a lower-case hex digit.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = random[i];
    EXPECT_TRUE(hyphen_place ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
        << random;
  }
}

TEST(UuidFormatterTest, TakesTheStringSpecifierAndRejectsOthers) {
  const QUuid uuid("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}");
  // Precision cuts the text, so .8 keeps the first group; width 38 right-aligns the 36 characters
  // behind two spaces.
  EXPECT_EQ(fmt::format("{:.8}", uuid), "67c8770b");
  EXPECT_EQ(fmt::format("{:>38}", uuid), "  67c8770b-44f1-410a-ab9a-f9b5446f13ee");
  // fmt::runtime defers the specifier check to the call, so a bad letter throws at run time
  // instead of failing to compile.
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:Q}"), uuid), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), WrappedUuid{uuid}), fmt::format_error);
}

// One formatting of `value` under `format`, and the text it must give.
template <typename T>
struct FormatCase {
  const char *format;
  T value;
  const char *expected;
};

// The array is taken by reference so that N is deduced, and each failure is streamed with its
// format string.
template <typename T, std::size_t N>
void expect_formats(const FormatCase<T> (&cases)[N]) {
  for (const auto &c : cases)
    EXPECT_EQ(fmt::format(fmt::runtime(c.format), c.value), c.expected) << c.format;
}

TEST(QStringFormatterTest, AppliesTheStringSpecifierToUtf8Text) {
  // The Grüße case pads to width 8 with three spaces, so width counts the five characters, not the
  // UTF-8 bytes.
  const FormatCase<QString> cases[] = {
      {"{}", QStringLiteral("ab"), "ab"},
      {"{:>5}", QStringLiteral("ab"), "   ab"},
      {"{:*<4}", QStringLiteral("ab"), "ab**"},
      {"{:^6}", QStringLiteral("ab"), "  ab  "},
      {"{:.2}", QStringLiteral("abcdef"), "ab"},
      {"{}", QString::fromUtf8("Grüße €"), "Grüße €"},
      {"{:>8}", QString::fromUtf8("Grüße"), "   Grüße"},
      {"[{}]", QString(), "[]"},
  };
  expect_formats(cases);
  // Width 4 and precision 3 come from the next two arguments: "abc" is right-aligned behind one
  // space.
  EXPECT_EQ(fmt::format("{:>{}.{}}", QStringLiteral("abcdef"), 4, 3), " abc");
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), QStringLiteral("ab")), fmt::format_error);
}

TEST(QVariantFormatterTest, WritesTheVariantsTextUnderTheStringSpecifier) {
  // Each variant is printed as its text, then the string specifier applies. Precision .3 turns
  // "abcdef" into "abc" and 3.25 into "3.2". A one-element QStringList prints its element, while a
  // two-element list, a null variant and a null string print nothing.
  const FormatCase<QVariant> cases[] = {
      {"{}", true, "true"},
      {"{}", false, "false"},
      {"{}", -42, "-42"},
      {"{}", 0.5, "0.5"},
      {"{}", 0.25f, "0.25"},
      {"{}", QString::fromUtf8("Grüße"), "Grüße"},
      {"{:>8}", QStringLiteral("ab"), "      ab"},
      {"{:>8}", QString::fromUtf8("Grüße"), "   Grüße"},
      {"{:*<6}", true, "true**"},
      {"{:^7}", 12, "  12   "},
      {"{:.3}", QStringLiteral("abcdef"), "abc"},
      {"{:.3}", 3.25, "3.2"},
      {"[{}]", QVariant(), "[]"},
      {"[{}]", QString(), "[]"},
      {"{}", QStringList{"only"}, "only"},
      {"[{}]", QStringList{"a", "b"}, "[]"},
  };
  expect_formats(cases);
  EXPECT_EQ(fmt::format("{:>{}}", QVariant(7), 4), "   7");
  // Width 4 and precision 2 from the arguments give "ab" padded on the right, the default
  // alignment for strings.
  EXPECT_EQ(fmt::format("{:{}.{}}", QVariant(QStringLiteral("abcdef")), 4, 2), "ab  ");
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), QVariant(7)), fmt::format_error);
}

} // namespace
} // namespace movena::utils
