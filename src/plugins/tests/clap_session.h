// A real CLAP plug-in driven through the host's pieces, for tests.
#pragma once

#include "plugins/clap_abi/clap.h"
#include "plugins/clap_module.h"
#include "plugins/clap_plugin_proxy.h"

#include <optional>
#include <string>

namespace movena::plugins::testing {

// The one plug-in of a module, created and initialised for a host, then torn down in the host's
// order: destroyed, then the module let go.
class ClapSession {
public:
  explicit ClapSession(const std::string &path, ClapHostBase &host) : path_{path} {
    ClapModuleError error;
    module_ = ClapModuleHandle::open(path, error);
    entry_ = module_.entry();
    if (entry_ == nullptr) {
      return;
    }
    const auto *factory =
        static_cast<const clap_plugin_factory *>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count(factory) != 1) {
      return;
    }
    const auto *descriptor = factory->get_plugin_descriptor(factory, 0);
    const auto *plugin = factory->create_plugin(factory, host.clap_host_struct(), descriptor->id);
    if (plugin == nullptr || !plugin->init(plugin)) {
      return;
    }
    proxy_.emplace(host, *plugin);
    proxy_->query_extensions();
  }

  ~ClapSession() {
    if (proxy_) {
      proxy_->destroy();
    }
  }

  ClapPluginProxy *proxy() { return proxy_ ? &*proxy_ : nullptr; }

private:
  std::string path_;
  ClapModuleHandle module_;
  const clap_plugin_entry *entry_ = nullptr;
  std::optional<ClapPluginProxy> proxy_;
};

} // namespace movena::plugins::testing
