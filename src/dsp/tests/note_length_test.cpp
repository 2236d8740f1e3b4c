/*
 * Checks that note_length_names and note_type_names map each NoteLength and NoteType enumerator to
 * its display name, that the enumerators hold the listed integer values, and that values outside
 * them find no name. The names_of overloads pick the map by argument type, so name_of can look up
 * either enum through one generic visiting lambda.
 */
#include "dsp/note_length.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <variant>

namespace movena::dsp {
namespace {

const auto &names_of(NoteLength) {
  return note_length_names;
}
const auto &names_of(NoteType) {
  return note_type_names;
}

// Gives nullopt instead of throwing when the value is not a key, which lets the unlisted casts be
// checked like any other value.
std::optional<std::string_view> name_of(std::variant<NoteLength, NoteType> value) {
  return std::visit(
      [](auto v) -> std::optional<std::string_view> {
        const auto &names = names_of(v);
        const auto found = names.find(v);
        if (found == names.end())
          return std::nullopt;
        return found->second;
      },
      value);
}

TEST(NoteLengthNamesTest, NamesEveryLengthAndType) {
  const struct {
    std::variant<NoteLength, NoteType> value;
    int number;
    std::string_view name;
  } cases[] = {
      {NoteLength::Bar, 0, "bar"},           {NoteLength::Beat, 1, "beat"},
      {NoteLength::Note_2_1, 2, "2/1"},      {NoteLength::Note_1_1, 3, "1/1"},
      {NoteLength::Note_1_2, 4, "1/2"},      {NoteLength::Note_1_4, 5, "1/4"},
      {NoteLength::Note_1_8, 6, "1/8"},      {NoteLength::Note_1_16, 7, "1/16"},
      {NoteLength::Note_1_32, 8, "1/32"},    {NoteLength::Note_1_64, 9, "1/64"},
      {NoteLength::Note_1_128, 10, "1/128"}, {NoteType::Normal, 0, "normal"},
      {NoteType::Dotted, 1, "dotted"},       {NoteType::Triplet, 2, "triplet"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(name_of(c.value), c.name) << c.name;
    // Also pins each enumerator's underlying integer, so reordering or renumbering an enum fails
    // here.
    EXPECT_EQ(std::visit([](auto v) { return static_cast<int>(v); }, c.value), c.number) << c.name;
  }
}

TEST(NoteLengthNamesTest, HoldsOnlyTheListedValues) {
  EXPECT_EQ(note_length_names.size(), 11u);
  EXPECT_EQ(note_type_names.size(), 3u);
  // These are one below and one past the lengths' 0 to 10, as the types' -1 and 3 are for 0 to 2.
  for (const int unlisted : {-1, 11})
    EXPECT_EQ(name_of(static_cast<NoteLength>(unlisted)), std::nullopt) << unlisted;
  for (const int unlisted : {-1, 3})
    EXPECT_EQ(name_of(static_cast<NoteType>(unlisted)), std::nullopt) << unlisted;
}

} // namespace
} // namespace movena::dsp
