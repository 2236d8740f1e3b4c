#pragma once
#include <string>
#include <vector>

namespace movena::builtin {

// A control's path: a slash, the labels of its enclosing boxes from the outermost inward and its
// own label, joined by slashes; a slash inside a label becomes an underscore. Spaces are kept.
inline std::string control_path(const std::vector<std::string> &boxes, const std::string &label) {
  std::string path;
  auto append = [&path](const std::string &part) {
    path += '/';
    for (char c : part) {
      path += (c == '/') ? '_' : c;
    }
  };
  for (const auto &box : boxes) {
    append(box);
  }
  append(label);
  return path;
}

} // namespace movena::builtin
