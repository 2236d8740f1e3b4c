/*
 * Renders one voice: compute() reads every control once per block, then for each sample steps
 * smoothed parameters, tremolo and vibrato phases, waveform crossfades, a gate-driven envelope,
 * three oscillators and a filter chain per channel. All recurrent state sits in State, which
 * instanceClear() resets as a whole. Rate-derived coefficients come from instanceConstants(), and
 * the sine table is static data shared by every instance. init(), or classInit() and
 * instanceInit(), must run before compute(), which reads both the table and the coefficients. The
 * controls whose paths end in /freq, /gain and /gate are the ones the voice wrapper sets per
 * voice.
 */
#pragma once
// Stack Synth: one voice of three detuned oscillators (sine, triangle, square, sawtooth with
// 0.1 s crossfades), ADSR, vibrato, tremolo, a resonant low-pass and a fixed 18 kHz low-pass.
// Left carries the centre and lower oscillator, right the centre and upper one.
#include "common/dsp_common.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace movena::builtin::stack_synth {

class mydsp : public base_dsp {
public:
  // Entries in the shared table; sine() maps a phase in [0, 1) to an index by multiplying it by
  // 65536.
  static constexpr int sine_table_size = 65536;
  // A power of two, so an index masked with size − 1 wraps; the square wave reads at most 2048
  // samples back, well within the line.
  static constexpr int difference_line_size = 4096;

  int getNumInputs() override { return 0; }
  int getNumOutputs() override { return 2; }

  void metadata(Meta *m) override {
    declare_metadata(
        m,
        {{"description", "Synth with 3 detuned oscillators"},
         {"filename", "stack_synth.dsp"},
         {"name", "Stack Synth"},
         {"nvoices", "16"},
         {"options", "[midi:on]"}},
        {{faust_libraries::basics},
         {faust_libraries::envelopes, {"adsr"}},
         {faust_libraries::filters,
          {"fir", "iir", "lowpass", "lowpass0_highpass1", "pole", "resonlp", "tf1", "tf1s", "tf2",
           "tf2s"}},
         {faust_libraries::maths},
         {faust_libraries::oscillators, {"lf_sawpos", "phasor", "sawN"}},
         {faust_libraries::platform},
         {faust_libraries::routes},
         {faust_libraries::signals}});
  }

  // The per-voice controls get the paths "/Synth/freq", "/Synth/Envelope/gain" and
  // "/Synth/Envelope/gate"; renaming a box changes these paths and the saved state keys.
  void buildUserInterface(UI *ui) override {
    ui->openVerticalBox("Synth");
    ui->declare(&pitchwheel_, "midi", "pitchwheel");
    ui->addNumEntry("Pitchwheel", &pitchwheel_, 0.0f, -2.0f, 2.0f, 0.001f);
    ui->declare(&waveform_, "lv2", "scalepoint Saw 3");
    ui->declare(&waveform_, "lv2", "scalepoint Sine 0");
    ui->declare(&waveform_, "lv2", "scalepoint Square 2");
    ui->declare(&waveform_, "lv2", "scalepoint Triangle 1");
    // Integer values 0 to 3 select sine, triangle, square and saw; the scale points and the
    // targets in compute() use the same numbering.
    ui->addNumEntry("Waveform", &waveform_, 3.0f, 0.0f, 3.0f, 1.0f);
    ui->declare(nullptr, "0", "");
    ui->openHorizontalBox("Envelope");
    ui->declare(&attack_, "0", "");
    ui->declare(&attack_, "unit", "s");
    ui->addHorizontalSlider("Attack", &attack_, 0.03f, 0.001f, 2.0f, 0.001f);
    ui->declare(&decay_, "1", "");
    ui->declare(&decay_, "unit", "s");
    ui->addHorizontalSlider("Decay", &decay_, 0.3f, 0.001f, 4.0f, 0.001f);
    ui->declare(&sustain_, "2", "");
    ui->addHorizontalSlider("Sustain", &sustain_, 1.0f, 0.0f, 1.0f, 0.01f);
    ui->declare(&release_, "3", "");
    ui->declare(&release_, "unit", "s");
    ui->addHorizontalSlider("Release", &release_, 0.4f, 0.001f, 4.0f, 0.001f);
    ui->declare(&gain_, "4", "");
    ui->addNumEntry("gain", &gain_, 1.0f, 0.0f, 1.0f, 0.01f);
    ui->declare(&gate_, "5", "");
    ui->addButton("gate", &gate_);
    ui->closeBox();
    ui->declare(&tremolo_freq_, "10", "");
    ui->declare(&tremolo_freq_, "unit", "Hz");
    ui->addHorizontalSlider("Tremolo Freq", &tremolo_freq_, 0.0f, 0.0f, 20.0f, 0.02f);
    ui->declare(&tremolo_depth_, "11", "");
    ui->addHorizontalSlider("Tremolo Depth", &tremolo_depth_, 0.0f, 0.0f, 1.0f, 0.001f);
    ui->declare(nullptr, "1", "");
    ui->openHorizontalBox("Filter");
    ui->declare(&cutoff_, "0", "");
    ui->declare(&cutoff_, "scale", "log");
    ui->declare(&cutoff_, "tooltip", "Filter cutoff frequency");
    ui->declare(&cutoff_, "unit", "Hz");
    ui->addHorizontalSlider("Cutoff", &cutoff_, 10000.0f, 110.0f, 20000.0f, 0.01f);
    ui->declare(&cutoff_q_, "1", "");
    ui->addHorizontalSlider("Cutoff Q", &cutoff_q_, 1.0f, 1.0f, 20.0f, 0.1f);
    ui->closeBox();
    ui->declare(&detune_, "6", "");
    ui->addHorizontalSlider("Detune", &detune_, 0.1f, 0.0f, 1.0f, 0.001f);
    ui->declare(&vibrato_freq_, "8", "");
    ui->declare(&vibrato_freq_, "unit", "Hz");
    ui->addHorizontalSlider("Vibrato Freq", &vibrato_freq_, 0.0f, 0.0f, 20.0f, 0.02f);
    ui->declare(&vibrato_depth_, "9", "");
    ui->addHorizontalSlider("Vibrato Depth", &vibrato_depth_, 0.0f, 0.0f, 1.0f, 0.001f);
    ui->addNumEntry("freq", &freq_, 200.0f, 40.0f, 2000.0f, 0.01f);
    ui->closeBox();
  }

  // Fills the sine table shared by all instances; it never changes once filled.
  static void classInit(int /*sample_rate*/) {
    // call_once makes concurrent init() calls from several instances fill the table once, before
    // any of them returns.
    static std::once_flag filled;
    std::call_once(filled, [] {
      sine_table_[0] = 0.0f;
      for (int i = 1; i < sine_table_size; ++i) {
        sine_table_[i] = std::sin(float(i) * 9.58738e-05f);
      }
    });
  }

  int getSampleRate() override { return sample_rate_; }

  void init(int sample_rate) override {
    classInit(sample_rate);
    instanceInit(sample_rate);
  }

  void instanceInit(int sample_rate) override {
    instanceConstants(sample_rate);
    instanceResetUserInterface();
    instanceClear();
  }

  void instanceConstants(int sample_rate) override {
    sample_rate_ = sample_rate;
    fs_ = clamped_sample_rate(sample_rate);
    smoother_ = rate_smoother(fs_);
    inverse_fs_ = 1.0f / fs_;
    pi_over_fs_ = 3.14159274f / fs_;
    // Makes a full 0 to 1 crossfade take fs_ / 10 samples: at 48000 Hz the step is 1/4800.
    crossfade_step_ = 10.0f / fs_;
    half_fs_ = 0.5f * fs_;
    quarter_fs_ = 0.25f * fs_;
    // Times ratio this is 4 × f / fs_, since the oscillator frequency f is 440 × ratio.
    triangle_gain_ = 1760.0f / fs_;
    sine_increment_ = 440.0f / fs_;
    const float b = 1.0f / std::tan(56548.668f / fs_);
    // These and the section coefficients below are used only by treble_limit().
    first_order_feedback_ = 1.0f - b;
    first_order_gain_ = 1.0f / (b + 1.0f);
    const float b2 = b * b;
    second_order_m_ = 2.0f * (1.0f - b2);
    section_a0_ = 1.0f / (b * (b + 1.618034f) + 1.0f);
    section_a2_ = b * (b - 1.618034f) + 1.0f;
    section_b0_ = 1.0f / (b * (b + 0.618034f) + 1.0f);
    section_b2_ = b * (b - 0.618034f) + 1.0f;
  }

  void instanceResetUserInterface() override {
    pitchwheel_ = 0.0f;
    waveform_ = 3.0f;
    attack_ = 0.03f;
    decay_ = 0.3f;
    sustain_ = 1.0f;
    release_ = 0.4f;
    gain_ = 1.0f;
    gate_ = 0.0f;
    tremolo_freq_ = 0.0f;
    tremolo_depth_ = 0.0f;
    cutoff_ = 10000.0f;
    cutoff_q_ = 1.0f;
    detune_ = 0.1f;
    vibrato_freq_ = 0.0f;
    vibrato_depth_ = 0.0f;
    freq_ = 200.0f;
  }

  // Value-initialising State zeroes every phase, filter memory, difference line and running, so
  // the next sample restarts the voice.
  void instanceClear() override { state_ = State{}; }

  mydsp *clone() override { return new mydsp(*this); }

  void compute(int count, FAUSTFLOAT ** /*inputs*/, FAUSTFLOAT **outputs) override {
    if (count < 1) {
      return;
    }
    FAUSTFLOAT *left_out = outputs[0];
    FAUSTFLOAT *right_out = outputs[1];
    State &s = state_;

    // Waveform 0 leaves all three targets 0 (sine), 1 sets target1 (triangle), 2 also target2
    // (square), 3 all three (saw); see mix().
    const float target1 = waveform_ >= 1.0f ? 1.0f : 0.0f;
    const float target2 = waveform_ >= 2.0f ? 1.0f : 0.0f;
    const float target3 = waveform_ >= 3.0f ? 1.0f : 0.0f;
    // Pitch in semitones relative to 440 Hz: freq 440 gives log(1) = 0, so pitch is just the pitch
    // wheel, and oscillator() then sees ratio 2^(pitch / 12).
    const float pitch = 17.31234f * std::log(0.0022727272f * freq_) + pitchwheel_;
    const float level = 0.3f * gain_;
    // The gate is not smoothed, and since it is read once per block a note starts or ends at a
    // block boundary.
    const float gate = gate_;
    const float attack_in = smoother_.scaled(attack_);
    const float decay_in = smoother_.scaled(decay_);
    const float sustain_in = smoother_.scaled(sustain_);
    const float release_in = smoother_.scaled(release_);
    const float tremolo_freq_in = smoother_.scaled(tremolo_freq_);
    const float tremolo_depth_in = smoother_.scaled(tremolo_depth_);
    const float cutoff_in = smoother_.scaled(cutoff_);
    const float cutoff_q_in = smoother_.scaled(cutoff_q_);
    const float detune_in = smoother_.scaled(detune_);
    const float vibrato_freq_in = smoother_.scaled(vibrato_freq_);
    const float vibrato_depth_in = smoother_.scaled(vibrato_depth_);

    for (int n = 0; n < count; ++n) {
      // False only on the first sample after instanceClear(): the phases then restart at 0 and the
      // square difference is zeroed.
      const bool was_running = s.running != 0;

      const float attack = s.attack = smoother_.next(attack_in, s.attack);
      const float decay = s.decay = smoother_.next(decay_in, s.decay);
      const float sustain = s.sustain = smoother_.next(sustain_in, s.sustain);
      const float release = s.release = smoother_.next(release_in, s.release);
      const float tremolo_freq = s.tremolo_freq = smoother_.next(tremolo_freq_in, s.tremolo_freq);
      const float tremolo_depth = s.tremolo_depth =
          smoother_.next(tremolo_depth_in, s.tremolo_depth);
      const float cutoff = s.cutoff = smoother_.next(cutoff_in, s.cutoff);
      const float cutoff_q = s.cutoff_q = smoother_.next(cutoff_q_in, s.cutoff_q);
      const float detune = s.detune = smoother_.next(detune_in, s.detune);
      const float vibrato_freq = s.vibrato_freq = smoother_.next(vibrato_freq_in, s.vibrato_freq);
      const float vibrato_depth = s.vibrato_depth =
          smoother_.next(vibrato_depth_in, s.vibrato_depth);

      // With depth 1 the tremolo factor is 1 + 0.5 × (sine − 1), which is 0 where the table gives
      // −1 and 1 where it gives 1; with depth 0 it stays 1.
      s.tremolo_phase = was_running ? fraction(s.tremolo_phase + inverse_fs_ * tremolo_freq) : 0.0f;
      const float tremolo = 1.0f + 0.5f * tremolo_depth * (sine(s.tremolo_phase) - 1.0f);
      s.vibrato_phase = was_running ? fraction(s.vibrato_phase + inverse_fs_ * vibrato_freq) : 0.0f;
      // Vibrato depth is in semitones, as centre feeds exp2(centre / 12) below.
      const float centre = pitch + vibrato_depth * sine(s.vibrato_phase);

      s.sel1 = crossfade(s.sel1, target1);
      s.sel2 = crossfade(s.sel2, target2);
      s.sel3 = crossfade(s.sel3, target3);

      // Envelope: the attack clock restarts on a rising gate, the release counter runs
      // while the gate is 0 (saturating, so a note held off for hours stays silent).
      s.release_count =
          gate == 0.0f ? (s.release_count < INT32_MAX ? s.release_count + 1 : INT32_MAX) : 0;
      // Without a rising edge the clock adds the gate, so it counts up while the gate is held and
      // freezes while the gate is 0; a rising edge restarts it at the gate's value, 1 for the
      // button.
      s.attack_time = s.previous_gate >= gate ? gate + s.attack_time : gate;
      s.previous_gate = gate;
      // At least one sample each, so the divisions below stay finite when a time is tiny.
      const float attack_samples = std::max(1.0f, fs_ * attack);
      const float decay_samples = std::max(1.0f, fs_ * decay);
      const float release_samples = std::max(1.0f, fs_ * release);
      // The rise t / A meets the fall 1 + (1 − sustain)(A − t) / D at t = A, where both are 1; the
      // fall reaches sustain at t = A + D and stops there. With A = 1440 samples, t = 720 gives
      // 0.5.
      const float attack_decay = std::min(
          s.attack_time / attack_samples,
          std::max(
              sustain, 1.0f + (1.0f - sustain) * (attack_samples - s.attack_time) / decay_samples));
      // Because the clock is frozen once the gate drops, the release scales the held attack-decay
      // value linearly to 0 over release_samples; a new gate resets the counter to 0, removing the
      // scaling.
      const float envelope =
          std::max(0.0f, (1.0f - float(s.release_count) / release_samples) * attack_decay);

      // The centre oscillator and two others detuned by ±detune semitones; detune 0.1 shifts them
      // by a tenth of a semitone.
      const Waves w1 = oscillator(s.oscillators[0], std::exp2(0.083333336f * centre), was_running);
      const Waves w2 =
          oscillator(s.oscillators[1], std::exp2(0.083333336f * (centre - detune)), was_running);
      const Waves w3 =
          oscillator(s.oscillators[2], std::exp2(0.083333336f * (centre + detune)), was_running);

      const float gain = envelope * level;
      const float left = mix(s, w1, w2) * gain;
      const float right = mix(s, w1, w3) * gain;

      // The cutoff is limited to [20, 20000] Hz; t is the tangent of π × cutoff / fs_.
      const float t = std::tan(pi_over_fs_ * std::min(20000.0f, std::max(20.0f, cutoff)));
      // The filter's damping argument is the reciprocal of Q: Q 1 gives 1 and Q 20 gives 0.05.
      const Resonance resonance(t, 1.0f / cutoff_q);
      // Per channel the order is resonant low-pass, then the fixed low-pass, then tremolo.
      left_out[n] =
          FAUSTFLOAT(tremolo * treble_limit(s.channels[0], resonance.filter(s.channels[0], left)));
      right_out[n] =
          FAUSTFLOAT(tremolo * treble_limit(s.channels[1], resonance.filter(s.channels[1], right)));

      s.running = 1;
      // Advanced only after all three oscillators have written this sample's slot, so they share
      // one write position.
      ++s.write_index;
    }
  }

private:
  struct Waves {
    float sine;
    float triangle;
    float square;
    float saw;
  };

  // Per-oscillator state; differences holds the scaled parabola differences that the square wave
  // reads back half a period later.
  struct Oscillator {
    float ramp_phase;
    float square_phase;
    float previous_square;
    float integrator;
    float sine_phase;
    std::array<float, difference_line_size> differences;
  };

  // Filter memory for one output channel: the resonant biquad, then the first-order and two
  // second-order sections of treble_limit().
  struct Channel {
    float resonant_w1, resonant_w2, resonant_previous;
    float first_order_previous;
    float second_w1, second_w2;
    float third_w1, third_w2;
  };

  // Everything compute() carries from one sample to the next; the smoothed copies of the controls
  // live here too, so instanceClear() restarts their smoothing from 0.
  struct State {
    int running;
    float attack, decay, sustain, release, tremolo_freq, tremolo_depth;
    float cutoff, cutoff_q, detune, vibrato_freq, vibrato_depth;
    float tremolo_phase, vibrato_phase;
    float sel1, sel2, sel3;
    float previous_gate, attack_time;
    std::int32_t release_count;
    std::uint32_t write_index; // unsigned, so it wraps after 2^32 samples
    std::array<Oscillator, 3> oscillators;
    std::array<Channel, 2> channels;
  };

  // The resonant low-pass's coefficients for one sample, shared by both channels.
  struct Resonance {
    float two_a2;
    float a3;
    float inverse_a1;

    // t is tan(π × cutoff / fs_) and q the reciprocal of Q; the coefficients are rebuilt every
    // sample because both inputs are smoothed.
    Resonance(float t, float q) {
      const float inverse_t = 1.0f / t;
      two_a2 = 2.0f * (1.0f - inverse_t * inverse_t);
      a3 = 1.0f + (inverse_t - q) * inverse_t;
      inverse_a1 = 1.0f / (1.0f + (inverse_t + q) * inverse_t);
    }

    // A direct form II biquad whose numerator 1, 2, 1 is scaled by inverse_a1; resonant_w1 and
    // resonant_w2 are the last two intermediate values.
    float filter(Channel &c, float x) const {
      const float w = x - inverse_a1 * (a3 * c.resonant_w2 + two_a2 * c.resonant_w1);
      const float y = inverse_a1 * (w + 2.0f * c.resonant_w1 + c.resonant_w2);
      c.resonant_w2 = c.resonant_w1;
      c.resonant_w1 = w;
      return y;
    }
  };

  // The fractional part, in [0, 1) for finite x; a negative x wraps too, −0.25 giving 0.75.
  static float fraction(float x) { return x - std::floor(x); }

  static float sine(float phase) {
    // The index is clamped to the table, so a phase of exactly 1 or a rounding overshoot reads the
    // last entry.
    return sine_table_[std::max(0, std::min(int(65536.0f * phase), sine_table_size - 1))];
  }

  // Rises by at most one step per sample and falls by at most one, landing exactly on the target
  // once it is within a step.
  float crossfade(float previous, float target) const {
    return target > previous + crossfade_step_ ? previous + crossfade_step_
                                               : std::max(previous - crossfade_step_, target);
  }

  Waves oscillator(Oscillator &o, float ratio, bool was_running) const {
    const float f = 440.0f * ratio;
    Waves w;

    o.sine_phase = was_running ? fraction(o.sine_phase + sine_increment_ * ratio) : 0.0f;
    w.sine = sine(o.sine_phase);

    // Kept above 0 so that fs_ / fe below is finite.
    const float fe = std::max(f, 1.1920929e-07f);
    const float x = o.ramp_phase + inverse_fs_ * fe;
    float raw_saw;
    // The ramp wraps past 1; on the wrap sample the output is not the wrapped phase but x moved by
    // (1 − fs_ / fe)(x − 1): at fs_ 48000, fe 480 and x 1.005 that is 1.005 − 0.495 = 0.51.
    if (x < 1.0f) {
      o.ramp_phase = x;
      raw_saw = x;
    } else {
      o.ramp_phase = x - 1.0f;
      raw_saw = x + (1.0f - fs_ / fe) * (x - 1.0f);
    }
    w.saw = 2.0f * raw_saw - 1.0f;

    // max(fc, 20) is fc itself, which is at least 23.44895.
    const float fc = std::max(f, 23.44895f);
    const float inverse_fc = 1.0f / fc;
    o.square_phase = was_running ? fraction(o.square_phase + inverse_fs_ * fc) : 0.0f;
    // A parabola of the phase: 1 at phase 0, 0 at one half, and back toward 1.
    const float shaped = (2.0f * o.square_phase - 1.0f) * (2.0f * o.square_phase - 1.0f);
    // Its change since the last sample, divided by fc; 0 on the first sample after a clear.
    const float d = float(was_running) * ((shaped - o.previous_square) * inverse_fc);
    o.previous_square = shaped;
    const std::uint32_t index = state_.write_index;
    o.differences[index & (difference_line_size - 1)] = d;
    // Half a period in samples: at fs_ 48000 and fc 440 it is 54.545, so whole is 54 and part
    // 0.545; from 2047 on it stays 2047 with no fraction.
    const float delay = half_fs_ * inverse_fc;
    std::uint32_t whole = 2047;
    float part = 0.0f;
    if (delay < 2047.0f) {
      whole = std::uint32_t(delay);
      part = delay - std::floor(delay);
    }
    // d minus the difference half a period earlier, linearly interpolated between whole and whole
    // + 1 samples back.
    const float raw = d -
                      (1.0f - part) * o.differences[(index - whole) & (difference_line_size - 1)] -
                      part * o.differences[(index - whole - 1) & (difference_line_size - 1)];
    w.square = quarter_fs_ * raw;

    // A leaky integrator of the square's raw signal, losing 0.1% per sample, which gives the
    // triangle.
    o.integrator = quarter_fs_ * raw + 0.999f * o.integrator;
    w.triangle = triangle_gain_ * ratio * o.integrator;
    return w;
  }

  // The centre oscillator a with the side oscillator b, crossfaded across the four waveforms.
  static float mix(const State &s, const Waves &a, const Waves &b) {
    // sel2 chooses between the sine/triangle pair (sel1 picking within it) and the square/saw pair
    // (sel3 picking within it); a and b are summed at each stage.
    return ((1.0f - s.sel1) * (a.sine + b.sine) + s.sel1 * (a.triangle + b.triangle)) *
               (1.0f - s.sel2) +
           ((1.0f - s.sel3) * (a.square + b.square) + s.sel3 * (a.saw + b.saw)) * s.sel2;
  }

  // The fixed fifth-order Butterworth low-pass at 18 kHz, after the resonant filter's output x.
  float treble_limit(Channel &c, float x) const {
    // First-order section; resonant_previous holds its previous input x and first_order_previous
    // its previous output.
    const float y1 = first_order_gain_ *
                     (x + c.resonant_previous - first_order_feedback_ * c.first_order_previous);
    c.resonant_previous = x;
    c.first_order_previous = y1;
    // Two biquads with numerator 1, 2, 1 that share second_order_m_ but have their own a0 and a2.
    const float w = y1 - section_a0_ * (section_a2_ * c.second_w2 + second_order_m_ * c.second_w1);
    const float y2 = section_a0_ * (w + 2.0f * c.second_w1 + c.second_w2);
    c.second_w2 = c.second_w1;
    c.second_w1 = w;
    const float v = y2 - section_b0_ * (section_b2_ * c.third_w2 + second_order_m_ * c.third_w1);
    const float y3 = section_b0_ * (v + 2.0f * c.third_w1 + c.third_w2);
    c.third_w2 = c.third_w1;
    c.third_w1 = v;
    return y3;
  }

  inline static std::array<float, sine_table_size> sine_table_{};

  // The rate as passed to instanceConstants() and returned by getSampleRate(); fs_ is the clamped
  // value every coefficient derives from.
  int sample_rate_;
  float fs_;
  OnePoleSmoother smoother_;
  float inverse_fs_, pi_over_fs_, crossfade_step_, half_fs_, quarter_fs_, triangle_gain_,
      sine_increment_;
  float first_order_feedback_, first_order_gain_, second_order_m_;
  float section_a0_, section_a2_, section_b0_, section_b2_;

  // Control zones written by the UI, the host and the voice wrapper; compute() reads them once per
  // block.
  FAUSTFLOAT pitchwheel_, waveform_, attack_, decay_, sustain_, release_, gain_, gate_;
  FAUSTFLOAT tremolo_freq_, tremolo_depth_, cutoff_, cutoff_q_, detune_, vibrato_freq_,
      vibrato_depth_, freq_;

  State state_;
};

} // namespace movena::builtin::stack_synth
