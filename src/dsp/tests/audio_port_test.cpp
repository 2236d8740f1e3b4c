#include "dsp/audio_port.h"

#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace movena::dsp {
namespace {

using Layout = AudioPort::BusLayout;
constexpr std::uint32_t buffer_length = 8;
constexpr std::uint32_t block_offset = 2;
constexpr std::uint32_t block_count = 4;
constexpr float unset = -7.0f;
constexpr float k = AudioPort::STEREO_TO_MONO_GAIN;

std::unique_ptr<AudioPort> make_port(Layout layout, std::uint8_t channels, PortFlow flow) {
  return std::make_unique<AudioPort>("port", flow, layout, channels, AudioPort::Purpose::Main);
}

/// Fills each channel with its value, or marks the buffer clear when there are none.
void fill(AudioPort &port, const std::vector<float> &channel_values) {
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
  AudioPortGraph(const std::vector<PortSpec> &sources, const PortSpec &destination)
      : destination_(make_port(destination.layout, destination.channels, PortFlow::Input)),
        destination_node_(*destination_) {
    for (const auto &spec : sources) {
      sources_.push_back(make_port(spec.layout, spec.channels, PortFlow::Output));
      source_nodes_.push_back(std::make_unique<test::FakeGraphNode>(*sources_.back()));
      destination_node_.add_upstream(*source_nodes_.back());
      sources_.back()->prepare_for_processing(source_nodes_.back().get(), 48000, buffer_length);
      fill(*sources_.back(), spec.values);
    }
    destination_->prepare_for_processing(&destination_node_, 48000, buffer_length);
    fill(*destination_, destination.values);
  }

  AudioPort &destination() { return *destination_; }
  AudioPort &source(std::size_t index) { return *sources_[index]; }

  void process() {
    destination_->process_block(
        test::ProcessingContext::block(block_offset, block_count), context_.transport,
        context_.tempo_map);
  }

private:
  std::vector<std::unique_ptr<AudioPort>> sources_;
  std::vector<std::unique_ptr<test::FakeGraphNode>> source_nodes_;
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

const PortSpec clear_mono{Layout::Mono, 1, {}};
const PortSpec clear_stereo{Layout::Stereo, 2, {}};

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

TEST(AudioPort, EmptyBlockAddsNothing) {
  AudioPortGraph graph({{Layout::Mono, 1, {0.5f}}}, clear_mono);
  graph.destination().process_block(
      test::ProcessingContext::block(0, 0), dsp::ITransport{}, dsp::TempoMap{});
  EXPECT_TRUE(graph.destination().buffer()->hasBeenCleared());
}

TEST(AudioPort, DisabledConnectionIsSkipped) {
  AudioPortGraph graph({{Layout::Mono, 1, {0.5f}}}, clear_mono);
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
  cache[0].second->channel_mapping = PortConnection::ChannelMapping{1, 0};
  cache[1].second->channel_mapping = PortConnection::ChannelMapping{2, 1};
  cache[2].second->channel_mapping = PortConnection::ChannelMapping{0, 5};
  graph.process();

  const auto &buffer = *graph.destination().buffer();
  EXPECT_FLOAT_EQ(buffer.getSample(0, block_offset), 0.2f);
  EXPECT_FLOAT_EQ(buffer.getSample(1, block_offset), 0.0f);
}

TEST(AudioPort, RejectsTooFewChannelsForTheLayout) {
  EXPECT_THROW(make_port(Layout::Stereo, 1, PortFlow::Input), std::invalid_argument);
  EXPECT_THROW(make_port(Layout::Mono, 0, PortFlow::Input), std::invalid_argument);
  EXPECT_THROW(make_port(Layout::Stereo, 0, PortFlow::Input), std::invalid_argument);
  EXPECT_NO_THROW(make_port(Layout::Mono, 3, PortFlow::Input));
  EXPECT_NO_THROW(make_port(Layout::Stereo, 6, PortFlow::Input));
}

TEST(AudioPort, PreparationBuildsAClearBufferAndOneRingBufferPerChannel) {
  auto port = make_port(Layout::Stereo, 2, PortFlow::Output);
  EXPECT_EQ(port->buffer(), nullptr);
  port->prepare_for_processing(nullptr, 48000, 0);
  ASSERT_NE(port->buffer(), nullptr);
  EXPECT_EQ(port->buffer()->getNumSamples(), 1);
  EXPECT_TRUE(port->buffer()->hasBeenCleared());
  EXPECT_EQ(port->buffer()->getSample(1, 0), 0.0f);

  port->prepare_for_processing(nullptr, 48000, 256);
  EXPECT_EQ(port->buffer()->getNumChannels(), 2);
  EXPECT_EQ(port->buffer()->getNumSamples(), 256);
  ASSERT_EQ(port->ring_buffers().size(), 2u);
  EXPECT_EQ(port->ring_buffers()[0]->capacity, 256u * 8 + 1);

  port->release_resources();
  EXPECT_EQ(port->buffer(), nullptr);
  EXPECT_TRUE(port->ring_buffers().empty());
}

TEST(AudioPort, RingBuffersReceiveTheBlockOnlyWhileReaderIsRegistered) {
  AudioPortGraph graph({{Layout::Mono, 1, {0.5f}}}, clear_stereo);
  auto &port = graph.destination();
  graph.process();
  EXPECT_EQ(port.ring_buffers()[0]->size(), 0u);

  port.register_ring_buffer_reader();
  graph.process();
  for (const auto &ring : port.ring_buffers()) {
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
  graph.destination().copy_audio_from(
      graph.source(0), test::ProcessingContext::block(block_offset, block_count));
  expect_block(graph.destination(), c.destination, c.expected_block, c.expected_clear);
}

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
  const auto *connection = port.port_connections_cache()[0].second.get();
  EXPECT_TRUE(connection->is_private_copy);
  EXPECT_EQ(connection->source_id, graph.source(0).get_uuid());
  EXPECT_EQ(connection->destination_id, port.get_uuid());

  port.prepare_for_processing(nullptr, 48000, buffer_length);
  ASSERT_EQ(port.port_connections_cache().size(), 1u);
  EXPECT_EQ(port.port_connections_cache()[0].second.get(), connection);
}

} // namespace
} // namespace movena::dsp
