#pragma once
#include "control_path.h"

#include <faust/gui/GUI.h>

#include <string>
#include <vector>

namespace movena::builtin {

// A GUI that keeps the labels of the boxes it is inside, to name its controls by path.
class BoxTrackingUI : public GUI {
public:
  void openTabBox(const char *label) override { boxes_.emplace_back(label); }
  void openHorizontalBox(const char *label) override { boxes_.emplace_back(label); }
  void openVerticalBox(const char *label) override { boxes_.emplace_back(label); }
  void closeBox() override { boxes_.pop_back(); }

protected:
  std::string path_of(const char *label) const { return control_path(boxes_, label); }

private:
  std::vector<std::string> boxes_;
};

} // namespace movena::builtin
