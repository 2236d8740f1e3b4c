/*
 * Tests OwningObjectRegistry through JackRegistry and KnobRegistry. create_object builds an
 * object, parents it to the registry, registers it under its UUID and returns a counted reference.
 * Each copy of a reference raises the count, and the last release destroys the object and removes
 * both its table entry and its count. Directly registered objects have no count until referenced,
 * and unregistering hands ownership back. Misuse throws "not found" or "already exists", except
 * releasing an unknown id, which is logged instead. Destroying a registry destroys every object it
 * still owns.
 */
#include "registry_test_kinds.h"

#include "support/capturing_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPointer>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace movena::utils::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

// The exact text thrown for a missing id, with the id in its lower-case UUID form.
std::string not_found(const Jack::Uuid &id) {
  return fmt::format("Object with id {} not found", id);
}

class JackRegistryTest : public ::testing::Test {
protected:
  JackRegistry jacks_;
};

TEST_F(JackRegistryTest, CreatedObjectIsOwnedFoundAndCountedOnce) {
  auto ref = jacks_.create_object<StereoJack>("in", 2);
  const auto id = ref.id();
  // The lookup returns a variant over the concrete kinds, so std::get picks out the StereoJack.
  auto *jack = std::get<StereoJack *>(jacks_.find_by_id_or_throw(id));
  EXPECT_EQ(jack->get_uuid(), id);
  EXPECT_EQ(jack->channels(), 2);
  EXPECT_EQ(jack->parent(), &jacks_);
  EXPECT_EQ(jacks_.size(), 1u);
  EXPECT_EQ(jacks_.reference_count(id), 1);
}

// QPointer becomes null when its QObject is deleted, so destruction can be seen without touching
// freed memory.
TEST_F(JackRegistryTest, LastReleasedReferenceDestroysTheObjectAndEmptiesBothTables) {
  QPointer<Jack> jack;
  Jack::Uuid id;
  {
    auto first = jacks_.create_object<MonoJack>("out");
    id = first.id();
    jack = first.get_object_as<MonoJack>();
    {
      // The copy acquires a second count; leaving this scope releases it back to one.
      const auto second = first;
      EXPECT_EQ(jacks_.reference_count(id), 2);
    }
    EXPECT_FALSE(jack.isNull());
    EXPECT_EQ(jacks_.reference_count(id), 1);
  }
  EXPECT_TRUE(jack.isNull());
  EXPECT_EQ(jacks_.size(), 0u);
  // The count is removed entirely, not left at zero.
  EXPECT_EQ(jacks_.reference_count(id), std::nullopt);
  EXPECT_THAT(
      [&] { jacks_.find_by_id_or_throw(id); }, ThrowsMessage<std::runtime_error>(not_found(id)));
}

// The second registration of the same object throws and leaves the size, count, parent and
// reference as they were.
TEST_F(JackRegistryTest, DuplicateRegistrationThrowsAndChangesNothing) {
  auto ref = jacks_.create_object<MonoJack>("out");
  auto *jack = ref.get_object_as<MonoJack>();
  EXPECT_THAT(
      [&] { jacks_.register_object(jack); },
      ThrowsMessage<std::runtime_error>(fmt::format("Object with id {} already exists", ref.id())));
  EXPECT_EQ(jacks_.size(), 1u);
  EXPECT_EQ(jacks_.reference_count(ref.id()), 1);
  EXPECT_EQ(jack->parent(), &jacks_);
  EXPECT_EQ(ref.get_object_as<MonoJack>(), jack);
}

TEST_F(JackRegistryTest, UnknownIdentityIsNotFound) {
  const Jack::Uuid unknown{QUuid::createUuid()};
  EXPECT_THAT(
      [&] { jacks_.find_by_id_or_throw(unknown); },
      ThrowsMessage<std::runtime_error>(not_found(unknown)));
  EXPECT_THAT(
      [&] { jacks_.unregister_object(unknown); },
      ThrowsMessage<std::runtime_error>(not_found(unknown)));
  EXPECT_EQ(jacks_.reference_count(unknown), std::nullopt);
}

// register_object reparents the object but creates no count, so reference_count stays nullopt
// until a reference is acquired.
TEST_F(JackRegistryTest, DirectlyRegisteredObjectHasNoCountUntilReferenced) {
  QPointer<Jack> jack = new StereoJack("aux", 4);
  const auto id = jack->get_uuid();
  jacks_.register_object(static_cast<StereoJack *>(jack.data()));
  EXPECT_EQ(jack->parent(), &jacks_);
  EXPECT_EQ(jacks_.reference_count(id), std::nullopt);
  jacks_.release_reference(id); // never acquired: the first release destroys it
  EXPECT_TRUE(jack.isNull());
  EXPECT_EQ(jacks_.size(), 0u);
}

TEST_F(JackRegistryTest, UnregisteringHandsTheObjectBack) {
  auto ref = jacks_.create_object<MonoJack>("out");
  // Unregistering clears the parent and gives up ownership; the unique_ptr then deletes the jack
  // at the end of the test.
  const std::unique_ptr<MonoJack> jack{std::get<MonoJack *>(jacks_.unregister_object(ref.id()))};
  EXPECT_EQ(jack->parent(), nullptr);
  EXPECT_EQ(jacks_.size(), 0u);
  EXPECT_EQ(jacks_.reference_count(ref.id()), std::nullopt);
}

// acquire_reference makes a count for any id, even one with no object, and adds nothing to the
// table.
TEST_F(JackRegistryTest, AcquiringAnUnknownIdentityCreatesItsCount) {
  const Jack::Uuid unknown{QUuid::createUuid()};
  jacks_.acquire_reference(unknown);
  jacks_.acquire_reference(unknown);
  EXPECT_EQ(jacks_.reference_count(unknown), 2);
  EXPECT_EQ(jacks_.size(), 0u);
}

// Releasing an id that has no count logs one Error with the not-found text and leaves a count of
// -1.
TEST_F(JackRegistryTest, ReleasingAnUnregisteredIdentityIsLoggedNotThrown) {
  movena::test::ScopedCapturingLogger logger;
  const Jack::Uuid unknown{QUuid::createUuid()};
  EXPECT_NO_THROW(jacks_.release_reference(unknown));
  EXPECT_EQ(jacks_.reference_count(unknown), -1);
  const auto records = logger->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::Error);
  EXPECT_EQ(records[0].message, not_found(unknown));
}

// After unregistering, the reference's later release leaves a count of -1, and the jack handed
// back stays alive.
TEST_F(JackRegistryTest, ReferenceOutlivingItsRegistrationReleasesQuietly) {
  std::unique_ptr<MonoJack> jack;
  {
    auto ref = jacks_.create_object<MonoJack>("out");
    jack.reset(std::get<MonoJack *>(jacks_.unregister_object(ref.id())));
  } // the reference's release finds nothing to destroy
  EXPECT_EQ(jack->label(), "out");
  EXPECT_EQ(jacks_.reference_count(jack->get_uuid()), -1);
}

// Keeps `reference` until `holder` is destroyed.
void release_on_destruction(QObject &holder, JackReference reference) {
  auto *kept = new JackReference(std::move(reference));
  QObject::connect(&holder, &QObject::destroyed, [kept] { delete kept; });
}

// The two jacks hold references to each other, so destroying either one during teardown releases
// the other's last count. The registry must ignore those releases while it destroys all three
// objects, including the directly registered plain jack.
TEST(OwningObjectRegistry, DestroyingTheRegistryDestroysWhatItOwnsAndIgnoresTheirReleases) {
  QPointer<Jack> first, second, plain;
  {
    JackRegistry jacks;
    auto first_ref = jacks.create_object<MonoJack>("first");
    auto second_ref = jacks.create_object<StereoJack>("second", 2);
    first = first_ref.get_object_as<MonoJack>();
    second = second_ref.get_object_as<StereoJack>();
    // Each holds the other: destroying either releases the other's last count.
    release_on_destruction(*first, std::move(second_ref));
    release_on_destruction(*second, std::move(first_ref));
    plain = new MonoJack("plain");
    jacks.register_object(static_cast<MonoJack *>(plain.data()));
    EXPECT_EQ(jacks.size(), 3u);
  }
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
  EXPECT_TRUE(plain.isNull());
}

// Knobs hold references into the jack registry, so the knob registry goes first.
TEST(OwningObjectRegistry, RegistryOfReferencingObjectsIsDestroyedFirst) {
  // jacks is declared first so it outlives knobs, whose knob holds a reference into it.
  JackRegistry jacks;
  QPointer<Jack> modulation;
  {
    KnobRegistry knobs;
    // The knob's constructor creates its modulation jack in jacks, which is the one jack counted
    // below.
    auto *knob = new Knob(jacks, "cutoff");
    knobs.register_object(knob);
    EXPECT_EQ(knob->modulation().registry(), &jacks);
    modulation = knob->modulation().get_object_as<MonoJack>();
    EXPECT_EQ(jacks.size(), 1u);
  }
  // The knob went with its registry and released its jack.
  EXPECT_TRUE(modulation.isNull());
  EXPECT_EQ(jacks.size(), 0u);
}

// The jack is created and registered before the knob that asks for it. Clearing the knob's
// reference unregisters the knob first and its jack after.
TEST(OwningObjectRegistry, TracesCreationRegistrationAndUnregistrationInOrder) {
  JackRegistry jacks;
  KnobRegistry knobs;
  movena::test::ScopedCapturingLogger logger;
  auto knob = knobs.create_object<Knob>(jacks, "cutoff");
  const auto knob_id = knob.id();
  const auto jack_id = knob.get_object_as<Knob>()->modulation().id();
  // Assigning an empty reference releases the knob's last count, which destroys the knob and with
  // it the reference to its jack.
  knob = {};

  // typeid names are implementation-defined, so the expected texts take them from typeid rather
  // than from literals.
  EXPECT_THAT(
      logger->messages(),
      ElementsAre(
          fmt::format("created object of type {} with ID {}", typeid(MonoJack).name(), jack_id),
          fmt::format("Registering (inserting) object {}", jack_id),
          fmt::format("created object of type {} with ID {}", typeid(Knob).name(), knob_id),
          fmt::format("Registering (inserting) object {}", knob_id),
          fmt::format("Unregistering object with id {}", knob_id),
          fmt::format("Unregistering object with id {}", jack_id)));
  for (const auto &record : logger->records())
    EXPECT_EQ(record.level, LogLevel::Trace);
  // IDs in log text use the 36-character lower-case form without braces.
  EXPECT_THAT(fmt::format("{}", knob_id), ::testing::MatchesRegex("[0-9a-f-]{36}"));
}

} // namespace
} // namespace movena::utils::test
