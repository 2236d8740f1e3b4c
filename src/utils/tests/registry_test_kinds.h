#pragma once

// Small kinds for the registry tests: jacks in one registry, and knobs whose
// modulation input is a jack they create in the jack registry.

#include "utils/owning_object_registry.h"

#include <QObject>

#include <string>
#include <variant>

namespace movena::utils::test {

class Jack : public QObject, public UuidIdentifiableObject<Jack> {
public:
  explicit Jack(std::string label) : label_(std::move(label)) { ++alive; }
  ~Jack() override { --alive; }
  const std::string &label() const { return label_; }

  static inline int alive = 0;

private:
  std::string label_;
};

class MonoJack : public Jack {
public:
  using Jack::Jack;
};

class StereoJack : public Jack {
public:
  StereoJack(std::string label, int channels) : Jack(std::move(label)), channels_(channels) {}
  int channels() const { return channels_; }

private:
  int channels_;
};

using JackRegistry = OwningObjectRegistry<std::variant<MonoJack *, StereoJack *>, Jack>;
using JackReference = JackRegistry::ReferenceType;

class Knob : public QObject, public UuidIdentifiableObject<Knob> {
public:
  Knob(JackRegistry &jacks, std::string label)
      : modulation_(jacks.create_object<MonoJack>(label + " modulation")) {}
  const JackReference &modulation() const { return modulation_; }

private:
  JackReference modulation_;
};

using KnobRegistry = OwningObjectRegistry<std::variant<Knob *>, Knob>;

} // namespace movena::utils::test
