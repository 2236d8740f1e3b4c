#pragma once

#include "common/butterworth_cut.h"

namespace movena::builtin::treble_cut {

struct Settings {
  static constexpr const char *box_label = "Treble Cut";
  static constexpr float default_frequency = 5000.0f;
  static constexpr CutResponse response = CutResponse::low_pass;
  static constexpr MetadataEntry metadata[] = {
      {"description", "2nd-order Butterworth treble cut"},
      {"filename", "treble_cut.dsp"},
      {"filters.lib/lowpass:author", "Julius O. Smith III"},
      {"filters.lib/lowpass:copyright",
       "Copyright (C) 2003-2019 by Julius O. Smith III <jos@ccrma.stanford.edu>"},
      {"filters.lib/lowpass:license", "MIT-style STK-4.3 license"},
      {"name", "Treble Cut"},
  };
};

using mydsp = ButterworthCut<Settings>;

} // namespace movena::builtin::treble_cut
