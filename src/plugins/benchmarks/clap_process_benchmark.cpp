// One 256-frame block with 8 parameter changes, through the checked proxy and through the hosted
// plug-in, against the plug-in's own process called directly, for a pass-through fixture, ZamCompX2
// and ZamEQ2. Every row gets the same input and the same changes: the first eight parameters the
// host may send, at the block's start, in the plug-in's own units as the host converts them.
#include <QCoreApplication>

#include "plugins/clap_audio_buffers.h"
#include "plugins/clap_event_list.h"
#include "plugins/clap_param_value_event.h"
#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_port_plan.h"
#include "plugins/clap_thread_flags.h"
#include "dsp/parameter_range.h"

#include "clap_fixtures.h"
#include "clap_session.h"
#include "support/benchmark_ratio_table.h"
#include "support/processing_context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

constexpr std::uint32_t frames = 256;
constexpr std::uint32_t changes_per_block = 8;
// The host's limit on its cost over the plug-in's own process.
constexpr double ratio_goal = 1.1;

// The normalised value of every changed parameter in a block: it moves every block.
float block_value(std::int64_t block) {
  return 0.25f + 0.5f * static_cast<float>(block % 2);
}

// What the host sends for a normalised value: the parameter's linear range, rounded when stepped.
double host_value(const clap_param_info &info, float normalised) {
  const dsp::ParameterRange range{
      dsp::ParameterRange::Type::Linear, static_cast<float>(info.min_value),
      static_cast<float>(info.max_value), 0.0f, static_cast<float>(info.default_value)};
  const double value = range.convertFrom0To1(normalised);
  return (info.flags & CLAP_PARAM_IS_STEPPED) != 0 ? std::round(value) : value;
}

std::string plugin_path(const std::string &name) {
  const auto fixture = testing::clap_fixture(name.c_str());
  const auto file =
      fixture.existsAsFile()
          ? fixture
          : testing::system_clap_directory().getChildFile(juce::String{name} + ".clap");
  return file.getFullPathName().toStdString();
}

// A created, activated and processing plug-in with its buffers and events. The benchmark's thread
// plays both the main and the audio thread.
class Rig {
public:
  explicit Rig(const std::string &name) : session_{plugin_path(name), host_} {
    set_main_thread_flag(true);
    set_audio_thread_flag(true);
    auto *proxy = session_.proxy();
    if (proxy == nullptr) {
      throw std::runtime_error{"cannot create " + name};
    }
    plan_ = plan_clap_ports(*proxy).value();
    buffers_ = std::make_unique<ClapAudioBuffers>(plan_, frames);
    for (std::uint32_t index = 0;
         index < proxy->params_count() && changed_.size() < changes_per_block; ++index) {
      clap_param_info info{};
      if (proxy->params_get_info(index, info) && (info.flags & CLAP_PARAM_IS_READONLY) == 0) {
        changed_.push_back(info);
      }
    }
    if (!proxy->activate(48000.0, 1, frames) || !proxy->start_processing()) {
      throw std::runtime_error{"cannot activate " + name};
    }
  }
  ~Rig() {
    session_.proxy()->stop_processing();
    session_.proxy()->deactivate();
  }

  // Fills the block's input and events as the host does for the same changes.
  clap_process prepare_block(std::int64_t block) {
    events_in_.clear();
    events_out_.clear();
    for (const auto &info : changed_) {
      const auto change =
          clap_param_value_event(info.id, host_value(info, block_value(block)), 0, info.cookie);
      events_in_.push(change.header);
    }
    for (std::size_t port = 0; port < buffers_->inputs().size(); ++port) {
      buffers_->clear_input(port, frames);
    }
    for (std::uint32_t channel = 0; channel < buffers_->inputs()[0].channel_count; ++channel) {
      float *samples = buffers_->input_channel(0, channel);
      for (std::uint32_t i = 0; i < frames; ++i) {
        samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i + channel));
      }
    }
    buffers_->mark_input_filled(0);
    return buffers_->block(
        frames, block * frames, events_in_.input_events(), events_out_.output_events());
  }

  ClapPluginProxy &proxy() { return *session_.proxy(); }

private:
  ClapHostBase host_;
  testing::ClapSession session_;
  ClapPortPlan plan_;
  std::unique_ptr<ClapAudioBuffers> buffers_;
  ClapEventList events_in_;
  ClapEventList events_out_;
  std::vector<clap_param_info> changed_;
};

void BM_ProcessDirectly(benchmark::State &state, const std::string &name) {
  Rig rig{name};
  const clap_plugin *plugin = rig.proxy().plugin();
  std::int64_t block = 0;
  for (auto _ : state) {
    const auto process = rig.prepare_block(block++);
    benchmark::DoNotOptimize(plugin->process(plugin, &process));
  }
}

void BM_ProcessThroughProxy(benchmark::State &state, const std::string &name) {
  Rig rig{name};
  std::int64_t block = 0;
  for (auto _ : state) {
    const auto process = rig.prepare_block(block++);
    benchmark::DoNotOptimize(rig.proxy().process(process));
  }
}

// The plug-in loaded, set up and prepared as the workstation hosts it; its first eight parameters
// change every block. The benchmark's thread plays both the main and the audio thread.
class HostedRig {
public:
  explicit HostedRig(const std::string &name, const std::string &id)
      : plugin_{ports_, params_, utils::Utf8String{name}} {
    set_audio_thread_flag(true);
    if (!plugin_.load_plugin(plugin_path(name), clap_plugin_id_hash(id), true)) {
      throw std::runtime_error{"cannot load " + name};
    }
    auto &proxy = *plugin_.proxy();
    for (std::uint32_t index = 0;
         index < proxy.params_count() && changed_.size() < changes_per_block; ++index) {
      clap_param_info info{};
      if (proxy.params_get_info(index, info) && (info.flags & CLAP_PARAM_IS_READONLY) == 0) {
        changed_.push_back(plugin_.params()[2 + index].get_object_as<dsp::ProcessorParameter>());
      }
    }
    plugin_.prepare_for_processing(nullptr, 48000, frames);
    input_ = std::get<dsp::AudioPort *>(plugin_.input_ports().front().get_object());
  }
  ~HostedRig() { plugin_.release_resources(); }

  void process_block(std::int64_t block) {
    const float value = block_value(block);
    for (auto *parameter : changed_) {
      parameter->setBaseValue(value);
    }
    auto &buffer = *input_->buffer();
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
      float *samples = buffer.getWritePointer(channel);
      for (std::uint32_t i = 0; i < frames; ++i) {
        samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i + channel));
      }
    }
    plugin_.process_block(
        test::ProcessingContext::block(0, frames), context_.transport, context_.tempo_map);
  }

private:
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
  ClapPlugin plugin_;
  std::vector<dsp::ProcessorParameter *> changed_;
  dsp::AudioPort *input_ = nullptr;
  test::ProcessingContext context_;
};

void BM_ProcessThroughClapPlugin(benchmark::State &state, const std::string &name) {
  const std::string id =
      name == "pass_through" ? "org.movena.fixture.pass-through" : "com.zamaudio." + name;
  HostedRig rig{name, id};
  std::int64_t block = 0;
  for (auto _ : state) {
    rig.process_block(block++);
  }
}

BENCHMARK_CAPTURE(BM_ProcessDirectly, pass_through, std::string{"pass_through"});
BENCHMARK_CAPTURE(BM_ProcessThroughProxy, pass_through, std::string{"pass_through"});
BENCHMARK_CAPTURE(BM_ProcessDirectly, ZamCompX2, std::string{"ZamCompX2"});
BENCHMARK_CAPTURE(BM_ProcessThroughProxy, ZamCompX2, std::string{"ZamCompX2"});
BENCHMARK_CAPTURE(BM_ProcessDirectly, ZamEQ2, std::string{"ZamEQ2"});
BENCHMARK_CAPTURE(BM_ProcessThroughProxy, ZamEQ2, std::string{"ZamEQ2"});
BENCHMARK_CAPTURE(BM_ProcessThroughClapPlugin, pass_through, std::string{"pass_through"});
BENCHMARK_CAPTURE(BM_ProcessThroughClapPlugin, ZamCompX2, std::string{"ZamCompX2"});
BENCHMARK_CAPTURE(BM_ProcessThroughClapPlugin, ZamEQ2, std::string{"ZamEQ2"});

[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"BM_ProcessThroughProxy/pass_through", "BM_ProcessDirectly/pass_through"},
    {"BM_ProcessThroughClapPlugin/pass_through", "BM_ProcessDirectly/pass_through"},
    {"BM_ProcessThroughProxy/ZamCompX2", "BM_ProcessDirectly/ZamCompX2"},
    {"BM_ProcessThroughClapPlugin/ZamCompX2", "BM_ProcessDirectly/ZamCompX2"},
    {"BM_ProcessThroughProxy/ZamEQ2", "BM_ProcessDirectly/ZamEQ2"},
    {"BM_ProcessThroughClapPlugin/ZamEQ2", "BM_ProcessDirectly/ZamEQ2"},
});

// The hosted real plug-ins against the goal. The pass-through fixture does almost nothing, so its
// ratio shows only the host's own cost.
void print_goal(const test::BenchmarkTimesReporter &times) {
  test::print_ratio_goal(
      times, "hosted real plug-ins against their own process", ratio_goal,
      {{"BM_ProcessThroughClapPlugin/ZamCompX2", "BM_ProcessDirectly/ZamCompX2"},
       {"BM_ProcessThroughClapPlugin/ZamEQ2", "BM_ProcessDirectly/ZamEQ2"}});
}

} // namespace
} // namespace movena::plugins

int main(int argc, char **argv) {
  // The hosted plug-in's timer and main-thread services need a Qt application.
  int qt_argc = 0;
  QCoreApplication application{qt_argc, nullptr};
  movena::plugins::set_main_thread_flag(true);
  movena::test::run_benchmarks_with_ratio_table(argc, argv, movena::plugins::print_goal);
  return 0;
}
