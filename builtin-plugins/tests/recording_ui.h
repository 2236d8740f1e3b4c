/*
 * RecordingUI is handed to a DSP's buildUserInterface and turns each callback into one text line
 * in `calls`, so a test can compare the whole call sequence as strings. Boxes that are open but
 * not yet closed form a stack in `boxes_`. Each button, check box, slider or number entry is
 * stored in `controls` under the path control_path builds from that stack and its label.
 * Declarations hold their zones back until the next open, add or close call checks them.
 * RecordingMeta keeps metadata pairs in declaration order, duplicates included.
 */
#pragma once
// A UI that writes down every call a DSP makes, one line each, and keeps each control's zone,
// path and announced default. A declaration is checked against the zone of the control that
// follows it (or, with no zone, against the box opened next).
#include "shell/control_path.h"

#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include <cstdio>
#include <string>
#include <vector>

namespace movena::builtin::testing {

// One control as add saw it. Bargraphs reach `calls` but never this list, so `zone` cannot find
// them.
struct RecordedControl {
  std::string path;
  std::string label;
  bool toggle; // a button or check box
  FAUSTFLOAT *zone;
  // Buttons and check boxes always record init 0, min 0 and max 1, because addButton and
  // addCheckButton pass those values.
  float init;
  float min;
  float max;
};

class RecordingUI : public UI {
public:
  std::vector<std::string> calls;
  std::vector<RecordedControl> controls;

  void openTabBox(const char *label) override { open("openTabBox", label); }
  void openHorizontalBox(const char *label) override { open("openHorizontalBox", label); }
  void openVerticalBox(const char *label) override { open("openVerticalBox", label); }
  // A box's own declarations carry a null zone, so checking against nullptr accepts them. A
  // declaration still pending on a real zone logs a mismatch line. An unmatched close with no open
  // box only logs the call.
  void closeBox() override {
    check_pending(nullptr, "closeBox");
    if (!boxes_.empty()) {
      boxes_.pop_back();
    }
    calls.push_back("closeBox");
  }

  void addButton(const char *label, FAUSTFLOAT *zone) override {
    add("addButton", label, zone, "", 0, 0, 1);
  }
  void addCheckButton(const char *label, FAUSTFLOAT *zone) override {
    add("addCheckButton", label, zone, "", 0, 0, 1);
  }
  void addVerticalSlider(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT step) override {
    add("addVerticalSlider", label, zone, numbers({init, min, max, step}), init, min, max);
  }
  void addHorizontalSlider(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT step) override {
    add("addHorizontalSlider", label, zone, numbers({init, min, max, step}), init, min, max);
  }
  void addNumEntry(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT step) override {
    add("addNumEntry", label, zone, numbers({init, min, max, step}), init, min, max);
  }
  void addHorizontalBargraph(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT min, FAUSTFLOAT max) override {
    bargraph("addHorizontalBargraph", label, zone, min, max);
  }
  void addVerticalBargraph(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT min, FAUSTFLOAT max) override {
    bargraph("addVerticalBargraph", label, zone, min, max);
  }
  // This is the only callback that neither records a control nor checks pending declarations, so
  // those declarations carry over to the next checked call.
  void addSoundfile(const char *label, const char *, Soundfile **) override {
    calls.push_back("addSoundfile " + quoted(label));
  }
  // Only the zone is held back. The key and value are written at once, so a declaration line comes
  // before the line of the control it describes.
  void declare(FAUSTFLOAT *zone, const char *key, const char *value) override {
    pending_zones_.push_back(zone);
    calls.push_back("declare " + quoted(key) + " " + quoted(value));
  }

  // The zone of the control at this path, or nullptr.
  FAUSTFLOAT *zone(const std::string &path) const {
    // A linear search returning the first match, so duplicate paths resolve to the earliest
    // control added.
    for (const auto &control : controls) {
      if (control.path == path) {
        return control.zone;
      }
    }
    return nullptr;
  }

private:
  static std::string quoted(const char *text) { return "\"" + std::string(text) + "\""; }

  static std::string numbers(std::initializer_list<float> values) {
    std::string text;
    for (float v : values) {
      char buffer[32];
      // Each number is led by a space so the text joins directly after the quoted label. For
      // example, init 0.5, min 0, max 1 and step 0.01 give " 0.5 0 1 0.01".
      std::snprintf(buffer, sizeof buffer, " %g", double(v));
      text += buffer;
    }
    return text;
  }

  // The label is pushed before any later control computes its path, so controls added inside this
  // box get it as their innermost segment.
  void open(const char *call, const char *label) {
    check_pending(nullptr, call);
    boxes_.emplace_back(label);
    calls.push_back(std::string(call) + " " + quoted(label));
  }

  void
  add(const char *call, const char *label, FAUSTFLOAT *zone, const std::string &numbers_text,
      float init, float min, float max) {
    check_pending(zone, call);
    calls.push_back(std::string(call) + " " + quoted(label) + numbers_text);
    // Buttons and check boxes are the only callers that pass empty number text, and `toggle` is
    // derived from that.
    const bool toggle = numbers_text.empty();
    // The path comes from the boxes open at this moment, so a control's path depends on when it is
    // added relative to closeBox calls.
    controls.push_back({control_path(boxes_, label), label, toggle, zone, init, min, max});
  }

  void bargraph(const char *call, const char *label, FAUSTFLOAT *zone, float min, float max) {
    check_pending(zone, call);
    calls.push_back(std::string(call) + " " + quoted(label) + numbers({min, max}));
  }

  // Declarations made since the last call must name the zone this call brings.
  void check_pending(FAUSTFLOAT *zone, const char *call) {
    // Each mismatched zone adds its own line, so two stray declarations give two lines. The queue
    // is emptied either way.
    for (FAUSTFLOAT *declared : pending_zones_) {
      if (declared != zone) {
        calls.push_back(std::string("(declaration on another zone than the next ") + call + ")");
      }
    }
    pending_zones_.clear();
  }

  std::vector<std::string> boxes_;
  std::vector<FAUSTFLOAT *> pending_zones_;
};

// The metadata a DSP declares, in the order it declares it.
class RecordingMeta : public Meta {
public:
  std::vector<std::pair<std::string, std::string>> entries;

  void declare(const char *key, const char *value) override { entries.emplace_back(key, value); }

  const std::string *find(const std::string &key) const {
    for (const auto &[k, v] : entries) {
      if (k == key) {
        return &v;
      }
    }
    return nullptr;
  }
};

} // namespace movena::builtin::testing
