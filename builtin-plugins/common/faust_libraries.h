/*
 * Holds constant metadata tables, one array per library, each entry pairing a function name with a
 * key and its text. Entries with an empty function name hold the library's own keys, such as its
 * name and version. Texts that several entries cite sit once in faust_library_texts and are pulled
 * in by using. In the metadata call, the equalizer, the limiter and the Butterworth cut pass these
 * arrays, each with its list of function names.
 */
#pragma once
// The Faust libraries the DSPs are built from, each library's metadata written once: its name and
// version, its own attribution and that of its functions, as the installed libraries declare them.
// A DSP names the libraries it declares and, for each, the functions whose attribution it carries.

#include "common/metadata.h"

namespace movena::builtin {

namespace faust_library_texts {
inline constexpr const char jos[] = "Julius O. Smith III";
inline constexpr const char jos_2003[] =
    "Copyright (C) 2003-2019 by Julius O. Smith III <jos@ccrma.stanford.edu>";
inline constexpr const char jos_2014[] =
    "Copyright (C) 2014-2020 by Julius O. Smith III <jos@ccrma.stanford.edu>";
inline constexpr const char jos_old_author[] = "Julius O. Smith (jos at ccrma.stanford.edu)";
inline constexpr const char stk_mit[] = "MIT-style STK-4.3 license";
inline constexpr const char stk[] = "STK-4.3";
inline constexpr const char lgpl[] = "LGPL with exception";
inline constexpr const char deprecated[] =
    "This library is deprecated and is not maintained anymore. It will be removed in August 2017.";
} // namespace faust_library_texts

namespace faust_libraries {
using namespace faust_library_texts;

// amp_follower_ar has the only function entry, and the limiter names it.
inline constexpr LibraryEntry analyzers[] = {
    {"", {"analyzers.lib/name", "Faust Analyzer Library"}},
    {"", {"analyzers.lib/version", "1.3.0"}},
    {"amp_follower_ar",
     {"analyzers.lib/amp_follower_ar:author", "Jonatan Liljedahl, revised by Romain Michon"}},
};

// Name and version only, so a DSP that names basics carries no function attributions from it.
inline constexpr LibraryEntry basics[] = {
    {"", {"basics.lib/name", "Faust Basic Element Library"}},
    {"", {"basics.lib/version", "1.22.0"}},
};

// Three entries for each of the two functions the limiter names, citing the same three shared
// texts.
inline constexpr LibraryEntry compressors[] = {
    {"", {"compressors.lib/name", "Faust Compressor Effect Library"}},
    {"", {"compressors.lib/version", "1.6.0"}},
    {"compression_gain_mono", {"compressors.lib/compression_gain_mono:author", jos}},
    {"compression_gain_mono", {"compressors.lib/compression_gain_mono:copyright", jos_2014}},
    {"compression_gain_mono", {"compressors.lib/compression_gain_mono:license", stk_mit}},
    {"compressor_stereo", {"compressors.lib/compressor_stereo:author", jos}},
    {"compressor_stereo", {"compressors.lib/compressor_stereo:copyright", jos_2014}},
    {"compressor_stereo", {"compressors.lib/compressor_stereo:license", stk_mit}},
};

// Library keys only.
inline constexpr LibraryEntry delays[] = {
    {"", {"delays.lib/name", "Faust Delay Library"}},
    {"", {"delays.lib/version", "1.2.0"}},
};

inline constexpr LibraryEntry envelopes[] = {
    {"", {"envelopes.lib/author", "GRAME"}},
    {"", {"envelopes.lib/copyright", "GRAME"}},
    {"", {"envelopes.lib/license", lgpl}},
    {"", {"envelopes.lib/name", "Faust Envelope Library"}},
    {"", {"envelopes.lib/version", "1.3.0"}},
    {"adsr", {"envelopes.lib/adsr:author", "Yann Orlarey and Andrey Bundin"}},
};

// Functions with author, copyright and licence: allpass_comb, filterbank, fir, highshelf, iir,
// low_shelf, lowpass, lowshelf, peak_eq, peak_eq_cq, pole, resonlp, tf1, tf1s, tf2, tf2s.
// highpass declares no licence; lowpass0_highpass1 its copyright under its bare name.
#define MOVENA_JOS_FILTER(function)                                                                \
  {#function, {"filters.lib/" #function ":author", jos}},                                          \
      {#function, {"filters.lib/" #function ":copyright", jos_2003}}, {                            \
#function, {                                                                                   \
      "filters.lib/" #function ":license", stk_mit                                                 \
    }                                                                                              \
  }

inline constexpr LibraryEntry filters[] = {
    {"", {"filters.lib/name", "Faust Filters Library"}},
    {"", {"filters.lib/version", "1.7.1"}},
    MOVENA_JOS_FILTER(allpass_comb),
    MOVENA_JOS_FILTER(filterbank),
    MOVENA_JOS_FILTER(fir),
    {"highpass", {"filters.lib/highpass:author", jos}},
    {"highpass", {"filters.lib/highpass:copyright", jos_2003}},
    MOVENA_JOS_FILTER(highshelf),
    MOVENA_JOS_FILTER(iir),
    MOVENA_JOS_FILTER(low_shelf),
    MOVENA_JOS_FILTER(lowpass),
    {"lowpass0_highpass1", {"filters.lib/lowpass0_highpass1", jos_2003}},
    {"lowpass0_highpass1", {"filters.lib/lowpass0_highpass1:author", jos}},
    MOVENA_JOS_FILTER(lowshelf),
    MOVENA_JOS_FILTER(peak_eq),
    MOVENA_JOS_FILTER(peak_eq_cq),
    MOVENA_JOS_FILTER(pole),
    MOVENA_JOS_FILTER(resonlp),
    MOVENA_JOS_FILTER(tf1),
    MOVENA_JOS_FILTER(tf1s),
    MOVENA_JOS_FILTER(tf2),
    MOVENA_JOS_FILTER(tf2s),
};

#undef MOVENA_JOS_FILTER

inline constexpr LibraryEntry maths[] = {
    {"", {"maths.lib/author", "GRAME"}},  {"", {"maths.lib/copyright", "GRAME"}},
    {"", {"maths.lib/license", lgpl}},    {"", {"maths.lib/name", "Faust Math Library"}},
    {"", {"maths.lib/version", "2.9.0"}},
};

// The installed library declares nothing for its gates.
inline constexpr LibraryEntry misceffects[] = {
    {"", {"misceffects.lib/name", "Misc Effects Library"}},
    {"", {"misceffects.lib/version", "2.5.2"}},
    {"gate_gain_mono", {"misceffects.lib/gate_gain_mono:author", jos}},
    {"gate_gain_mono", {"misceffects.lib/gate_gain_mono:license", stk}},
    {"gate_stereo", {"misceffects.lib/gate_stereo:author", jos}},
    {"gate_stereo", {"misceffects.lib/gate_stereo:license", stk}},
};

// Name and version only.
inline constexpr LibraryEntry noises[] = {
    {"", {"noises.lib/name", "Faust Noise Generator Library"}},
    {"", {"noises.lib/version", "1.5.0"}},
};

// The installed library declares nothing for its phasor.
inline constexpr LibraryEntry oscillators[] = {
    {"", {"oscillators.lib/name", "Faust Oscillator Library"}},
    {"", {"oscillators.lib/version", "1.7.0"}},
    {"lf_sawpos", {"oscillators.lib/lf_sawpos:author", "Bart Brouns, revised by Stéphane Letz"}},
    {"lf_sawpos", {"oscillators.lib/lf_sawpos:licence", stk}},
    {"phasor", {"oscillators.lib/phasor:author", "Faust library contributors"}},
    {"phasor", {"oscillators.lib/phasor:licence", stk}},
    {"sawN", {"oscillators.lib/sawN:author", jos}},
    {"sawN", {"oscillators.lib/sawN:license", stk}},
};

// Name and version only; every DSP shown names this library.
inline constexpr LibraryEntry platform[] = {
    {"", {"platform.lib/name", "Generic Platform Library"}},
    {"", {"platform.lib/version", "1.3.0"}},
};

// Name and version only.
inline constexpr LibraryEntry reverbs[] = {
    {"", {"reverbs.lib/name", "Faust Reverb Library"}},
    {"", {"reverbs.lib/version", "1.5.1"}},
};

// hadamard's author is the only function entry.
inline constexpr LibraryEntry routes[] = {
    {"", {"routes.lib/name", "Faust Signal Routing Library"}},
    {"", {"routes.lib/version", "1.3.0"}},
    {"hadamard", {"routes.lib/hadamard:author", "Remy Muller, revised by Romain Michon"}},
};

inline constexpr LibraryEntry signals[] = {
    {"", {"signals.lib/name", "Faust Routing Library"}},
    {"", {"signals.lib/version", "1.6.0"}},
    {"onePoleSwitching",
     {"signals.lib/onePoleSwitching:author", "Jonatan Liljedahl, revised by Dario Sanfilippo"}},
    {"onePoleSwitching", {"signals.lib/onePoleSwitching:licence", stk}},
};

// The older libraries, deprecated since 2017.
inline constexpr LibraryEntry effect[] = {
    {"", {"effect.lib/author", jos_old_author}},
    {"", {"effect.lib/copyright", jos}},
    {"", {"effect.lib/deprecated", deprecated}},
    {"", {"effect.lib/exciter_author", "Priyanka Shekar (pshekar@ccrma.stanford.edu)"}},
    {"", {"effect.lib/exciter_copyright", "Copyright (c) 2013 Priyanka Shekar"}},
    {"", {"effect.lib/exciter_license", "MIT License (MIT)"}},
    {"", {"effect.lib/exciter_name", "Harmonic Exciter"}},
    {"", {"effect.lib/exciter_version", "1.0"}},
    {"", {"effect.lib/license", stk}},
    {"", {"effect.lib/name", "Faust Audio Effect Library"}},
    {"", {"effect.lib/version", "1.33"}},
};

// Library-wide keys only, including a reference key and the shared deprecation notice that effect,
// math and music also carry.
inline constexpr LibraryEntry filter[] = {
    {"", {"filter.lib/author", jos_old_author}},
    {"", {"filter.lib/copyright", jos}},
    {"", {"filter.lib/deprecated", deprecated}},
    {"", {"filter.lib/license", stk}},
    {"", {"filter.lib/name", "Faust Filter Library"}},
    {"", {"filter.lib/reference", "https://ccrma.stanford.edu/~jos/filters/"}},
    {"", {"filter.lib/version", "1.29"}},
};

// The same six library-wide keys as music, with its own name and version.
inline constexpr LibraryEntry math[] = {
    {"", {"math.lib/author", "GRAME"}},        {"", {"math.lib/copyright", "GRAME"}},
    {"", {"math.lib/deprecated", deprecated}}, {"", {"math.lib/license", lgpl}},
    {"", {"math.lib/name", "Math Library"}},   {"", {"math.lib/version", "1.0"}},
};

// Like math, it has only library-wide keys and no function entries.
inline constexpr LibraryEntry music[] = {
    {"", {"music.lib/author", "GRAME"}},        {"", {"music.lib/copyright", "GRAME"}},
    {"", {"music.lib/deprecated", deprecated}}, {"", {"music.lib/license", lgpl}},
    {"", {"music.lib/name", "Music Library"}},  {"", {"music.lib/version", "1.0"}},
};

} // namespace faust_libraries
} // namespace movena::builtin
