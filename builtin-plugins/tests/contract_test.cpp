// The contract every built-in mydsp fulfils, run over every row of contract_cases().
#include "builtin_plugin_settings.h"
#include "common/dsp_common.h"
#include "contract_cases.h"
#include "dsp_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

namespace movena::builtin::testing {
namespace {

// Linear search over the settings table. An unknown folder throws invalid_argument, which gtest
// reports as a failure of the test that asked.
const PluginSettings &settings_of(std::string_view folder) {
  for (const auto &settings : builtin_plugin_settings) {
    if (settings.folder == folder) {
      return settings;
    }
  }
  throw std::invalid_argument("no settings row for " + std::string(folder));
}

// Splits on newlines and drops empty lines, so the raw-string tables compare call for call.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  std::istringstream stream{std::string(text)};
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) {
      result.push_back(line);
    }
  }
  return result;
}

class DspContract : public ::testing::TestWithParam<ContractCase> {
protected:
  const ContractCase &row() const { return GetParam(); }
  const PluginSettings &settings() const { return settings_of(row().folder); }

  // A new instance at `rate`, its controls at their defaults, then the row's sounding values.
  std::unique_ptr<Instance> sounding(int rate = 48000) const {
    // The sounding values are written after init, because Faust's init resets every control to its
    // default.
    auto instance = std::make_unique<Instance>(row().make());
    instance->dsp->init(rate);
    for (const auto &[path, value] : row().sounding) {
      instance->control(path) = value;
    }
    return instance;
  }
};

TEST_P(DspContract, ChannelCountsMatchTheSettings) {
  auto dsp = row().make();
  EXPECT_EQ(dsp->getNumInputs(), settings().inputs);
  EXPECT_EQ(dsp->getNumOutputs(), settings().outputs);
}

TEST_P(DspContract, DescribesItsControlsInOrder) {
  Instance instance(row().make());
  EXPECT_EQ(instance.ui.calls, lines(row().ui_calls));

  // The first open* call is the outermost box. outermost_box holds "<kind> <label>": for example
  // "vertical Hall Reverb" must appear as openVerticalBox "Hall Reverb".
  const auto first_box =
      std::find_if(instance.ui.calls.begin(), instance.ui.calls.end(), [](const std::string &call) {
        return call.rfind("open", 0) == 0;
      });
  ASSERT_NE(first_box, instance.ui.calls.end());
  const auto box = settings().outermost_box;
  const auto space = box.find(' ');
  std::string kind(box.substr(0, space));
  kind[0] = char(std::toupper(kind[0]));
  EXPECT_EQ(*first_box, "open" + kind + "Box \"" + std::string(box.substr(space + 1)) + "\"");
}

TEST_P(DspContract, ResetWritesEveryAnnouncedDefault) {
  Instance instance(row().make());
  instance.dsp->init(48000);
  for (const auto &control : instance.ui.controls) {
    EXPECT_EQ(*control.zone, control.init) << control.path << " after init";
    *control.zone = control.max + 1.0f;
  }
  instance.dsp->instanceResetUserInterface();
  for (const auto &control : instance.ui.controls) {
    EXPECT_EQ(*control.zone, control.init) << control.path << " after reset";
  }
}

TEST_P(DspContract, MetadataIsSortedAndCarriesTheCommonKeys) {
  RecordingMeta meta;
  row().make()->metadata(&meta);
  // A strict less-than, so a duplicated key fails as well as an out-of-order one.
  for (size_t i = 1; i < meta.entries.size(); ++i) {
    EXPECT_LT(meta.entries[i - 1].first, meta.entries[i].first) << "at " << i;
  }
  const std::pair<std::string, std::string> expected[] = {
      {"author", "Movena DAW"},
      {"compile_options", "-lang cpp -ct 1 -es 1 -mcd 16 -single -ftz 0"},
      {"description", std::string(settings().description)},
      {"filename", std::string(row().filename)},
      {"movena-utils.lib/name", "Movena utils"},
      {"movena-utils.lib/version", "1.0"},
      {"name", std::string(settings().name)},
      {"version", "1.0"},
  };
  for (const auto &[key, value] : expected) {
    const std::string *found = meta.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, value) << key;
  }
  for (const char *key :
       {"copyright", "license", "movena-utils.lib/copyright", "movena-utils.lib/license"}) {
    EXPECT_NE(meta.find(key), nullptr) << key;
  }
  for (const char *key : {"latency_frames", "latency_samples", "latency_sec"}) {
    EXPECT_EQ(meta.find(key), nullptr) << key;
  }
  // A polyphonic row (voices > 0) must announce its voice count and turn MIDI on. A monophonic row
  // must not declare nvoices.
  if (settings().voices > 0) {
    ASSERT_NE(meta.find("nvoices"), nullptr);
    EXPECT_EQ(*meta.find("nvoices"), std::to_string(settings().voices));
    ASSERT_NE(meta.find("options"), nullptr);
    EXPECT_EQ(*meta.find("options"), "[midi:on]");
  } else {
    EXPECT_EQ(meta.find("nvoices"), nullptr);
  }
}

TEST_P(DspContract, ProducesSoundWithItsSoundingControls) {
  auto instance = sounding();
  // 4800 samples is 0.1 s at 48 kHz.
  EXPECT_TRUE(any_sound(render(*instance->dsp, 4800)));
}

TEST_P(DspContract, ClampsTheSampleRateButReportsItUnclamped) {
  struct Case {
    int rate;
    int runs_as;
  };
  // Rates of 0 or below run as 1 Hz and rates above 192000 run as 192000. getSampleRate still
  // returns the rate passed in, and the output must match an instance prepared at the clamped rate
  // bit for bit.
  for (const Case c : {Case{0, 1}, Case{-44100, 1}, Case{192001, 192000}, Case{384000, 192000}}) {
    auto clamped = sounding(c.rate);
    auto reference = sounding(c.runs_as);
    EXPECT_EQ(clamped->dsp->getSampleRate(), c.rate);
    EXPECT_EQ(bits(render(*clamped->dsp, 2048)), bits(render(*reference->dsp, 2048)))
        << "rate " << c.rate;
  }
}

TEST_P(DspContract, CountBelowOneWritesNothingAndKeepsTheState) {
  auto instance = sounding();
  // Rendering 1000 samples first gives the state something to lose. The clone then serves as the
  // reference for unchanged state.
  render(*instance->dsp, 1000);
  std::unique_ptr<::dsp> untouched(instance->dsp->clone());

  for (int count : {0, -1}) {
    // Outputs are pre-filled with the sentinel 7.0 and inputs with 0.25. Counts 0 and -1 must
    // leave every sentinel in place.
    Channels out(instance->dsp->getNumOutputs(), std::vector<float>(16, 7.0f));
    Channels in(instance->dsp->getNumInputs(), std::vector<float>(16, 0.25f));
    std::vector<float *> out_ptrs, in_ptrs;
    for (auto &c : out)
      out_ptrs.push_back(c.data());
    for (auto &c : in)
      in_ptrs.push_back(c.data());
    instance->dsp->compute(count, in_ptrs.data(), out_ptrs.data());
    for (const auto &channel : out) {
      EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 7.0f; }))
          << "count " << count;
    }
  }
  // Both instances continue with the same render call, so any state changed by the zero or
  // negative counts shows as differing bits.
  EXPECT_EQ(bits(render(*instance->dsp, 512, 256, 1000)), bits(render(*untouched, 512, 256, 1000)));
}

TEST_P(DspContract, CloneContinuesBitIdentically) {
  auto instance = sounding();
  render(*instance->dsp, 3000);
  std::unique_ptr<::dsp> copy(instance->dsp->clone());
  EXPECT_EQ(copy->getSampleRate(), instance->dsp->getSampleRate());
  const auto original = render(*instance->dsp, 4096, 256, 3000);
  // any_sound keeps the bit comparison from passing on two silent outputs.
  EXPECT_TRUE(any_sound(original));
  EXPECT_EQ(bits(original), bits(render(*copy, 4096, 256, 3000)));
}

TEST_P(DspContract, PreparingAgainKeepsControlsAndClearsState) {
  auto instance = sounding(48000);
  for (auto &control : instance->ui.controls) {
    // Each control still at its default and with a non-empty range moves to a quarter of its
    // range, for example 0..100 becomes 25. That makes it distinguishable from a default rewritten
    // by re-preparing.
    if (control.max > control.min && *control.zone == control.init) {
      *control.zone = control.min + 0.25f * (control.max - control.min);
    }
  }
  std::vector<float> values;
  for (const auto &control : instance->ui.controls) {
    values.push_back(*control.zone);
  }
  render(*instance->dsp, 5000);

  // Re-prepares at a new rate without resetting controls. The zones must keep their values, while
  // the state must match a fresh instance at 44100 Hz holding the same values.
  instance->dsp->instanceConstants(44100);
  instance->dsp->instanceClear();
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(*instance->ui.controls[i].zone, values[i]) << instance->ui.controls[i].path;
  }

  Instance fresh(row().make());
  fresh.dsp->init(44100);
  // Indexing the two control lists alike relies on both instances building the same control order.
  for (size_t i = 0; i < values.size(); ++i) {
    *fresh.ui.controls[i].zone = values[i];
  }
  EXPECT_EQ(bits(render(*instance->dsp, 2048)), bits(render(*fresh.dsp, 2048)));
}

// The shell hands the DSP one buffer per channel for input and output alike.
TEST_P(DspContract, ComputesInPlaceAsWithSeparateBuffers) {
  const int length = 4096;
  const int block = 256;
  auto separate = sounding();
  auto in_place = sounding();
  const Channels expected = render(*separate->dsp, length, block);

  // One buffer per channel, as many as the larger of the input and output counts. The same
  // pointers serve as inputs and outputs, and buffers beyond the output count are dropped before
  // comparing.
  Channels buffers(std::max(in_place->dsp->getNumInputs(), in_place->dsp->getNumOutputs()));
  for (size_t c = 0; c < buffers.size(); ++c) {
    buffers[c] = test_signal_samples(int(c), length);
  }
  std::vector<float *> pointers(buffers.size());
  for (int done = 0; done < length; done += block) {
    for (size_t c = 0; c < buffers.size(); ++c) {
      pointers[c] = buffers[c].data() + done;
    }
    in_place->dsp->compute(block, pointers.data(), pointers.data());
  }
  buffers.resize(in_place->dsp->getNumOutputs());
  EXPECT_EQ(bits(buffers), bits(expected));
}

// A burst of NaN at the inputs, then a second of finite input: the output is finite again by the
// end, except where the row says the DSP's own recursion keeps the NaN.
TEST_P(DspContract, OutputIsFiniteAgainAfterNanInput) {
  const int rate = 48000;
  const int before = 4800;
  const int burst = 64;
  // 0.1 s of signal, a 64-sample NaN burst, then one second. Only the last 10 ms (480 samples)
  // must be finite.
  const int length = before + burst + rate;
  auto instance = sounding(rate);
  Channels inputs;
  for (int c = 0; c < instance->dsp->getNumInputs(); ++c) {
    inputs.push_back(test_signal_samples(c, length));
    std::fill_n(inputs.back().begin() + before, burst, std::numeric_limits<float>::quiet_NaN());
  }
  if (inputs.empty()) {
    GTEST_SKIP() << "no inputs";
  }
  const Channels outputs = render(*instance->dsp, inputs);
  const int tail = rate / 100;
  for (size_t c = 0; c < outputs.size(); ++c) {
    const bool finite = std::all_of(
        outputs[c].end() - tail, outputs[c].end(), [](float v) { return std::isfinite(v); });
    // Compared with EXPECT_EQ, so the check runs both ways: a non-recovering row fails if its
    // output turns finite.
    EXPECT_EQ(finite, row().recovers_from_nan) << "channel " << c;
  }
}

// A library's key is declared from one table: the same value in every DSP that declares it.
TEST(DspMetadata, EachLibraryKeyHasOneValueAcrossTheDsps) {
  // Maps each ".lib/" key to the value first seen and the folder that declared it. try_emplace
  // keeps that first entry, and every later DSP declaring the key is compared against it.
  std::map<std::string, std::pair<std::string, std::string_view>> seen; // value, first folder
  for (const auto &row : contract_cases()) {
    RecordingMeta meta;
    row.make()->metadata(&meta);
    for (const auto &[key, value] : meta.entries) {
      if (key.find(".lib/") == std::string::npos) {
        continue;
      }
      const auto &[first, inserted] = seen.try_emplace(key, value, row.folder);
      EXPECT_EQ(value, first->second.first)
          << key << " in " << row.folder << " and " << first->second.second;
    }
  }
}

// joined_metadata must throw logic_error when any listed function is absent from its library, and
// accept a function that is present.
TEST(DspMetadata, AFunctionMissingFromItsLibraryIsRefused) {
  EXPECT_THROW(
      joined_metadata({}, {{faust_libraries::filters, {"tf2", "no_such_function"}}}),
      std::logic_error);
  EXPECT_NO_THROW(joined_metadata({}, {{faust_libraries::filters, {"tf2"}}}));
}

INSTANTIATE_TEST_SUITE_P(
    BuiltinPlugins, DspContract, ::testing::ValuesIn(contract_cases()),
    [](const auto &info) { return std::string(info.param.folder); });

} // namespace
} // namespace movena::builtin::testing
