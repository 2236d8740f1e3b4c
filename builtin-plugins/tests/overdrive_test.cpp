/*
 * Tests an overdrive built from a cubic curve, its Drive and Offset controls, and a decaying DC
 * blocker, all fed single-channel input. step_to puts settle samples of silence before the test
 * value so the control smoothers are at rest. cubic is the reference curve x - x^3/3 that outputs
 * are compared with. The tests cover clipping once the pre-gain product reaches one, finite output
 * for NaN and infinity, symmetry only without offset, and the blocker's decay.
 */
#include "overdrive/mydsp.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "dsp_harness.h"

namespace movena::builtin::testing {
namespace {

using overdrive::mydsp;

const std::string drive = "/CUBIC NONLINEARITY cubicnl/0x00/Drive";
const std::string offset = "/CUBIC NONLINEARITY cubicnl/0x00/Offset";

constexpr int rate = 48000;
// Long enough for the 0.999 smoothers to come to rest.
constexpr int settle = 30000;

// An input of silence long enough to settle, then the given constant.
Channels step_to(float value, int length) {
  std::vector<float> x(settle + length, 0.0f);
  std::fill(x.begin() + settle, x.end(), value);
  return {x};
}

float cubic(double x) {
  return float(x - x * x * x / 3.0);
}

TEST(Overdrive, DriveSmootherRestsJustBelowFullDrive) {
  auto od = prepared<mydsp>(rate);
  od->control(drive) = 1.0f;
  const auto out = render(*od->dsp, step_to(0.001f, 1));
  // The first output after the step is the shaped value itself.
  const double settled_gain = std::pow(10.0, 2.0 * 0.99997);
  EXPECT_NEAR(out[0][settle], cubic(0.001 * settled_gain), 2e-6);
  // Full drive would give a gain of 100 and a shaped value of cubic(0.1). A clear gap from that
  // value shows the smoother stopped short of full drive.
  EXPECT_GT(std::fabs(out[0][settle] - cubic(0.1)), 1e-5);
}

struct ClipCase {
  float input;
  float shaped;
};

TEST(Overdrive, ClipsWherePreGainReachesOne) {
  const double settled_gain = std::pow(10.0, 2.0 * 0.99997);
  // 0.02 times a gain near 100 passes 1, so the output sits at cubic(1) = 2/3 with the input's
  // sign, as do 1 and -5. Inputs of 0.0099 and -0.005 stay under 1 after the gain and follow the
  // curve.
  for (const ClipCase c :
       {ClipCase{0.02f, 0.6666666f}, ClipCase{-0.02f, -0.6666666f}, ClipCase{1.0f, 0.6666666f},
        ClipCase{-5.0f, -0.6666666f}, ClipCase{0.0099f, cubic(0.0099 * settled_gain)},
        ClipCase{-0.005f, cubic(-0.005 * settled_gain)}}) {
    auto od = prepared<mydsp>(rate);
    od->control(drive) = 1.0f;
    const auto out = render(*od->dsp, step_to(c.input, 1));
    EXPECT_NEAR(out[0][settle], c.shaped, 2e-6) << "input " << c.input;
  }
}

TEST(Overdrive, NonFiniteInputGivesFiniteOutput) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  auto od = prepared<mydsp>(rate);
  od->control(drive) = 0.5f;
  od->control(offset) = 0.2f;
  const Channels in{{0.1f, nan, 0.1f, inf, -inf, nan, 0.0f, 0.0f}};
  const auto out = render(*od->dsp, in);
  for (float y : out[0]) {
    EXPECT_TRUE(std::isfinite(y));
  }
}

TEST(Overdrive, CurveIsOddWithoutOffsetOnly) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-0.2f, 0.2f);
  Channels in{std::vector<float>(4096)};
  Channels negated{std::vector<float>(4096)};
  for (std::size_t n = 0; n < in[0].size(); ++n) {
    in[0][n] = sample(random);
    negated[0][n] = -in[0][n];
  }
  for (const float shift : {0.0f, 0.3f}) {
    auto a = prepared<mydsp>(rate);
    auto b = prepared<mydsp>(rate);
    for (Instance *d : {a.get(), b.get()}) {
      d->control(drive) = 0.7f;
      d->control(offset) = shift;
    }
    const auto out = render(*a->dsp, in);
    const auto out_negated = render(*b->dsp, negated);
    int antisymmetric = 0;
    for (std::size_t n = 0; n < in[0].size(); ++n) {
      // This uses exact float equality. With no offset, all 4096 samples must mirror; with an
      // offset of 0.3, fewer than 100 may.
      antisymmetric += out[0][n] == -out_negated[0][n];
    }
    if (shift == 0.0f) {
      EXPECT_EQ(antisymmetric, 4096);
    } else {
      EXPECT_LT(antisymmetric, 100);
    }
  }
}

TEST(Overdrive, DcBlockerDecaysByPointNineNineFive) {
  auto od = prepared<mydsp>(rate);
  const auto out = render(*od->dsp, Channels{std::vector<float>(2000, 0.3f)});
  // With a constant input of 0.3, the first output is cubic(0.3) = 0.291. Each later output is
  // 0.995 times the one before, as the blocker takes away the steady part.
  EXPECT_FLOAT_EQ(out[0][0], cubic(0.3));
  for (int n = 1; n < 2000; ++n) {
    EXPECT_NEAR(out[0][n], 0.995f * out[0][n - 1], 1e-7f) << "sample " << n;
  }
}

} // namespace
} // namespace movena::builtin::testing
