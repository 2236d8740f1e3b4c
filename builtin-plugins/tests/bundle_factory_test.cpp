// Each built bundle's VST3 factory, read the way a host reads it: the module's entry points and
// the factory's own class descriptions, without JUCE.
#include "built_bundles.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>

namespace movena::builtin::testing {
namespace {

using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;
using Steinberg::PClassInfo2;
using Steinberg::PFactoryInfo;

// A loaded VST3 module and its factory, released and unloaded at the end.
class Vst3Module {
public:
  explicit Vst3Module(const std::string &file)
      : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      return;
    }
    auto entry = reinterpret_cast<bool (*)(void *)>(dlsym(handle_, "ModuleEntry"));
    auto get_factory = reinterpret_cast<IPluginFactory *(*)()>(dlsym(handle_, "GetPluginFactory"));
    entered_ = entry != nullptr && entry(handle_);
    if (entered_ && get_factory != nullptr) {
      factory_ = get_factory();
    }
  }
  ~Vst3Module() {
    if (factory_ != nullptr) {
      factory_->release();
    }
    if (entered_) {
      reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit"))();
    }
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
  }
  Vst3Module(const Vst3Module &) = delete;
  Vst3Module &operator=(const Vst3Module &) = delete;

  IPluginFactory *factory() const { return factory_; }

private:
  void *handle_;
  bool entered_ = false;
  IPluginFactory *factory_ = nullptr;
};

std::array<unsigned char, 16>
class_id(std::array<unsigned char, 8> prefix, const PluginSettings &settings) {
  std::array<unsigned char, 16> id{};
  std::memcpy(id.data(), prefix.data(), 8);
  std::memcpy(id.data() + 8, "Kwel", 4);
  std::memcpy(id.data() + 12, settings.code.data(), 4);
  return id;
}

std::array<unsigned char, 16> class_id(const PClassInfo2 &info) {
  std::array<unsigned char, 16> id{};
  std::memcpy(id.data(), info.cid, 16);
  return id;
}

class BundleFactory : public ::testing::TestWithParam<PluginSettings> {};

TEST_P(BundleFactory, DescribesTheVendorAndBothClasses) {
  const auto &settings = GetParam();
  Vst3Module module(std::string(settings.bundle_file));
  ASSERT_NE(module.factory(), nullptr) << dlerror();

  PFactoryInfo factory_info{};
  ASSERT_EQ(module.factory()->getFactoryInfo(&factory_info), Steinberg::kResultOk);
  EXPECT_STREQ(factory_info.vendor, "Movena");
  EXPECT_STRNE(factory_info.url, "");
  EXPECT_STREQ(factory_info.email, "");
  EXPECT_EQ(factory_info.flags, 16);

  IPluginFactory2 *factory2 = nullptr;
  ASSERT_EQ(
      module.factory()->queryInterface(
          Steinberg::IPluginFactory2_iid, reinterpret_cast<void **>(&factory2)),
      Steinberg::kResultOk);
  ASSERT_EQ(module.factory()->countClasses(), 2);

  struct Expected {
    const char *category;
    std::array<unsigned char, 8> id_prefix;
  };
  const Expected expected[] = {
      {"Audio Module Class", {0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB}},
      {"Component Controller Class", {0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD}},
  };
  for (int i = 0; i < 2; ++i) {
    PClassInfo2 info{};
    ASSERT_EQ(factory2->getClassInfo2(i, &info), Steinberg::kResultOk);
    EXPECT_STREQ(info.category, expected[i].category);
    EXPECT_EQ(class_id(info), class_id(expected[i].id_prefix, settings)) << info.category;
    EXPECT_EQ(std::string(info.name), settings.name);
    EXPECT_EQ(std::string(info.subCategories), settings.vst3_category);
    EXPECT_STREQ(info.vendor, "Movena");
    EXPECT_STREQ(info.version, "2.0.0");
    EXPECT_STREQ(info.sdkVersion, "VST 3.8.0");
  }
  factory2->release();
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, BundleFactory, ::testing::ValuesIn(built_bundles()),
    [](const auto &info) { return test_name(info.param); });

} // namespace
} // namespace movena::builtin::testing
