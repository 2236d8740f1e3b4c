// The parameter list model and the plug-in group, on plug-ins over real registries.
#include "plugins/plugin_group.h"
#include "plugins/plugin_parameter_list_model.h"

#include "support/capturing_logger.h"
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::TestPlugin;
using Range = dsp::ParameterRange;

/// Counts the reset and change signals of a model.
struct SignalCounts {
  // The context object is the receiver of all three connections, so they end when these counts are
  // destroyed even if the model lives on; each lambda only bumps its own counter.
  explicit SignalCounts(PluginParameterListModel &model) {
    QObject::connect(
        &model, &QAbstractItemModel::modelAboutToBeReset, &context, [this] { ++about_to_reset; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [this] { ++reset; });
    QObject::connect(
        &model, &PluginParameterListModel::pluginChanged, &context, [this] { ++plugin_changed; });
  }
  /// Ends the connections with the counts.
  QObject context;
  int about_to_reset = 0;
  int reset = 0;
  int plugin_changed = 0;
};

// Members are destroyed in reverse order, so the tester and the model go before the registries
// they read from and before the application.
class PluginParameterListModelTest : public ::testing::Test {
protected:
  /// A plug-in holding, after its bypass and gain parameters, the three parameters "a", "b", "c";
  /// "b" is logarithmic.
  std::unique_ptr<TestPlugin> make_plugin(const char *name = "test") {
    // Bypass and gain take indices 0 and 1 of params(), so "a", "b" and "c" land at indices 2, 3
    // and 4; the tests reach "b" as params()[3].
    auto plugin = std::make_unique<TestPlugin>(ports_, params_, name);
    plugin->add_parameter("a");
    plugin->add_parameter("b", Range{Range::Type::Logarithmic, 20.0f, 20000.0f});
    plugin->add_parameter("c");
    return plugin;
  }

  // Reads each row's parameter through ParamRole and asks it for its label, so every listed row
  // must still resolve to a live parameter when this is called.
  std::vector<QString> labels() const {
    std::vector<QString> labels;
    for (int row = 0; row < model_.rowCount(); ++row) {
      const auto value = model_.data(model_.index(row), PluginParameterListModel::ParamRole);
      labels.push_back(value.value<dsp::ProcessorParameter *>()->label());
    }
    return labels;
  }

  /// Takes a parameter out of the registry, deleting it; its id stays referenced by the plug-in.
  void delete_from_registry(const dsp::ProcessorParameter &parameter) {
    // unregister_object hands the object back as a variant; std::get throws
    // std::bad_variant_access if it holds anything but a parameter pointer.
    delete std::get<dsp::ProcessorParameter *>(params_.unregister_object(parameter.get_uuid()));
  }

  int argc_ = 0;
  // QCoreApplication keeps a reference to argc, so argc_ is declared first and outlives it.
  QCoreApplication app_{argc_, nullptr};
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
  PluginParameterListModel model_;
  // The tester checks the model's consistency at each signal the model emits; in Fatal mode the
  // first breach stops the run.
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(PluginParameterListModelTest, ListsTheParametersOtherThanBypassGainAndHidden) {
  auto plugin = make_plugin();
  model_.setPlugin(plugin.get());
  EXPECT_EQ(labels(), (std::vector<QString>{"a", "b", "c"}));
  // A list model has no children: a valid parent index gives zero rows.
  EXPECT_EQ(model_.rowCount(model_.index(0)), 0);

  auto hidden = make_plugin("hidden");
  // Index 3 is "b", so hiding it leaves "a" and "c"; the bypass and gain at 0 and 1 are not listed
  // either way.
  hidden->params()[3].get_object_as<dsp::ProcessorParameter>()->set_hidden(true);
  model_.setPlugin(hidden.get());
  EXPECT_EQ(labels(), (std::vector<QString>{"a", "c"}));
}

TEST_F(PluginParameterListModelTest, ReadsRolesOfListedRowsOnly) {
  auto plugin = make_plugin();
  model_.setPlugin(plugin.get());
  EXPECT_EQ(model_.data(model_.index(1), PluginParameterListModel::ParamTypeRole), QVariant(4));
  EXPECT_EQ(model_.data(model_.index(0), PluginParameterListModel::ParamTypeRole), QVariant(0));
  EXPECT_STREQ(
      model_.data(model_.index(0), PluginParameterListModel::ParamRole).metaType().name(),
      "movena::dsp::ProcessorParameter*");

  struct Case {
    int row;
    int role;
  };
  // Roles 256 and 259 lie outside the two named roles, and rows -1 and 3 lie outside the three
  // listed rows; each gives an invalid QVariant.
  for (const auto [row, role] : {Case{0, 256}, Case{0, 259}, Case{-1, 257}, Case{3, 257}}) {
    EXPECT_FALSE(model_.data(model_.index(row), role).isValid()) << row << " " << role;
  }
  EXPECT_FALSE(model_.data(QModelIndex(), PluginParameterListModel::ParamRole).isValid());
  const auto names = model_.roleNames();
  EXPECT_EQ(names.size(), 2);
  EXPECT_EQ(names.value(257), "parameter");
  EXPECT_EQ(names.value(258), "paramType");
}

TEST_F(PluginParameterListModelTest, ResetsOnlyWhenThePluginChanges) {
  auto first = make_plugin("first");
  auto second = make_plugin("second");
  SignalCounts counts(model_);

  // Setting the same plug-in twice resets once; traced: first (1), nullptr (2), second (3), first
  // (4), destroying second (still 4), destroying first (5).
  model_.setPlugin(first.get());
  model_.setPlugin(first.get());
  EXPECT_EQ(counts.reset, 1);
  EXPECT_EQ(counts.plugin_changed, 1);

  model_.setPlugin(nullptr);
  EXPECT_EQ(counts.about_to_reset, 2);
  EXPECT_EQ(counts.reset, 2);
  EXPECT_EQ(counts.plugin_changed, 2);
  EXPECT_EQ(model_.rowCount(), 0);

  model_.setPlugin(second.get());
  model_.setPlugin(first.get());
  second.reset(); // no longer listed: nothing happens
  EXPECT_EQ(counts.reset, 4);
  EXPECT_EQ(model_.plugin(), first.get());

  // Destroying the shown plug-in makes the model drop it on its own, as a reset to no plug-in
  // together with pluginChanged.
  first.reset();
  EXPECT_EQ(counts.reset, 5);
  EXPECT_EQ(counts.plugin_changed, 5);
  EXPECT_EQ(model_.plugin(), nullptr);
  EXPECT_EQ(model_.rowCount(), 0);
}

TEST_F(PluginParameterListModelTest, AParameterThatCannotBeResolvedListsNoPlugin) {
  // Each pass deletes a different parameter: the gain, which the model does not list, or "b" at
  // index 3, which it does.
  for (const bool remove_gain : {true, false}) {
    SCOPED_TRACE(remove_gain ? "gain" : "listed parameter");
    test::ScopedCapturingLogger logger;
    auto plugin = make_plugin();
    delete_from_registry(
        remove_gain ? plugin->gain_parameter()
                    : *plugin->params()[3].get_object_as<dsp::ProcessorParameter>());
    // Counting starts after the plug-in is built, so only the model's reaction to setPlugin is
    // counted; model_ carries over between passes but ends each one with no plug-in.
    SignalCounts counts(model_);

    // An unresolvable parameter still ends in a full reset and pluginChanged, but leaves no
    // plug-in, no rows and one error mentioning "not found".
    EXPECT_NO_THROW(model_.setPlugin(plugin.get()));
    EXPECT_EQ(counts.about_to_reset, 1);
    EXPECT_EQ(counts.reset, 1);
    EXPECT_EQ(counts.plugin_changed, 1);
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.plugin(), nullptr);
    std::vector<std::string> errors;
    for (const auto &record : logger->records()) {
      if (record.level == utils::LogLevel::Error)
        errors.push_back(record.message);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("not found"), std::string::npos) << errors[0];

    // Tried again, it fails again in the same way; no destroyed connection was left behind.
    model_.setPlugin(plugin.get());
    // The retry starts again from no plug-in, so it resets again.
    EXPECT_EQ(counts.reset, 2);
    plugin.reset();
    EXPECT_EQ(counts.reset, 2);
  }
}

TEST_F(PluginParameterListModelTest, ARowWhoseParameterIsGoneReadsEmpty) {
  auto plugin = make_plugin();
  model_.setPlugin(plugin.get());
  // Index 2 is "a", listed at row 0; the rows were built by setPlugin, so the count stays 3 and
  // only row 0 reads empty, as each read resolves its parameter anew.
  delete_from_registry(*plugin->params()[2].get_object_as<dsp::ProcessorParameter>());
  EXPECT_EQ(model_.rowCount(), 3);
  EXPECT_FALSE(model_.data(model_.index(0), PluginParameterListModel::ParamRole).isValid());
  EXPECT_FALSE(model_.data(model_.index(0), PluginParameterListModel::ParamTypeRole).isValid());
  EXPECT_TRUE(model_.data(model_.index(1), PluginParameterListModel::ParamRole).isValid());
}

// A new group already has the empty name, so setting "" emits nothing, and a repeated "Drums"
// emits nothing either; the group holds no rows and one role.
TEST(PluginGroupTest, SignalsOnlyANewName) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  PluginGroup group;
  QAbstractItemModelTester tester(&group, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<QString> names;
  QObject::connect(
      &group, &PluginGroup::nameChanged, [&](const QString &name) { names.push_back(name); });
  group.setName("");
  group.setName("Drums");
  group.setName("Drums");
  EXPECT_EQ(names, std::vector<QString>{"Drums"});
  EXPECT_EQ(group.name(), "Drums");
  EXPECT_EQ(group.rowCount(), 0);
  EXPECT_EQ(group.roleNames().keys(), QList<int>{PluginGroup::DeviceGroupPtrRole});
}

} // namespace
} // namespace movena::plugins
