/*
 * Treble Cut is ButterworthCut instantiated with these settings: a low-pass response defaulting to
 * 5000 Hz, its box label, and the metadata its DSP declares.
 */
#pragma once

#include "common/butterworth_cut.h"

namespace movena::builtin::treble_cut {

struct Settings {
  static constexpr const char *box_label = "Treble Cut";
  static constexpr float default_frequency = 5000.0f;
  static constexpr CutResponse response = CutResponse::low_pass;
  static constexpr std::string_view filter_function = "lowpass";
  static constexpr MetadataEntry metadata[] = {
      {"description", "2nd-order Butterworth treble cut"},
      {"filename", "treble_cut.dsp"},
      {"name", "Treble Cut"},
  };
};

using mydsp = ButterworthCut<Settings>;

} // namespace movena::builtin::treble_cut
