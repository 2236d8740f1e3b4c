/*
 * Display names for each note length and note type; each map keys every enumerator of its enum, so
 * a lookup with a valid value always finds a name.
 */
#include "dsp/note_length.h"

namespace movena::dsp {

const std::unordered_map<NoteLength, std::string_view> note_length_names{
    {NoteLength::Bar, "bar"},          {NoteLength::Beat, "beat"},
    {NoteLength::Note_2_1, "2/1"},     {NoteLength::Note_1_1, "1/1"},
    {NoteLength::Note_1_2, "1/2"},     {NoteLength::Note_1_4, "1/4"},
    {NoteLength::Note_1_8, "1/8"},     {NoteLength::Note_1_16, "1/16"},
    {NoteLength::Note_1_32, "1/32"},   {NoteLength::Note_1_64, "1/64"},
    {NoteLength::Note_1_128, "1/128"},
};

const std::unordered_map<NoteType, std::string_view> note_type_names{
    {NoteType::Normal, "normal"},
    {NoteType::Dotted, "dotted"},
    {NoteType::Triplet, "triplet"},
};

} // namespace movena::dsp
