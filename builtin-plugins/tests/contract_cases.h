#pragma once
// One row per built-in mydsp for the contract suite (contract_cases.cpp holds the table).
#include <faust/dsp/dsp.h>

#include <memory>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace movena::builtin::testing {

struct ContractCase {
  std::string_view folder;          // the plug-in's row in the settings table
  std::unique_ptr<::dsp> (*make)(); // a new, uninitialised instance
  std::string_view filename;        // its "filename" metadata
  std::string_view ui_calls;        // buildUserInterface's calls, one per line
  std::vector<std::pair<const char *, float>>
      sounding; // control paths and values that make it produce sound
  // False where a NaN input stays in the DSP's recursive state and its output stays non-finite.
  bool recovers_from_nan = true;
};

template <typename Dsp>
std::unique_ptr<::dsp> make_dsp() {
  return std::unique_ptr<::dsp>(new Dsp());
}

const std::vector<ContractCase> &contract_cases();

// Names a row by its folder in test output.
inline void PrintTo(const ContractCase &row, std::ostream *out) {
  *out << row.folder;
}

} // namespace movena::builtin::testing
