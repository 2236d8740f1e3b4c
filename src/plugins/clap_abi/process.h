// One block of processing: audio buffers, events and the transport.
#pragma once

#include "events.h"

CLAP_ABI_BEGIN

typedef struct clap_audio_buffer {
  // Exactly one of data32 and data64 is set, with channel_count channels.
  float **data32;
  double **data64;
  uint32_t channel_count;
  uint32_t latency;
  uint64_t constant_mask; // bit n set: channel n holds one value for the whole block
} clap_audio_buffer_t;

enum {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process {
  int64_t steady_time; // sample counter, -1 when not available
  uint32_t frames_count;
  const clap_event_transport_t *transport; // null for a free-running host

  const clap_audio_buffer_t *audio_inputs;
  clap_audio_buffer_t *audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;

  const clap_input_events_t *in_events;
  const clap_output_events_t *out_events;
} clap_process_t;

CLAP_ABI_END
