#pragma once

#include "common/butterworth_cut.h"

namespace movena::builtin::bass_cut {

struct Settings {
  static constexpr const char *box_label = "Bass Cut";
  static constexpr float default_frequency = 200.0f;
  static constexpr CutResponse response = CutResponse::high_pass;
  static constexpr MetadataEntry metadata[] = {
      {"description", "2nd-order Butterworth bass cut"},
      {"filename", "bass_cut.dsp"},
      {"filters.lib/highpass:author", "Julius O. Smith III"},
      {"filters.lib/highpass:copyright",
       "Copyright (C) 2003-2019 by Julius O. Smith III <jos@ccrma.stanford.edu>"},
      {"name", "Bass Cut"},
  };
};

using mydsp = ButterworthCut<Settings>;

} // namespace movena::builtin::bass_cut
