#pragma once

#include <string_view>
#include <unordered_map>

namespace movena::dsp {

/// A musical time value: a whole bar, one beat, or a fraction of a whole note.
enum class NoteLength {
  Bar,
  Beat,
  Note_2_1,
  Note_1_1,
  Note_1_2,
  Note_1_4,
  Note_1_8,
  Note_1_16,
  Note_1_32,
  Note_1_64,
  Note_1_128,
};

/// How a note length is played: as written, dotted (half as long again) or as a triplet.
enum class NoteType {
  Normal,
  Dotted,
  Triplet,
};

/// The display name of every note length ("bar", "beat", "2/1" ... "1/128").
extern const std::unordered_map<NoteLength, std::string_view> note_length_names;
/// The display name of every note type ("normal", "dotted", "triplet").
extern const std::unordered_map<NoteType, std::string_view> note_type_names;

} // namespace movena::dsp
