/*
 * Tests the port objects: the state of fresh MIDI, audio and CV ports, how PortRegistry owns ports
 * through the references it hands out, node names from a designation provider, the connection
 * cache keeping only upstream ports of the same kind, and how PortVariant's index and predicates
 * line up with port types.
 */
#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/port_registry.h"

#include "support/fake_graph_node.h"

#include <gtest/gtest.h>

#include <functional>

namespace movena::dsp {
namespace {

// Before any preparing, the MIDI vectors already reserve max_midi_events, while audio and CV ports
// have no buffers or ring buffers yet.
TEST(PortModel, FreshPortsHaveTheirKindAndNoBuffers) {
  const MidiPort midi("midi in", PortFlow::Input);
  EXPECT_EQ(midi.type(), PortType::Midi);
  EXPECT_EQ(midi.flow(), PortFlow::Input);
  EXPECT_GE(midi.midi_events().current_events.capacity(), max_midi_events);
  EXPECT_GE(midi.midi_events().queued_events.capacity(), max_midi_events);
  EXPECT_EQ(midi.ring_buffer(), nullptr);

  const AudioPort audio(
      "audio out", PortFlow::Output, AudioPort::BusLayout::Stereo, 2,
      AudioPort::Purpose::Sidechain);
  EXPECT_EQ(audio.type(), PortType::Audio);
  EXPECT_EQ(audio.buffer(), nullptr);
  EXPECT_TRUE(audio.ring_buffers().empty());
  EXPECT_FALSE(audio.clip_enabled());
  EXPECT_EQ(audio.purpose(), AudioPort::Purpose::Sidechain);
  EXPECT_GE(audio.monotonic_time_ns(), 0);

  const CVPort cv("cv", PortFlow::Input);
  EXPECT_EQ(cv.type(), PortType::CV);
  EXPECT_TRUE(cv.buffer().empty());
  EXPECT_EQ(cv.ring_buffer(), nullptr);
}

// A port lives in the registry while its returned reference does; resetting the CV reference
// removes it, taking the size from 3 to 2.
TEST(PortModel, RegistryOwnsEachKindOfPortUntilTheLastReferenceGoes) {
  PortRegistry registry;
  auto midi = registry.create_object<MidiPort>("midi in", PortFlow::Input);
  auto audio = registry.create_object<AudioPort>(
      "audio out", PortFlow::Output, AudioPort::BusLayout::Stereo, 2, AudioPort::Purpose::Main);
  auto cv = registry.create_object<CVPort>("cv", PortFlow::Input);
  ASSERT_EQ(registry.size(), 3u);

  EXPECT_TRUE(is_midi_port(registry.find_by_id_or_throw(midi.id())));
  const PortVariant found = registry.find_by_id_or_throw(audio.id());
  ASSERT_TRUE(is_audio_port(found));
  // The registry sets itself as the parent of each port it creates.
  EXPECT_EQ(std::get<AudioPort *>(found)->parent(), &registry);
  EXPECT_TRUE(is_cv_port(registry.find_by_id_or_throw(cv.id())));

  const auto cv_id = cv.id();
  cv = {};
  EXPECT_FALSE(registry.contains(cv_id));
  EXPECT_EQ(registry.size(), 2u);
}

// Without a provider the node name is the label; once an empty provider is set, asking for the
// name calls the empty std::function and throws bad_function_call.
TEST(PortModel, NodeNameComesFromTheDesignationProvider) {
  CVPort port("Cutoff", PortFlow::Input);
  const graph::IProcessable &processable = port;
  EXPECT_EQ(processable.get_node_name(), utils::Utf8String("Cutoff"));
  EXPECT_EQ(processable.get_latency(), 0u);

  port.set_full_designation_provider(
      [](const Port &p) { return utils::Utf8String("Synth/" + p.label().str()); });
  EXPECT_EQ(port.get_node_name(), utils::Utf8String("Synth/Cutoff"));

  port.set_full_designation_provider({});
  EXPECT_THROW(port.get_node_name(), std::bad_function_call);
}

// The CV destination has a MIDI and a CV node upstream, but its cache holds only the CV source.
TEST(PortModel, CacheTakesOnlyUpstreamPortsOfTheSameKind) {
  MidiPort midi_source("midi", PortFlow::Output);
  CVPort cv_source("cv", PortFlow::Output);
  CVPort destination("in", PortFlow::Input);
  test::FakeGraphNode midi_node(midi_source);
  test::FakeGraphNode cv_node(cv_source);
  test::FakeGraphNode destination_node(destination);
  destination_node.add_upstream(midi_node);
  destination_node.add_upstream(cv_node);

  destination.prepare_for_processing(&destination_node, 48000, 16);
  ASSERT_EQ(destination.port_connections_cache().size(), 1u);
  EXPECT_EQ(destination.port_connections_cache()[0].first, &cv_source);

  // Preparing again with a node rebuilds the cache rather than adding to it.
  destination.prepare_for_processing(&destination_node, 48000, 16);
  EXPECT_EQ(destination.port_connections_cache().size(), 1u);
}

// The variant index is 2 for CVPort and 0 for MidiPort, while MidiPort's type() is 1, so
// predicates go by variant index and the two orderings differ.
TEST(PortModel, VariantPredicatesFollowTheVariantOrderNotThePortType) {
  CVPort cv("cv", PortFlow::Input);
  const PortVariant variant{&cv};
  EXPECT_EQ(variant.index(), 2u);
  EXPECT_TRUE(is_cv_port(variant));
  EXPECT_FALSE(is_audio_port(variant));
  EXPECT_FALSE(is_midi_port(variant));
  EXPECT_THROW(std::get<AudioPort *>(variant), std::bad_variant_access);

  MidiPort midi("midi", PortFlow::Input);
  EXPECT_EQ(PortVariant{&midi}.index(), 0u);
  EXPECT_EQ(static_cast<int>(midi.type()), 1);
}

} // namespace
} // namespace movena::dsp
