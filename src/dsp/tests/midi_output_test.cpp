// MIDI sent out of a processor's output port, read where the next stage reads it: in the port's
// current events after the port's own block, as a graph runs them.
#include "dsp/midi_output.h"

#include "dsp/processor_base.h"

#include "support/fader_rig.h"
#include "support/midi_events.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace movena::dsp {
namespace {

using test::ProcessingContext;

// Both producers are prepared for blocks of up to this many frames; the blocks run here hold 32
// and 16.
constexpr std::uint32_t max_block_length = 64;

using test::events_of;
using test::note_on;

// The base's own pass-through, with one MIDI input and one MIDI output.
class PassThrough : public ProcessorBase {
public:
  // The MIDI input is registered as input_ports_[0] and the output as output_ports_[0]; input()
  // and output() read those slots, while block processing comes from ProcessorBase.
  PassThrough(PortRegistry &ports, ParameterRegistry &params) : ProcessorBase(ports, params, "p") {
    input_ports_.push_back(port_registry_.create_object<MidiPort>("in", PortFlow::Input));
    output_ports_.push_back(port_registry_.create_object<MidiPort>("out", PortFlow::Output));
  }
  MidiPort &input() const { return *input_ports_[0].get_object_as<MidiPort>(); }
  MidiPort &output() const { return *output_ports_[0].get_object_as<MidiPort>(); }
};

// A prepared producer with its MIDI ports, and the block that runs it then its output port.
struct Producer {
  // Producer holds references into objects built by a row's with_producer, so it is only valid
  // inside the body that lambda calls.
  graph::IProcessable &processor;
  MidiPort &input;
  MidiPort &output;
  ProcessingContext context;

  // The processor and then its output port take the same block, so the port's pass works on
  // exactly the frames the processor produced.
  void run(std::uint32_t offset, std::uint32_t count) {
    const auto block = ProcessingContext::block(offset, count);
    processor.process_block(block, context.transport, context.tempo_map);
    output.process_block(block, context.transport, context.tempo_map);
  }
};

TEST(MidiOutput, EveryProducerSendsTheBlocksEventsThroughItsOutputPortsOwnBlock) {
  struct Row {
    const char *what;
    // Each row builds its producer on its own stack and hands it to the body, so everything is
    // torn down before the next row.
    std::function<void(const std::function<void(Producer &)> &)> with_producer;
  };
  const Row rows[] = {
      {"pass-through",
       [](const auto &body) {
         PortRegistry ports;
         ParameterRegistry params;
         PassThrough processor{ports, params};
         processor.prepare_for_processing(nullptr, 48000, max_block_length);
         Producer producer{processor, processor.input(), processor.output()};
         body(producer);
       }},
      {"MIDI fader at unity gain",
       [](const auto &body) {
         test::FaderRig rig{Fader::Type::Midi};
         rig.prepare(99, max_block_length); // below 100 Hz the gain is at unity at once
         Producer producer{rig.fader, rig.midi_input(), rig.midi_output()};
         body(producer);
       }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    row.with_producer([](Producer &producer) {
      // Events at times 2, 10 and 45 go straight into the input's current events; only 10 lies in
      // the first block, frames 8 to 39, and only 45 in the second, frames 40 to 55, while 2 lies
      // before both.
      auto &input = producer.input.midi_events().current_events;
      for (const auto &event : {note_on(2, 1), note_on(10, 2), note_on(45, 3)})
        input.push_back(event);

      producer.run(8, 32);
      EXPECT_EQ(
          events_of(producer.output.midi_events().current_events), std::vector{note_on(10, 2)})
          << "only the block's event, after the port's own block";

      producer.run(40, 16);
      EXPECT_EQ(
          events_of(producer.output.midi_events().current_events), std::vector{note_on(45, 3)})
          << "the next block's event, and none of the first block's";
      // After both blocks no event is left waiting in the output's queue.
      EXPECT_EQ(producer.output.midi_events().queued_events.size(), 0u) << "nothing piles up";
    });
  }
}

// A message's time is the block's start plus its frame, clamped to the block's last frame: with
// start 8, frame 3 gives 11, and frame 40 in a 16-frame block gives 8 + 15 = 23; an empty block
// refuses the message.
TEST(MidiOutput, AMessageTakesItsFrameInTheBlock) {
  const struct {
    const char *what;
    std::uint32_t frame;
    std::uint32_t count;
    bool sent;
    std::uint32_t time;
  } cases[] = {
      {"inside the block", 3, 16, true, 11},
      {"on the last frame", 15, 16, true, 23},
      {"past the block: its last frame", 40, 16, true, 23},
      {"an empty block takes nothing", 0, 0, false, 0},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    MidiPort port{"out", PortFlow::Output};
    port.prepare_for_processing(nullptr, 48000, max_block_length);
    ProcessingContext context;
    const auto block = ProcessingContext::block(8, row.count);

    // The return value reports whether the message was queued; the port's own block then moves it
    // into current events.
    EXPECT_EQ(send_midi_message(port, {0x90, 60, 100}, row.frame, block), row.sent);
    port.process_block(block, context.transport, context.tempo_map);

    const auto events = events_of(port.midi_events().current_events);
    if (row.sent) {
      EXPECT_EQ(events, (std::vector{MidiEvent{.raw_message = {0x90, 60, 100}, .time = row.time}}));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }

  // This port is never prepared; it takes max_midi_events sends at frame 0 and refuses the next
  // one.
  MidiPort full{"out", PortFlow::Output};
  for (std::size_t i = 0; i < max_midi_events; ++i)
    ASSERT_TRUE(send_midi_message(full, {0x90, 60, 100}, 0, ProcessingContext::block(0, 16)));
  EXPECT_FALSE(send_midi_message(full, {0x90, 60, 100}, 0, ProcessingContext::block(0, 16)))
      << "a full queue refuses";
}

} // namespace
} // namespace movena::dsp
