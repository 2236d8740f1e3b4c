/*
 * Checks Utf8String's conversion to and from QString, including empty text, an embedded zero byte
 * and invalid UTF-8 input.
 */
#include "utils/utf8_string.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace movena::utils {
namespace {

TEST(Utf8StringTest, RoundTripsThroughQString) {
  const QString text = QString::fromUtf8("Hall Reverb – Grüße 音");
  const auto utf8 = Utf8String::from_qstring(text);
  EXPECT_EQ(utf8.str(), "Hall Reverb – Grüße 音");
  EXPECT_EQ(utf8.to_qstring(), text);
}

TEST(Utf8StringTest, EmptyTextGivesEmptyQString) {
  EXPECT_TRUE(Utf8String().to_qstring().isEmpty());
  EXPECT_TRUE(Utf8String::from_qstring(QString()).empty());
}

TEST(Utf8StringTest, ToQStringStopsAtTheFirstZeroByte) {
  // The s suffix builds a std::string of length 5 that keeps the zero byte; a plain literal would
  // stop at it.
  const Utf8String text("ab\0cd"s);
  EXPECT_EQ(text.str().size(), 5u);
  EXPECT_EQ(text.to_qstring(), QStringLiteral("ab"));
}

TEST(Utf8StringTest, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split so the hex escape ends before the next letter; otherwise the compiler
  // would read b as another hex digit.
  const Utf8String text("a\xff"
                        "b");
  EXPECT_EQ(
      text.to_qstring(), QString::fromUtf8("a\xef\xbf\xbd"
                                           "b"));
}

} // namespace
} // namespace movena::utils
