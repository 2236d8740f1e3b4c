#pragma once
// How a built-in DSP declares its metadata: the keys every DSP shares, its own keys, and those of
// the Faust libraries it is built from, joined and declared in ascending byte order of the key.

#include <faust/gui/meta.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace movena::builtin {

struct MetadataEntry {
  const char *key;
  const char *value;
};

// One key of a library; `function` is empty for the library's own keys, which every DSP built
// from the library declares.
struct LibraryEntry {
  std::string_view function;
  MetadataEntry entry;
};

using FaustLibrary = std::span<const LibraryEntry>;

// A library as one DSP declares it: its own keys and those of the listed functions.
struct LibraryUse {
  FaustLibrary library;
  std::initializer_list<std::string_view> functions = {};
};

// Keys every built-in DSP declares beside its own.
inline constexpr std::array<MetadataEntry, 9> common_metadata{{
    {"author", "Movena DAW"},
    {"compile_options", "-lang cpp -ct 1 -es 1 -mcd 16 -single -ftz 0"},
    {"copyright", "(c) Movena DAW developers"},
    {"license", "AGPL-3.0-or-later"},
    {"movena-utils.lib/copyright", "(c) Movena DAW developers"},
    {"movena-utils.lib/license", "AGPL-3.0-or-later"},
    {"movena-utils.lib/name", "Movena utils"},
    {"movena-utils.lib/version", "1.0"},
    {"version", "1.0"},
}};

// The common keys, `own` and the keys of `libraries`, sorted by key. A function missing from its
// library's table is a fault of the DSP's list: std::logic_error.
inline std::vector<MetadataEntry>
joined_metadata(std::span<const MetadataEntry> own, std::initializer_list<LibraryUse> libraries) {
  std::vector<MetadataEntry> all(common_metadata.begin(), common_metadata.end());
  all.insert(all.end(), own.begin(), own.end());
  for (const auto &use : libraries) {
    for (const auto &[function, entry] : use.library) {
      if (function.empty() ||
          std::find(use.functions.begin(), use.functions.end(), function) != use.functions.end()) {
        all.push_back(entry);
      }
    }
    for (const auto function : use.functions) {
      if (std::none_of(use.library.begin(), use.library.end(), [&](const LibraryEntry &e) {
            return e.function == function;
          })) {
        throw std::logic_error("no library metadata for function " + std::string(function));
      }
    }
  }
  std::sort(all.begin(), all.end(), [](const MetadataEntry &a, const MetadataEntry &b) {
    return std::strcmp(a.key, b.key) < 0;
  });
  return all;
}

// Declares the common keys, the DSP's own keys and its libraries' keys, in ascending byte order.
template <std::size_t own_count>
void declare_metadata(
    Meta *meta, const MetadataEntry (&own)[own_count],
    std::initializer_list<LibraryUse> libraries) {
  for (const auto &entry : joined_metadata(own, libraries)) {
    meta->declare(entry.key, entry.value);
  }
}

} // namespace movena::builtin
