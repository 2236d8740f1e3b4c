/*
 * Tests PortConnection's defaults, its equality and make_private_copy. Equality looks only at the
 * source and destination ids, with direction counting, and a private copy carries the default
 * settings plus its marker.
 */
#include "dsp/port_connection.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace movena::dsp {
namespace {

using PortUuid = PortConnection::PortUuid;

// A default connection links null ids with multiplier 1, enabled, unipolar, no channel mapping and
// no parent.
TEST(PortConnection, DefaultsToAnEnabledUnipolarUnitLinkBetweenNullIdentities) {
  const PortConnection connection;
  EXPECT_TRUE(connection.source_id.is_null());
  EXPECT_TRUE(connection.destination_id.is_null());
  EXPECT_FLOAT_EQ(connection.multiplier, 1.0f);
  EXPECT_TRUE(connection.enabled);
  EXPECT_FALSE(connection.bipolar);
  EXPECT_FALSE(connection.is_private_copy);
  EXPECT_FALSE(connection.channel_mapping.has_value());
  EXPECT_EQ(connection.parent(), nullptr);
}

// The two copies differ in multiplier, enabled, bipolar and channel mapping yet compare equal;
// swapping source and destination makes them unequal.
TEST(PortConnection, EqualityComparesOnlyTheTwoPorts) {
  const PortUuid a{QUuid::createUuid()};
  const PortUuid b{QUuid::createUuid()};
  auto first = PortConnection::make_private_copy(a, b);
  auto second = PortConnection::make_private_copy(a, b);
  second->multiplier = 0.5f;
  second->enabled = false;
  second->bipolar = true;
  second->channel_mapping = PortConnection::ChannelMapping{1, 0};
  EXPECT_TRUE(*first == *second);

  auto reversed = PortConnection::make_private_copy(b, a);
  EXPECT_FALSE(*first == *reversed);
}

// Only the ids and the is_private_copy flag differ from a default connection.
TEST(PortConnection, PrivateCopyKeepsTheDefaultsAndIsMarked) {
  const PortUuid source{QUuid::createUuid()};
  const PortUuid destination{QUuid::createUuid()};
  const auto copy = PortConnection::make_private_copy(source, destination);
  EXPECT_EQ(copy->source_id, source);
  EXPECT_EQ(copy->destination_id, destination);
  EXPECT_TRUE(copy->is_private_copy);
  EXPECT_FLOAT_EQ(copy->multiplier, 1.0f);
  EXPECT_TRUE(copy->enabled);
  EXPECT_FALSE(copy->bipolar);
  EXPECT_FALSE(copy->channel_mapping.has_value());
}

} // namespace
} // namespace movena::dsp
