/*
 * Tests read_clap_param_infos on a RecordingPlugin reached through ClapPluginProxy. Parameters the
 * plugin refuses, ones with CLAP_INVALID_ID and repeats of an earlier id are skipped with one
 * warning each, naming the parameter's index. A params extension without flush yields no
 * parameters.
 */
#include "plugins/clap_param_infos.h"

#include "plugins/clap_thread_flags.h"
#include "recording_clap_plugin.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::RecordingPlugin;

clap_param_info param(clap_id id, const char *name) {
  clap_param_info info{.id = id, .min_value = 0.0, .max_value = 1.0, .default_value = 0.5};
  // snprintf cuts a long name to fit the array and always terminates it.
  std::snprintf(info.name, sizeof info.name, "%s", name);
  return info;
}

TEST(ReadClapParamInfos, SkipsRefusedInvalidAndRepeatedIdsWithAWarning) {
  // The flag marks this thread as the main thread for the reads, and it is cleared at the end.
  set_main_thread_flag(true);
  const test::ScopedCapturingLogger logger;
  RecordingPlugin plugin;
  // By index: 0 is kept, 1 is refused (nullopt), 2 has the invalid id, 3 is kept and 4 repeats the
  // id of index 0.
  plugin.param_infos = {
      param(4000000000u, "Large id"), std::nullopt, param(CLAP_INVALID_ID, "Invalid"),
      param(7, "Gain"), param(4000000000u, "Again")};
  ClapHostBase host;
  ClapPluginProxy proxy{host, plugin.plugin()};
  proxy.query_extensions();

  const auto infos = read_clap_param_infos(proxy);

  ASSERT_EQ(infos.size(), 2u);
  // 4000000000 is above the largest int, so it shows the id is not narrowed to a signed type.
  EXPECT_EQ(infos[0].id, 4000000000u) << "ids stay unsigned";
  EXPECT_STREQ(infos[1].name, "Gain");
  EXPECT_EQ(
      logger->messages(), (std::vector<std::string>{
                              "CLAP: params.get_info refused parameter 1; skipped",
                              "CLAP: parameter 2 has the invalid id; skipped",
                              "CLAP: parameter 4 repeats the id 4000000000; skipped"}));

  RecordingPlugin without_params;
  // Without flush, the params extension is not used and no parameters are read.
  without_params.params.flush = nullptr;
  ClapPluginProxy incomplete{host, without_params.plugin()};
  incomplete.query_extensions();
  EXPECT_TRUE(read_clap_param_infos(incomplete).empty());
  set_main_thread_flag(false);
}

} // namespace
} // namespace movena::plugins
