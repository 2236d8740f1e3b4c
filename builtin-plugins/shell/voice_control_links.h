#pragma once
// The synthesiser's voice wrapper groups each of the DSP's controls, except those it sets per
// voice, into one zone that drives the same control of all its voices: the host's parameters, a
// restored state and the MIDI layer write that group zone. The wrapper itself copies it into the
// voices only from the architecture's 40 ms timer, which walks every instance's controls on the
// message thread. VoiceControlLinks pairs each group zone with the voice zones it drives, so the
// processor copies them before every block, for its own voices only.
#include "control_path.h"

#include <faust/dsp/dsp.h>
#include <faust/gui/DecoratorUI.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movena::builtin {

class VoiceControlLinks {
public:
  // The links of `dsp`'s voices; none for a DSP without a voice wrapper.
  explicit VoiceControlLinks(::dsp &dsp) {
    Collector collector;
    dsp.buildUserInterface(&collector);
    for (const auto &[path, group] : collector.group_zones) {
      for (FAUSTFLOAT *voice : collector.voice_zones[path]) {
        links_.emplace_back(group, voice);
      }
    }
  }

  // Writes every group zone's value into its voices' zones; allocates nothing, takes no lock.
  void copy_into_voices() const noexcept {
    for (const auto &[group, voice] : links_) {
      *voice = *group;
    }
  }

private:
  // The wrapper describes each voice's own controls, in a box per voice after the grouped ones in
  // its "Voices" box, to a SoundUIInterface. Both are keyed by their path inside that box.
  class Collector final : public SoundUIInterface {
  public:
    std::map<std::string, FAUSTFLOAT *> group_zones;
    std::map<std::string, std::vector<FAUSTFLOAT *>> voice_zones;

    void openTabBox(const char *label) override { boxes_.emplace_back(label); }
    void openHorizontalBox(const char *label) override { boxes_.emplace_back(label); }
    void openVerticalBox(const char *label) override { boxes_.emplace_back(label); }
    void closeBox() override { boxes_.pop_back(); }

    void addButton(const char *label, FAUSTFLOAT *zone) override { add(label, zone); }
    void addCheckButton(const char *label, FAUSTFLOAT *zone) override { add(label, zone); }
    void addVerticalSlider(
        const char *label, FAUSTFLOAT *zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
        FAUSTFLOAT) override {
      add(label, zone);
    }
    void addHorizontalSlider(
        const char *label, FAUSTFLOAT *zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
        FAUSTFLOAT) override {
      add(label, zone);
    }
    void addNumEntry(
        const char *label, FAUSTFLOAT *zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
        FAUSTFLOAT) override {
      add(label, zone);
    }

  private:
    // The wrapper's own rule: controls whose paths end so are set per voice, never grouped.
    static bool set_per_voice(std::string_view path) {
      for (const std::string_view suffix :
           {"/freq", "/key", "/gate", "/gain", "/vel", "/velocity"}) {
        if (path.ends_with(suffix)) {
          return true;
        }
      }
      return false;
    }

    void add(const char *label, FAUSTFLOAT *zone) {
      if (boxes_.size() < 2 || boxes_[0] != "Polyphonic") {
        return;
      }
      const auto path = control_path({boxes_.begin() + 2, boxes_.end()}, label);
      if (set_per_voice(path)) {
        return;
      }
      if (boxes_[1] == "Voices") {
        group_zones[path] = zone;
      } else {
        voice_zones[path].push_back(zone);
      }
    }

    std::vector<std::string> boxes_;
  };

  std::vector<std::pair<const FAUSTFLOAT *, FAUSTFLOAT *>> links_;
};

} // namespace movena::builtin
