/*
 * Tests UUID ordering through compare_uuids, and the typed Uuid of UuidIdentifiableObject. Each
 * object gets a distinct random identity, and each class gets its own Uuid type. fmt prints a Uuid
 * as lower-case text without braces.
 */
#include "utils/uuid_identifiable_object.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace movena::utils {
namespace {

struct Widget : UuidIdentifiableObject<Widget> {};
struct Gadget : UuidIdentifiableObject<Gadget> {};

// Each row gives a, b and the expected sign. The loop also checks the swapped order, and that the
// typed Uuid's == and < agree with compare_uuids.
TEST(CompareUuids, OrdersFieldByFieldAsUnsigned) {
  struct Row {
    QUuid a, b;
    int expected;
  };
  const QUuid base(0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 7, 8);
  // The rows show the fields compared in turn: data1, data2, data3, then the eight bytes. Values
  // with the high bit set sort above smaller ones, as unsigned numbers do.
  const std::vector<Row> rows{
      {base, base, 0},
      {QUuid(0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), base, 1}, // data1 decides before data2
      {QUuid(0x10, 0x1f, 0xffff, 9, 9, 9, 9, 9, 9, 9, 9), base, -1},
      {QUuid(0x10, 0x20, 0x31, 0, 0, 0, 0, 0, 0, 0, 0), base, 1},
      {QUuid(0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 7, 9), base, 1}, // last byte
      {QUuid(0xffffffff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), base, 1}, // unsigned data1
      {QUuid(0x10, 0x20, 0x30, 0x80, 0, 0, 0, 0, 0, 0, 0),
       QUuid(0x10, 0x20, 0x30, 0x7f, 0xff, 0, 0, 0, 0, 0, 0), 1}, // unsigned bytes
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.a.toString().toStdString());
    EXPECT_EQ(compare_uuids(row.a, row.b), row.expected);
    EXPECT_EQ(compare_uuids(row.b, row.a), -row.expected);
    EXPECT_EQ(Widget::Uuid{row.a} == Widget::Uuid{row.b}, row.expected == 0);
    EXPECT_EQ(Widget::Uuid{row.a} < Widget::Uuid{row.b}, row.expected < 0);
  }
}

TEST(UuidIdentifiableObject, EachObjectGetsItsOwnFixedIdentity) {
  const Widget first, second;
  EXPECT_FALSE(first.get_uuid().is_null());
  EXPECT_NE(first.get_uuid(), second.get_uuid());
  // Random version means the identity is generated randomly, not derived from a name or time.
  EXPECT_EQ(first.get_uuid().quuid().version(), QUuid::Random);
  static_assert(!std::is_same_v<Widget::Uuid, Gadget::Uuid>);
  static_assert(!std::is_convertible_v<Widget::Uuid, Gadget::Uuid>);
  // The typed wrapper adds nothing to QUuid's 16 bytes.
  static_assert(sizeof(Widget::Uuid) == 16);
}

TEST(UuidIdentifiableObject, IdentityIsWrittenAsLowerCaseTextWithoutBraces) {
  const Widget::Uuid id{
      QUuid(0x67C8770B, 0x44F1, 0x410A, 0xAB, 0x9A, 0xF9, 0xB5, 0x44, 0x6F, 0x13, 0xEE)};
  EXPECT_EQ(fmt::format("{}", id), "67c8770b-44f1-410a-ab9a-f9b5446f13ee");
  // Any identity prints as 36 characters: 32 hex digits and four hyphens.
  EXPECT_EQ(fmt::format("{}", Gadget{}.get_uuid()).size(), 36u);
  // An unknown presentation letter in the spec makes formatting throw.
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:Q}"), id), fmt::format_error);
}

} // namespace
} // namespace movena::utils
