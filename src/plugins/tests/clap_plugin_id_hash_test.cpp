#include "plugins/clap_plugin_id_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace movena::plugins {
namespace {

TEST(ClapPluginIdHash, MatchesKnownValues) {
  const struct {
    std::string id;
    std::int32_t hash;
  } cases[] = {
      {"", 0},
      {"abc", 96354},
      {"\xC3\xA9", -1978},                   // bytes above 0x7F count as negative
      {"com.zamaudio.ZamComp", 540266628},   // wraps around 32 bits
      {"com.zamaudio.ZamDelay", -430979410}, // and can end negative
  };
  for (const auto &c : cases) {
    EXPECT_EQ(clap_plugin_id_hash(c.id), c.hash) << c.id;
  }
}

} // namespace
} // namespace movena::plugins
