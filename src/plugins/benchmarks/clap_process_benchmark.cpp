// One 256-frame stereo block with 8 parameter changes, through the checked proxy against the
// plug-in's own process called directly, for a pass-through fixture and ZamCompX2.
#include "plugins/clap_audio_buffers.h"
#include "plugins/clap_event_list.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_port_plan.h"
#include "plugins/clap_thread_flags.h"

#include "clap_fixtures.h"
#include "clap_session.h"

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
    for (std::uint32_t index = 0; index < proxy->params_count() && ids_.size() < changes_per_block;
         ++index) {
      clap_param_info info{};
      if (proxy->params_get_info(index, info)) {
        ids_.push_back(info.id);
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

  // Fills the block's input and events; the value moves a little every block.
  clap_process prepare_block(std::int64_t block) {
    events_in_.clear();
    events_out_.clear();
    const double value = 0.25 + 0.5 * static_cast<double>(block % 2);
    for (std::uint32_t i = 0; i < changes_per_block; ++i) {
      const clap_event_param_value change{
          .header =
              {.size = sizeof(clap_event_param_value),
               .time = i * (frames / changes_per_block),
               .space_id = CLAP_CORE_EVENT_SPACE_ID,
               .type = CLAP_EVENT_PARAM_VALUE},
          .param_id = ids_.empty() ? 0 : ids_[i % ids_.size()],
          .note_id = -1,
          .port_index = -1,
          .channel = -1,
          .key = -1,
          .value = value};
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
  std::vector<clap_id> ids_;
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

BENCHMARK_CAPTURE(BM_ProcessDirectly, pass_through, std::string{"pass_through"});
BENCHMARK_CAPTURE(BM_ProcessThroughProxy, pass_through, std::string{"pass_through"});
BENCHMARK_CAPTURE(BM_ProcessDirectly, ZamCompX2, std::string{"ZamCompX2"});
BENCHMARK_CAPTURE(BM_ProcessThroughProxy, ZamCompX2, std::string{"ZamCompX2"});

} // namespace
} // namespace movena::plugins
