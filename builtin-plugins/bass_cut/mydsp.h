/*
 * Makes the shared stereo Butterworth cut into a high-pass bass cut. Settings supplies its box
 * label, 200 Hz default, response, filter-library function and metadata keys, and mydsp names that
 * instantiation.
 */
#pragma once

#include "common/butterworth_cut.h"

namespace movena::builtin::bass_cut {

struct Settings {
  static constexpr const char *box_label = "Bass Cut";
  static constexpr float default_frequency = 200.0f;
  static constexpr CutResponse response = CutResponse::high_pass;
  static constexpr std::string_view filter_function = "highpass";
  static constexpr MetadataEntry metadata[] = {
      {"description", "2nd-order Butterworth bass cut"},
      {"filename", "bass_cut.dsp"},
      {"name", "Bass Cut"},
  };
};

using mydsp = ButterworthCut<Settings>;

} // namespace movena::builtin::bass_cut
