/*
 * Tests how an AudioPort mixes the block of each upstream port into its buffer, copies from
 * another port, clears, prepares and releases its buffers, feeds its per-channel ring buffers and
 * keeps its connection cache. AudioPortGraph wires output ports through fake graph nodes into one
 * input port, then prepares and fills each one; process runs the destination's process_block over
 * one block. Results are checked either as one constant per channel over the block, or bit for bit
 * against a copy of the destination buffer worked through JUCE's addFrom, so a signed zero or a
 * different order of additions shows as a failure.
 */
#include "dsp/audio_port.h"

#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace movena::dsp {
namespace {

using Layout = AudioPort::BusLayout;
// The default block covers samples 2 to 5 of an 8-sample buffer: offset 2, count 4.
constexpr std::uint32_t buffer_length = 8;
constexpr std::uint32_t block_offset = 2;
constexpr std::uint32_t block_count = 4;
constexpr float unset = -7.0f;
// Gain each channel of a stereo source gets when it is summed into a mono destination, as the
// expected values assume.
constexpr float k = AudioPort::stereo_to_mono_gain;

// Every test port has the same name and the Main purpose; only layout, channel count and flow
// differ. Construction throws std::invalid_argument for too few channels, as a later test checks.
std::unique_ptr<AudioPort> make_port(Layout layout, std::uint8_t channels, PortFlow flow) {
  return std::make_unique<AudioPort>("port", flow, layout, channels, AudioPort::Purpose::Main);
}

/// Fills each channel with its value, or marks the buffer clear when there are none.
void fill(AudioPort &port, const std::vector<float> &channel_values) {
  // Clearing first sets the clear mark; an empty list returns here and keeps it, while writing any
  // channel drops it. The list is indexed by channel without a check, so it needs one value per
  // buffer channel.
  auto &buffer = *port.buffer();
  buffer.clear();
  if (channel_values.empty())
    return;
  for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
    const float value = channel_values[static_cast<std::size_t>(channel)];
    juce::FloatVectorOperations::fill(
        buffer.getWritePointer(channel), value, buffer.getNumSamples());
  }
}

struct PortSpec {
  Layout layout;
  std::uint8_t channels;
  /// One constant per channel, or none for a buffer marked clear.
  std::vector<float> values;
};

/// Audio ports wired into one destination through fake graph nodes.
class AudioPortGraph {
public:
  // Each source gets its own fake node, added upstream of the destination's node, and is filled
  // only after preparation, since the buffer is null until then and comes out clear. The
  // destination is prepared last, once all upstream nodes exist; the tests index its connection
  // cache by source position in this order.
  AudioPortGraph(
      const std::vector<PortSpec> &sources, const PortSpec &destination,
      std::uint32_t length = buffer_length)
      : destination_(make_port(destination.layout, destination.channels, PortFlow::Input)),
        destination_node_(*destination_) {
    for (const auto &spec : sources) {
      sources_.push_back(make_port(spec.layout, spec.channels, PortFlow::Output));
      source_nodes_.push_back(std::make_unique<test::FakeGraphNode>(*sources_.back()));
      destination_node_.add_upstream(*source_nodes_.back());
      sources_.back()->prepare_for_processing(source_nodes_.back().get(), 48000, length);
      fill(*sources_.back(), spec.values);
    }
    destination_->prepare_for_processing(&destination_node_, 48000, length);
    fill(*destination_, destination.values);
  }

  AudioPort &destination() { return *destination_; }
  AudioPort &source(std::size_t index) { return *sources_[index]; }

  // Defaults to the 2..5 block; the transport and tempo map come from the shared processing
  // context.
  void process(std::uint32_t offset = block_offset, std::uint32_t count = block_count) {
    destination_->process_block(
        test::ProcessingContext::block(offset, count), context_.transport, context_.tempo_map);
  }

private:
  std::vector<std::unique_ptr<AudioPort>> sources_;
  std::vector<std::unique_ptr<test::FakeGraphNode>> source_nodes_;
  // destination_node_ is built from *destination_ in the initializer list, and members are
  // initialized in declaration order, so destination_ must stay declared before it.
  std::unique_ptr<AudioPort> destination_;
  test::FakeGraphNode destination_node_;
  test::ProcessingContext context_;
};

/// Checks the block holds `expected_block` (one value per channel) and the rest of the buffer
/// what it held before, or that the whole buffer is zero and marked clear.
void expect_block(
    const AudioPort &port, const PortSpec &before, const std::vector<float> &expected_block,
    bool expected_clear) {
  const auto &buffer = *port.buffer();
  EXPECT_EQ(buffer.hasBeenCleared(), expected_clear);
  // With expected_clear every sample must be 0. Otherwise samples inside the block take the
  // channel's expected_block value and those outside keep the value from before, or 0 when the
  // buffer was clear; with the defaults samples 2 to 5 are the block and 0, 1, 6 and 7 lie
  // outside.
  for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
    const auto index = static_cast<std::size_t>(channel);
    const float outside = before.values.empty() ? 0.0f : before.values[index];
    for (int i = 0; i < buffer.getNumSamples(); ++i) {
      const bool in_block = i >= int{block_offset} && i < int{block_offset + block_count};
      const float expected = expected_clear ? 0.0f : (in_block ? expected_block[index] : outside);
      EXPECT_FLOAT_EQ(buffer.getSample(channel, i), expected)
          << "channel " << channel << " sample " << i;
    }
  }
}

struct MixCase {
  const char *name;
  std::vector<PortSpec> sources;
  PortSpec destination;
  // Turns on the destination's clip flag before processing; expected_block goes unread when
  // expected_clear is set.
  bool clip;
  /// Per destination channel: the value of every sample of the block.
  std::vector<float> expected_block;
  bool expected_clear;
};

class AudioPortMixing : public testing::TestWithParam<MixCase> {};

TEST_P(AudioPortMixing, MixesTheBlockOfEveryUpstreamPort) {
  const auto &c = GetParam();
  AudioPortGraph graph(c.sources, c.destination);
  graph.destination().set_clip_enabled(c.clip);
  graph.process();
  expect_block(graph.destination(), c.destination, c.expected_block, c.expected_clear);
}

// A spec with no values leaves the port's buffer marked clear.
const PortSpec clear_mono{Layout::Mono, 1, {}};
const PortSpec clear_stereo{Layout::Stereo, 2, {}};

// Worked values: a stereo source of 0.5 and 0.25 into mono gives k*0.5 + k*0.25. With clip, 1.25 +
// 1.25 = 2.5 is limited to 2.0, while 0.5 - 1.5 = -1.0 and 1.9 stay; without the flag 2.5 is kept.
// A 2-channel stereo source into a 4- or 3-channel stereo destination zeroes the whole destination
// and marks it clear, even what an earlier matching connection added.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioPortMixing,
    testing::Values(
        MixCase{
            "StereoToMonoSumsBothChannels",
            {{Layout::Stereo, 2, {0.5f, 0.25f}}},
            clear_mono,
            false,
            {k * 0.5f + k * 0.25f},
            false},
        MixCase{
            "MonoToStereoFeedsEveryChannel",
            {{Layout::Mono, 1, {0.3f}}},
            clear_stereo,
            false,
            {0.3f, 0.3f},
            false},
        MixCase{
            "SameChannelsAddChannelByChannel",
            {{Layout::Stereo, 2, {0.1f, 0.2f}}, {Layout::Stereo, 2, {0.3f, 0.4f}}},
            clear_stereo,
            false,
            {0.4f, 0.6f},
            false},
        MixCase{
            "MultiChannelMonoAddsChannelByChannel",
            {{Layout::Mono, 3, {0.1f, 0.2f, 0.3f}}, {Layout::Mono, 3, {0.4f, 0.4f, 0.4f}}},
            {Layout::Mono, 3, {}},
            false,
            {0.5f, 0.6f, 0.7f},
            false},
        MixCase{
            "TwoChannelMonoFromStereoAddsChannelByChannel",
            {{Layout::Stereo, 2, {0.1f, 0.2f}}},
            {Layout::Mono, 2, {}},
            false,
            {0.1f, 0.2f},
            false},
        MixCase{
            "AddsToWhatTheBufferHolds",
            {{Layout::Mono, 1, {0.25f}}},
            {Layout::Mono, 1, {0.5f}},
            false,
            {0.75f},
            false},
        MixCase{
            "ClearSourceAddsNothingToAClearBuffer",
            {clear_stereo},
            clear_stereo,
            false,
            {0.0f, 0.0f},
            true},
        MixCase{
            "ClearSourceAddsNothingToAFilledBuffer",
            {clear_stereo},
            {Layout::Stereo, 2, {0.5f, 0.5f}},
            false,
            {0.5f, 0.5f},
            false},
        MixCase{
            "StereoChannelCountMismatchWipesAndMarksClear",
            {{Layout::Stereo, 2, {0.5f, 0.5f}}},
            {Layout::Stereo, 4, {0.9f, 0.9f, 0.9f, 0.9f}},
            false,
            {},
            true},
        MixCase{
            "MismatchDiscardsEarlierConnections",
            {{Layout::Mono, 1, {0.5f}}, {Layout::Stereo, 2, {0.5f, 0.5f}}},
            {Layout::Stereo, 3, {}},
            false,
            {},
            true},
        MixCase{
            "ClipLeavesAPeakOf1Point9",
            {{Layout::Stereo, 2, {0.95f, -0.95f}}, {Layout::Stereo, 2, {0.95f, -0.95f}}},
            clear_stereo,
            true,
            {1.9f, -1.9f},
            false},
        MixCase{
            "ClipLimitsAPeakOf2Point5To2OnEveryChannel",
            {{Layout::Stereo, 2, {1.25f, 0.5f}}, {Layout::Stereo, 2, {1.25f, -1.5f}}},
            clear_stereo,
            true,
            {2.0f, -1.0f},
            false},
        MixCase{
            "NoClipWithoutTheFlag",
            {{Layout::Mono, 1, {1.5f}}, {Layout::Mono, 1, {1.0f}}},
            clear_mono,
            false,
            {2.5f},
            false}),
    [](const auto &info) { return info.param.name; });

/// One pass that adds a source channel into a destination channel, or, with the source
/// `wipe`, a connection whose layouts do not match.
struct ChannelAdd {
  // Position of the source port in the case, or wipe.
  std::size_t source;
  int source_channel;
  int channel;
  // Gain given to addFrom: the connection's multiplier, times k when a stereo source goes into
  // mono.
  float gain;
};
// A pass with this source clears the whole expected buffer instead of adding; its other fields are
// ignored.
constexpr std::size_t wipe = std::numeric_limits<std::size_t>::max();

struct MixOrderCase {
  const char *name;
  /// A source filled with values marks its samples random; an empty one stays clear.
  std::vector<PortSpec> sources;
  /// Per connection.
  std::vector<float> multipliers;
  // Its values, as for a source, only choose between random samples and a clear buffer.
  PortSpec destination;
  /// What mixing must equal, bit for bit: these passes of JUCE's addFrom, in order.
  std::vector<ChannelAdd> passes;
};

/// Random samples with signed zeros among them, where overwriting and adding to 0 differ.
void fill_random(juce::AudioBuffer<float> &buffer, std::mt19937 &random) {
  // Every fifth sample, from index 0, is -0.0; the rest are uniform in [-1, 1).
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    for (int i = 0; i < buffer.getNumSamples(); ++i)
      buffer.setSample(channel, i, i % 5 == 0 ? -0.0f : sample(random));
}

/// Same clear mark and same bits in every sample.
void expect_same_bits(
    const juce::AudioBuffer<float> &mixed, const juce::AudioBuffer<float> &expected) {
  EXPECT_EQ(mixed.hasBeenCleared(), expected.hasBeenCleared());
  for (int channel = 0; channel < mixed.getNumChannels(); ++channel) {
    // memcmp compares bits, so -0.0 against +0.0 fails here where EXPECT_FLOAT_EQ would pass.
    EXPECT_EQ(
        std::memcmp(
            mixed.getReadPointer(channel), expected.getReadPointer(channel),
            static_cast<std::size_t>(mixed.getNumSamples()) * sizeof(float)),
        0)
        << "channel " << channel;
  }
}

class AudioPortMixingOrder : public testing::TestWithParam<MixOrderCase> {};

TEST_P(AudioPortMixingOrder, EqualsOnePassPerSourceBitForBit) {
  // A 64-sample buffer and a 37-sample block from sample 3, so samples lie on both sides of an
  // odd-length block.
  constexpr std::uint32_t length = 64;
  constexpr std::uint32_t offset = 3;
  constexpr std::uint32_t count = 37;
  const auto &c = GetParam();
  AudioPortGraph graph(c.sources, c.destination, length);
  // Fixed seed: each run draws the same samples, source by source and then the destination.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < c.sources.size(); ++i) {
    if (!c.sources[i].values.empty())
      fill_random(*graph.source(i).buffer(), random);
    // Connection i of the cache is taken to come from source i.
    graph.destination().port_connections_cache()[i].second->multiplier = c.multipliers[i];
  }
  if (!c.destination.values.empty())
    fill_random(*graph.destination().buffer(), random);

  // Copied before processing, so the passes start from exactly what the destination held, random
  // bits or clear mark included.
  juce::AudioBuffer<float> expected(*graph.destination().buffer());
  for (const ChannelAdd &pass : c.passes) {
    if (pass.source == wipe) {
      expected.clear();
      continue;
    }
    // Each pass reads and writes only the block, at the same offset in source and destination.
    expected.addFrom(
        pass.channel, int{offset}, *graph.source(pass.source).buffer(), pass.source_channel,
        int{offset}, int{count}, pass.gain);
  }
  graph.process(offset, count);
  expect_same_bits(*graph.destination().buffer(), expected);
}

const PortSpec random_mono{Layout::Mono, 1, {1.0f}};
const PortSpec random_stereo{Layout::Stereo, 2, {1.0f, 1.0f}};

// Stereo into stereo takes one pass per channel, 0 to 0 and 1 to 1; stereo into mono takes two
// passes into channel 0, each at the multiplier times k, such as -3 * k for the last source of the
// third case. In the last case source 1 has 3 channels against the destination's 2: the wipe drops
// source 0's passes and the random destination, then mono source 2 adds at gain 2 into both
// channels and clear source 3's passes change nothing.
INSTANTIATE_TEST_SUITE_P(
    Sources, AudioPortMixingOrder,
    testing::Values(
        MixOrderCase{
            "FourStereoSourcesIntoAClearBuffer",
            {random_stereo, random_stereo, random_stereo, random_stereo},
            {1.0f, 1.0f, 1.0f, 1.0f},
            clear_stereo,
            {{0, 0, 0, 1.0f},
             {0, 1, 1, 1.0f},
             {1, 0, 0, 1.0f},
             {1, 1, 1, 1.0f},
             {2, 0, 0, 1.0f},
             {2, 1, 1, 1.0f},
             {3, 0, 0, 1.0f},
             {3, 1, 1, 1.0f}}},
        MixOrderCase{
            "MoreSourcesThanOnePassTakesAddToAFilledBuffer",
            std::vector<PortSpec>(11, random_mono),
            std::vector<float>(11, 1.0f),
            random_mono,
            {{0, 0, 0, 1.0f},
             {1, 0, 0, 1.0f},
             {2, 0, 0, 1.0f},
             {3, 0, 0, 1.0f},
             {4, 0, 0, 1.0f},
             {5, 0, 0, 1.0f},
             {6, 0, 0, 1.0f},
             {7, 0, 0, 1.0f},
             {8, 0, 0, 1.0f},
             {9, 0, 0, 1.0f},
             {10, 0, 0, 1.0f}}},
        MixOrderCase{
            "GainsOfOneAndOthersInterleaved",
            {random_mono, random_stereo, random_mono, random_mono, random_mono, random_stereo},
            {1.0f, 1.0f, 0.5f, 0.0f, 1.0f, -3.0f},
            clear_mono,
            {{0, 0, 0, 1.0f},
             {1, 0, 0, k},
             {1, 1, 0, k},
             {2, 0, 0, 0.5f},
             {3, 0, 0, 0.0f},
             {4, 0, 0, 1.0f},
             {5, 0, 0, -3.0f * k},
             {5, 1, 0, -3.0f * k}}},
        MixOrderCase{
            "MismatchStartsAgainFromAClearBuffer",
            {random_stereo,
             {Layout::Stereo, 3, {1.0f, 1.0f, 1.0f}},
             random_mono,
             clear_stereo,
             random_stereo},
            {1.0f, 1.0f, 2.0f, 1.0f, 1.0f},
            random_stereo,
            {{0, 0, 0, 1.0f},
             {0, 1, 1, 1.0f},
             {wipe, 0, 0, 0.0f},
             {2, 0, 0, 2.0f},
             {2, 0, 1, 2.0f},
             {3, 0, 0, 1.0f},
             {3, 1, 1, 1.0f},
             {4, 0, 0, 1.0f},
             {4, 1, 1, 1.0f}}}),
    [](const auto &info) { return info.param.name; });

struct BetweenBlocksCase {
  const char *name;
  /// What happens after the first block; it may process blocks of its own.
  std::function<void(AudioPortGraph &)> change;
};

class AudioPortMixingBetweenBlocks : public testing::TestWithParam<BetweenBlocksCase> {};

// Mixing may reuse what it worked out for the last block: whatever changed since must show.
TEST_P(AudioPortMixingBetweenBlocks, FollowsWhatChangedSinceTheLastBlock) {
  constexpr std::uint32_t offset = 3;
  constexpr std::uint32_t count = 37;
  // Three random stereo sources into a random stereo destination, all filled from seed 11 before
  // the first block.
  AudioPortGraph graph({random_stereo, random_stereo, random_stereo}, random_stereo, 64);
  std::mt19937 random(11);
  for (std::size_t i = 0; i < 3; ++i)
    fill_random(*graph.source(i).buffer(), random);
  fill_random(*graph.destination().buffer(), random);
  graph.process(offset, count);
  GetParam().change(graph);

  // JUCE's addFrom skips clear sources and gains of 0, and copies into a buffer marked clear.
  juce::AudioBuffer<float> expected(*graph.destination().buffer());
  // Built from the connections and buffers as the change left them, so it starts from whatever the
  // first block and the change produced.
  const auto &cache = graph.destination().port_connections_cache();
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const PortConnection &connection = *cache[i].second;
    const auto add = [&](int source_channel, int channel) {
      expected.addFrom(
          channel, int{offset}, *graph.source(i).buffer(), source_channel, int{offset}, int{count},
          connection.multiplier);
    };
    if (!connection.enabled)
      continue;
    // A mapping adds one source channel into one destination channel; without one, each stereo
    // source adds channel 0 to 0 and 1 to 1.
    if (connection.channel_mapping) {
      add(connection.channel_mapping->first, connection.channel_mapping->second);
    } else {
      add(0, 0);
      add(1, 1);
    }
  }
  graph.process(offset, count);
  expect_same_bits(*graph.destination().buffer(), expected);
}

// Processes one block while the port is clear, then refills it from seed 5, so the next block
// meets a port that was clear in the block before.
AudioPort &process_and_refill(AudioPortGraph &graph, AudioPort &port) {
  graph.process(3, 37);
  std::mt19937 random(5);
  fill_random(*port.buffer(), random);
  return port;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AudioPortMixingBetweenBlocks,
    testing::Values(
        BetweenBlocksCase{"Nothing", [](AudioPortGraph &) {}},
        BetweenBlocksCase{
            "Gain",
            [](AudioPortGraph &graph) {
              graph.destination().port_connections_cache()[1].second->multiplier = 0.5f;
            }},
        BetweenBlocksCase{
            "GainTo0",
            [](AudioPortGraph &graph) {
              graph.destination().port_connections_cache()[0].second->multiplier = 0.0f;
            }},
        BetweenBlocksCase{
            "Disabled",
            [](AudioPortGraph &graph) {
              graph.destination().port_connections_cache()[0].second->enabled = false;
            }},
        BetweenBlocksCase{
            "Mapping",
            [](AudioPortGraph &graph) {
              // Source 2 then adds only its channel 1, into destination channel 0.
              graph.destination().port_connections_cache()[2].second->channel_mapping =
                  PortConnection::ChannelMapping{1, 0};
            }},
        BetweenBlocksCase{
            "SourceCleared", [](AudioPortGraph &graph) { graph.source(1).buffer()->clear(); }},
        BetweenBlocksCase{
            "SourceFilledAfterAClearBlock",
            [](AudioPortGraph &graph) {
              graph.source(0).buffer()->clear();
              process_and_refill(graph, graph.source(0));
            }},
        BetweenBlocksCase{
            "DestinationCleared",
            [](AudioPortGraph &graph) { graph.destination().clear_buffer(0, 64); }},
        BetweenBlocksCase{
            "DestinationFilledAfterAClearBlock",
            [](AudioPortGraph &graph) {
              // Clearing all 64 samples marks the destination clear.
              graph.destination().clear_buffer(0, 64);
              process_and_refill(graph, graph.destination());
            }},
        BetweenBlocksCase{
            "EmptyBlockIntoAClearBuffer",
            [](AudioPortGraph &graph) {
              graph.destination().clear_buffer(0, 64);
              // A block of 0 samples; the next block must still match the expected buffer built
              // from the clear destination.
              graph.process(3, 0);
            }}),
    [](const auto &info) { return info.param.name; });

TEST(AudioPort, EmptyBlockAddsNothing) {
  AudioPortGraph graph({{Layout::Mono, 1, {0.5f}}}, clear_mono);
  // A block of 0 samples at offset 0: the source holds 0.5 everywhere, yet the clear destination
  // keeps its clear mark.
  graph.destination().process_block(
      test::ProcessingContext::block(0, 0), dsp::ITransport{}, dsp::TempoMap{});
  EXPECT_TRUE(graph.destination().buffer()->hasBeenCleared());
}

TEST(AudioPort, DisabledConnectionIsSkipped) {
  AudioPortGraph graph({{Layout::Mono, 1, {0.5f}}}, clear_mono);
  // With the only connection disabled nothing is added, so the clear mark stays.
  graph.destination().port_connections_cache()[0].second->enabled = false;
  graph.process();
  EXPECT_TRUE(graph.destination().buffer()->hasBeenCleared());
}

TEST(AudioPort, ChannelMappingMixesOneChannelAndSkipsChannelsOutOfRange) {
  AudioPortGraph graph(
      {{Layout::Stereo, 2, {0.1f, 0.2f}},
       {Layout::Stereo, 2, {0.4f, 0.8f}},
       {Layout::Stereo, 2, {0.4f, 0.8f}}},
      clear_stereo);
  const auto &cache = graph.destination().port_connections_cache();
  // Each mapping pairs a source channel with a destination channel. Source 0 adds its channel 1
  // (0.2) into channel 0; source 1 names source channel 2, which a stereo source lacks, and source
  // 2 names destination channel 5; both are skipped, so channel 1 stays 0.
  cache[0].second->channel_mapping = PortConnection::ChannelMapping{1, 0};
  cache[1].second->channel_mapping = PortConnection::ChannelMapping{2, 1};
  cache[2].second->channel_mapping = PortConnection::ChannelMapping{0, 5};
  graph.process();

  const auto &buffer = *graph.destination().buffer();
  EXPECT_FLOAT_EQ(buffer.getSample(0, block_offset), 0.2f);
  EXPECT_FLOAT_EQ(buffer.getSample(1, block_offset), 0.0f);
}

TEST(AudioPort, RejectsTooFewChannelsForTheLayout) {
  // Stereo needs at least 2 channels and Mono at least 1; more channels are accepted for either.
  EXPECT_THROW(make_port(Layout::Stereo, 1, PortFlow::Input), std::invalid_argument);
  EXPECT_THROW(make_port(Layout::Mono, 0, PortFlow::Input), std::invalid_argument);
  EXPECT_THROW(make_port(Layout::Stereo, 0, PortFlow::Input), std::invalid_argument);
  EXPECT_NO_THROW(make_port(Layout::Mono, 3, PortFlow::Input));
  EXPECT_NO_THROW(make_port(Layout::Stereo, 6, PortFlow::Input));
}

TEST(AudioPort, PreparationBuildsAClearBufferAndOneRingBufferPerChannel) {
  auto port = make_port(Layout::Stereo, 2, PortFlow::Output);
  EXPECT_EQ(port->buffer(), nullptr);
  // A null node is accepted, and a length of 0 still gives a cleared buffer of 1 sample.
  port->prepare_for_processing(nullptr, 48000, 0);
  ASSERT_NE(port->buffer(), nullptr);
  EXPECT_EQ(port->buffer()->getNumSamples(), 1);
  EXPECT_TRUE(port->buffer()->hasBeenCleared());
  EXPECT_EQ(port->buffer()->getSample(1, 0), 0.0f);

  port->prepare_for_processing(nullptr, 48000, 256);
  EXPECT_EQ(port->buffer()->getNumChannels(), 2);
  EXPECT_EQ(port->buffer()->getNumSamples(), 256);
  ASSERT_EQ(port->ring_buffers().size(), 2u);
  // 256 * 8 + 1 slots: a ring buffer holds at most capacity - 1 elements, so each channel keeps
  // eight buffers' worth of samples.
  EXPECT_EQ(port->ring_buffers()[0]->capacity, 256u * 8 + 1);

  // Releasing drops both the buffer and every ring buffer.
  port->release_resources();
  EXPECT_EQ(port->buffer(), nullptr);
  EXPECT_TRUE(port->ring_buffers().empty());
}

TEST(AudioPort, RingBuffersReceiveTheBlockOnlyWhileReaderIsRegistered) {
  AudioPortGraph graph({{Layout::Mono, 1, {0.5f}}}, clear_stereo);
  auto &port = graph.destination();
  // With no reader registered the block is mixed into the buffer but nothing is pushed to the ring
  // buffers.
  graph.process();
  EXPECT_EQ(port.ring_buffers()[0]->size(), 0u);

  port.register_ring_buffer_reader();
  graph.process();
  for (const auto &ring : port.ring_buffers()) {
    // Each channel's ring gets one element per sample of the block.
    ASSERT_EQ(ring->size(), block_count);
    float value = 0.0f;
    ASSERT_TRUE(ring->pop(value));
    EXPECT_FLOAT_EQ(value, 1.0f); // the block after two passes of 0.5
  }
  port.unregister_ring_buffer_reader();
}

TEST(AudioPort, ClearBufferMarksClearOnlyWhenTheWholeBufferIsCleared) {
  auto port = make_port(Layout::Mono, 1, PortFlow::Input);
  port->prepare_for_processing(nullptr, 48000, buffer_length);
  fill(*port, {0.5f});

  // Clearing samples 0 to 3 zeroes them but leaves the mark off, since samples 4 to 7 still hold
  // 0.5.
  port->clear_buffer(0, 4);
  EXPECT_FALSE(port->buffer()->hasBeenCleared());
  EXPECT_EQ(port->buffer()->getSample(0, 3), 0.0f);
  EXPECT_EQ(port->buffer()->getSample(0, 4), 0.5f);

  port->clear_buffer(0, buffer_length);
  EXPECT_TRUE(port->buffer()->hasBeenCleared());
}

struct CopyCase {
  const char *name;
  PortSpec source;
  PortSpec destination;
  std::vector<float> expected_block;
  bool expected_clear;
};

class AudioPortCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(AudioPortCopy, OverwritesTheBlockWithTheSourcesConvertedLayout) {
  const auto &c = GetParam();
  AudioPortGraph graph({c.source}, c.destination);
  // Copying runs on the block directly, without process_block, and replaces what mixing would add
  // to.
  graph.destination().copy_audio_from(
      graph.source(0), test::ProcessingContext::block(block_offset, block_count));
  expect_block(graph.destination(), c.destination, c.expected_block, c.expected_clear);
}

// A clear source zeroes the block of a filled destination without marking it clear, and leaves a
// clear destination clear, so its expected_block is empty. A 2-channel stereo source into a
// 4-channel stereo destination wipes the whole buffer and marks it clear, as mixing does.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioPortCopy,
    testing::Values(
        CopyCase{
            "StereoToMonoGivesTheSameSumAsMixing",
            {Layout::Stereo, 2, {0.5f, 0.25f}},
            {Layout::Mono, 1, {0.9f}},
            {k * 0.5f + k * 0.25f},
            false},
        CopyCase{
            "MonoToStereoCopiesIntoEveryChannel",
            {Layout::Mono, 1, {0.3f}},
            clear_stereo,
            {0.3f, 0.3f},
            false},
        CopyCase{
            "SameChannelsReplaceWhatWasThere",
            {Layout::Stereo, 2, {0.1f, 0.2f}},
            {Layout::Stereo, 2, {0.9f, 0.9f}},
            {0.1f, 0.2f},
            false},
        CopyCase{
            "ClearSourceZeroesTheBlockOfAFilledBuffer",
            clear_stereo,
            {Layout::Stereo, 2, {0.9f, 0.9f}},
            {0.0f, 0.0f},
            false},
        CopyCase{
            "MultiChannelMonoCopiesChannelByChannel",
            {Layout::Mono, 3, {0.1f, 0.2f, 0.3f}},
            {Layout::Mono, 3, {0.9f, 0.9f, 0.9f}},
            {0.1f, 0.2f, 0.3f},
            false},
        CopyCase{"ClearSourceKeepsAClearBufferClear", clear_stereo, clear_stereo, {}, true},
        CopyCase{
            "ChannelCountMismatchWipesAndMarksClear",
            {Layout::Stereo, 2, {0.5f, 0.5f}},
            {Layout::Stereo, 4, {0.9f, 0.9f, 0.9f, 0.9f}},
            {},
            true}),
    [](const auto &info) { return info.param.name; });

TEST(AudioPort, ANullNodeKeepsTheConnectionCache) {
  AudioPortGraph graph({{Layout::Mono, 1, {0.5f}}}, clear_mono);
  auto &port = graph.destination();
  ASSERT_EQ(port.port_connections_cache().size(), 1u);
  // The cached connection is flagged as a private copy and names the source and destination ports
  // by their ids.
  const auto *connection = port.port_connections_cache()[0].second.get();
  EXPECT_TRUE(connection->is_private_copy);
  EXPECT_EQ(connection->source_id, graph.source(0).get_uuid());
  EXPECT_EQ(connection->destination_id, port.get_uuid());

  // Preparing again without a node must keep the cache: the same connection object, not just an
  // equal one, stays in place.
  port.prepare_for_processing(nullptr, 48000, buffer_length);
  ASSERT_EQ(port.port_connections_cache().size(), 1u);
  EXPECT_EQ(port.port_connections_cache()[0].second.get(), connection);
}

} // namespace
} // namespace movena::dsp
