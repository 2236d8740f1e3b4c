/*
 * Tests the counted references of a JackRegistry. The fixture creates one MonoJack and one
 * StereoJack, each held by a single fixture reference, so each starts with a count of 1. Copies
 * add one to the count and moves hand it over. When assignment drops the last reference to an
 * object, the object is destroyed, which the tests see through a QPointer going null.
 */
#include "registry_test_kinds.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace movena::utils::test {
namespace {

// Holders of references need the kinds' base only, not the kinds themselves.
class Sink : public QObject, public UuidIdentifiableObject<Sink> {};
class LateSink;
struct SinkHolder {
  UuidReference<OwningObjectRegistry<std::variant<LateSink *>, Sink>> sink;
};
// The check runs while LateSink is still incomplete.
static_assert(std::is_same_v<decltype(SinkHolder{}.sink.id()), const Sink::Uuid &>);

class UuidReferenceTest : public ::testing::Test {
protected:
  // Each live JackReference to the object adds one to the registry's count for its id.
  std::optional<std::int32_t> count(const JackReference &ref) const {
    return jacks_.reference_count(ref.id());
  }

  JackRegistry jacks_;
  JackReference a_ = jacks_.create_object<MonoJack>("a");
  JackReference b_ = jacks_.create_object<StereoJack>("b", 2);
};

TEST_F(UuidReferenceTest, CopyAddsACountAndMoveTransfersIt) {
  JackReference copy = a_;
  EXPECT_EQ(count(a_), 2);
  JackReference moved = std::move(copy);
  EXPECT_FALSE(copy.is_engaged());
  EXPECT_EQ(moved.id(), a_.id());
  // The move hands the copy's count to `moved`, so the total stays at 2.
  EXPECT_EQ(count(a_), 2);
}

TEST_F(UuidReferenceTest, CopyAssignmentReleasesTheOldObject) {
  QPointer<Jack> a = a_.get_object_as<MonoJack>();
  const auto b_id = b_.id();
  // `a_` held the only reference to "a", so dropping it destroys the object.
  a_ = b_;
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(a_.id(), b_id);
  EXPECT_EQ(count(b_), 2);
}

TEST_F(UuidReferenceTest, MoveAssignmentReleasesTheOldObjectAndKeepsTheCount) {
  QPointer<Jack> a = a_.get_object_as<MonoJack>();
  const auto b_id = b_.id();
  a_ = std::move(b_);
  EXPECT_TRUE(a.isNull());
  EXPECT_FALSE(b_.is_engaged());
  EXPECT_EQ(a_.id(), b_id);
  // `b_`'s count moves into `a_`, so "b" keeps a count of 1.
  EXPECT_EQ(count(a_), 1);
}

TEST_F(UuidReferenceTest, SelfAssignmentKeepsTheCount) {
  auto &self = a_;
  // Self-assignment must neither drop nor add a count; a drop first would destroy the only object.
  a_ = self;
  EXPECT_EQ(count(a_), 1);
  a_ = std::move(self);
  ASSERT_TRUE(a_.is_engaged());
  EXPECT_EQ(count(a_), 1);
}

TEST_F(UuidReferenceTest, ListsOfReferencesKeepCountsAcrossGrowth) {
  std::vector<JackReference> list;
  for (int i = 0; i < 33; ++i)
    list.push_back(a_);
  // 33 copies plus `a_` make 34. Moving elements as the vector grows adds nothing.
  EXPECT_EQ(count(a_), 34);
  list.clear();
  EXPECT_EQ(count(a_), 1);
}

TEST_F(UuidReferenceTest, ResolvesToTheExpectedKind) {
  EXPECT_EQ(a_.get_object_as<MonoJack>()->label(), "a");
  EXPECT_EQ(b_.get_object_as<StereoJack>()->channels(), 2);
  // Asking for a kind the object is not throws instead of returning null.
  EXPECT_THROW(a_.get_object_as<StereoJack>(), std::bad_variant_access);
  EXPECT_EQ(a_.registry(), &jacks_);
}

TEST_F(UuidReferenceTest, DisengagedReferenceHoldsNothing) {
  JackReference none;
  EXPECT_FALSE(none.is_engaged());
  EXPECT_EQ(none.registry(), nullptr);
  // A disengaged reference has no id, so asking for one throws.
  EXPECT_THROW(none.id(), std::bad_optional_access);
  EXPECT_THROW(none.get_object(), std::bad_optional_access);
  JackReference copy = none;
  EXPECT_FALSE(copy.is_engaged());
}

} // namespace
} // namespace movena::utils::test
