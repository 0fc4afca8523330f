/*
 * Renders the twelve instruments of the song from oscillators, noise and filters. Each maker
 * computes its waveform in doubles at 44100 Hz, has it scaled to 16-bit samples and tunes the
 * result, so that a known pitch falls on a known XM note. Drums and the riser are noise or swept
 * sines that die away and share one finishing step, while bass, pad, lead and pluck hold loops cut
 * to whole periods. Makers share no state: each owns its noise seed and filter memory, so they can
 * run in any order and still give the same samples.
 */
#include "tools/datagen/music_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace music {
namespace {

constexpr double kRate = 44100.0;
constexpr int kRateInt = 44100;
constexpr double kPi = 3.14159265358979323846;

// A xorshift generator. The seed must not be 0, because shifts and XORs of 0 give 0 for ever and
// the noise would be silent.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed) {}
  float Next() {  // white, -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(int32_t(state)) / 2147483648.0f;
  }
};

// Zero-delay-feedback state-variable filter: stable at any cutoff.
struct Svf {
  // The two integrators are the filter's memory, so one object must see one signal, sample by
  // sample and in order. The three outputs hold the result of the latest Run.
  double ic1 = 0, ic2 = 0;
  double low = 0, band = 0, high = 0;
  void Run(double in, double cutoff, double q) {
    // The cap at 0.45 of the rate (19845 Hz) keeps the argument below pi/2, where the tangent
    // would blow up.
    const double g = std::tan(kPi * std::min(cutoff, kRate * 0.45) / kRate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = in - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    low = v2;
    band = v1;
    high = in - k * v1 - v2;
  }
};

double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Band-limited saw at a whole number of hertz: exactly periodic over one
// second of samples, so loops of any whole fraction of a second are seamless.
double Saw(int64_t n, int hz, double offset = 0.0) {
  // The remainder is taken in integers, so the phase doesn't drift however large n grows. The
  // offset is in cycles, and the floor below brings the sum back into 0..1.
  double phase = double((n * hz) % kRateInt) / kRate + offset;
  phase -= std::floor(phase);
  const double dt = hz / kRate;
  return 2.0 * phase - 1.0 - Blep(phase, dt);
}

double Sine(int64_t n, int hz) { return std::sin(2.0 * kPi * double((n * hz) % kRateInt) / kRate); }

std::vector<int16_t> ToPcm(const std::vector<double>& x, double peak = 0.95) {
  // The tiny starting peak avoids a division by zero on silent input. Since every sound is scaled
  // to the same peak, about 31129, loudness between instruments has to come from note volumes and
  // envelopes.
  double m = 1e-9;
  for (double v : x) m = std::max(m, std::fabs(v));
  const double scale = peak * 32767.0 / m;
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = int16_t(std::lround(x[i] * scale));
  return out;
}

// Short fade at the end of a one-shot so it stops without a click.
void FadeTail(std::vector<double>& x, size_t frames = 256) {
  frames = std::min(frames, x.size());
  // Counts back from the end: i = 0 silences the last sample, and the gain rises towards 1 further
  // in.
  for (size_t i = 0; i < frames; ++i) x[x.size() - 1 - i] *= double(i) / double(frames);
}

xm::Instrument OneShot(const char* name, std::vector<double> x, int note = 49) {
  FadeTail(x);
  xm::Instrument ins;
  ins.name = name;
  ins.sample.name = name;
  ins.sample.data = ToPcm(x);
  // Recorded at 44100 Hz, played back at that rate for C-4.
  xm::Tune(ins.sample, 261.6255653, kRate, note);
  return ins;
}

xm::Instrument MakeKick() {
  const int n = int(kRate * 0.45);
  std::vector<double> x(static_cast<size_t>(n));
  Noise noise(0x1234567u);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double f = 44.0 + 130.0 * std::exp(-t * 28.0) + 60.0 * std::exp(-t * 200.0);
    // The pitch drops from 234 Hz (44 + 130 + 60) towards 44 Hz. Summing the phase keeps the wave
    // continuous; sin(2 * pi * f * t) with a changing f would give the wrong pitch.
    phase += f / kRate;
    const double body = std::sin(2 * kPi * phase) * std::exp(-t * 6.5);
    const double click = noise.Next() * std::exp(-t * 900.0) * 0.5;
    x[size_t(i)] = std::tanh(1.6 * (body + click));
  }
  return OneShot("kick", x);
}

xm::Instrument MakeSnare() {
  const int n = int(kRate * 0.32);
  std::vector<double> x(static_cast<size_t>(n));
  Noise noise(0xBEEF01u);
  Svf bp, hp;
  double phase1 = 0, phase2 = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    // Both tones start 1.4 times too high and settle within a few hundredths of a second, the
    // lower one going from about 255 to 182 Hz.
    const double bend = 1.0 + 0.4 * std::exp(-t * 60.0);
    phase1 += 182.0 * bend / kRate;
    phase2 += 331.0 * bend / kRate;
    const double tone =
        (std::sin(2 * kPi * phase1) + 0.6 * std::sin(2 * kPi * phase2)) * std::exp(-t * 22.0);
    const double w = noise.Next();
    bp.Run(w, 2600.0, 0.9);
    hp.Run(w, 6500.0, 0.7);
    const double rattle = (bp.band * 1.1 + hp.high * 0.5) * std::exp(-t * 13.0);
    x[size_t(i)] = std::tanh(1.3 * (0.75 * tone + rattle));
  }
  return OneShot("snare", x);
}

xm::Instrument MakeClap() {
  const int n = int(kRate * 0.35);
  std::vector<double> x(static_cast<size_t>(n));
  Noise noise(0xC1A9u);
  Svf bp;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    // Three quick hand hits, then the room.
    double env = 0;
    for (int k = 0; k < 3; ++k) {
      const double tk = t - 0.011 * k;
      // Taking the maximum instead of a sum keeps the envelope at or below 1 where hits at 0, 11
      // and 22 ms overlap. The room tail takes over about 2 ms after the third hit.
      if (tk >= 0) env = std::max(env, std::exp(-tk * 180.0));
    }
    if (t > 0.022) env = std::max(env, 0.7 * std::exp(-(t - 0.022) * 16.0));
    bp.Run(noise.Next(), 1350.0, 1.4);
    x[size_t(i)] = bp.band * env;
  }
  return OneShot("clap", x);
}

xm::Instrument MakeHat(const char* name, double seconds, double decay, uint32_t seed) {
  const int n = int(kRate * seconds);
  std::vector<double> x(static_cast<size_t>(n));
  Noise noise(seed);
  Svf hp, bp;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double w = noise.Next();
    hp.Run(w, 7800.0, 0.8);
    bp.Run(w, 10500.0, 2.0);
    // At its end the open hat is still at exp(-3.6), about 3 % of its level, so it relies on the
    // fade in OneShot to end without a click.
    x[size_t(i)] = (hp.high + 0.6 * bp.band) * std::exp(-t * decay);
  }
  xm::Instrument ins = OneShot(name, x);
  ins.sample.panning = 150;
  return ins;
}

xm::Instrument MakeCrash() {
  const int n = int(kRate * 2.2);
  std::vector<double> x(static_cast<size_t>(n));
  Noise noise(0xC4A54u);
  Svf hp, bp;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double w = noise.Next();
    hp.Run(w, 4200.0, 0.7);
    bp.Run(w, 6800.0, 3.0);
    // The second factor is a rise of a few milliseconds that softens the onset.
    const double env = std::exp(-t * 2.1) * (1.0 - std::exp(-t * 400.0));
    x[size_t(i)] = (hp.high + 0.8 * bp.band) * env;
  }
  return OneShot("crash", x);
}

// A rising noise sweep of three seconds at C-4.
xm::Instrument MakeRiser() {
  const int n = int(kRate * 3.0);
  std::vector<double> x(static_cast<size_t>(n));
  Noise noise(0x515E5u);
  Svf bp;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double u = t / 3.0;
    // The cutoff climbs by equal ratios in equal times: 250 Hz at the start, about 1580 Hz
    // halfway, 10000 Hz at the end.
    const double cutoff = 250.0 * std::pow(40.0, u);
    bp.Run(noise.Next(), cutoff, 4.0);
    x[size_t(i)] = bp.band * (0.15 + 0.85 * u * u);
  }
  return OneShot("riser", x);
}

// Filtered saw bass at A-1 (55 Hz): the filter closes over the first 0.2 s,
// then a steady loop of 0.2 s (11 periods).
xm::Instrument MakeBass() {
  // The loop may only start once the sound is steady. After 0.3 s the cutoff is within 4 Hz of its
  // final 380 Hz, so the loop's end meets its start; a slower sweep needs a longer attack.
  const int attack = int(kRate * 0.3);
  const int loop = kRateInt / 5;
  const int n = attack + loop;
  std::vector<double> x(static_cast<size_t>(n));
  Svf lp;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double osc = Saw(i, 55) + 0.6 * Saw(i, 110, 0.25) * 0.5 + 0.7 * Sine(i, 55);
    const double cutoff = 380.0 + 2600.0 * std::exp(-t * 22.0);
    lp.Run(osc, cutoff, 1.6);
    x[size_t(i)] = std::tanh(1.2 * lp.low);
  }
  xm::Instrument ins;
  ins.name = "bass";
  ins.sample.name = "bass";
  ins.sample.data = ToPcm(x);
  ins.sample.loopStart = uint32_t(attack);
  ins.sample.loopLength = uint32_t(loop);
  xm::Tune(ins.sample, 55.0, kRate, 22);
  // Envelope points are {tick, volume}. At the song's speed of 6, a row of 0.1 s is six ticks, so
  // the first drop takes one row.
  ins.envelope = {{0, 64}, {6, 54}, {24, 46}};
  ins.sustainPoint = 2;
  ins.fadeout = 0xA00;
  return ins;
}

// Detuned saws around A-3 (220 Hz), whole hertz apart, so one second loops.
xm::Instrument MakePad() {
  const int loop = kRateInt;
  std::vector<double> x(static_cast<size_t>(loop));
  const int voices[] = {216, 218, 220, 221, 223, 225};
  Svf lp, lp2;
  // Two passes: the second is the filter's steady state, periodic like its input.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < loop; ++i) {
      double s = 0;
      // The offsets spread the starting phases, so that the six saws don't all jump together at
      // the loop point.
      for (int k = 0; k < 6; ++k) s += Saw(i, voices[k], 0.17 * k);
      s += 0.8 * Saw(i, 110, 0.5);
      lp.Run(s, 2400.0, 0.7);
      lp2.Run(lp.low, 3200.0, 0.6);
      if (pass == 1) x[size_t(i)] = lp2.low;
    }
  }
  xm::Instrument ins;
  ins.name = "pad";
  ins.sample.name = "pad";
  ins.sample.data = ToPcm(x);
  ins.sample.loopStart = 0;
  ins.sample.loopLength = uint32_t(loop);
  xm::Tune(ins.sample, 220.0, kRate, 46);
  // Fades in over 36 ticks, which is six rows or 0.6 s, then settles slightly lower.
  ins.envelope = {{0, 0}, {36, 64}, {90, 56}};
  ins.sustainPoint = 2;
  ins.fadeout = 0x240;
  ins.vibratoType = 0;
  ins.vibratoSweep = 0;
  ins.vibratoDepth = 1;
  ins.vibratoRate = 8;
  return ins;
}

// Two saws at 440 and 442 Hz and a touch of octave: a bright lead at A-4,
// looping every half second.
xm::Instrument MakeLead() {
  // Half a second only closes for even frequencies: 440, 442 and 880 Hz make 220, 221 and 440
  // periods, whereas 441 Hz would stop at 220.5 and click.
  const int loop = kRateInt / 2;
  std::vector<double> x(static_cast<size_t>(loop));
  Svf lp;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < loop; ++i) {
      const double s = Saw(i, 440) + 0.8 * Saw(i, 442, 0.3) + 0.25 * Sine(i, 880);
      lp.Run(s, 5200.0, 0.9);
      if (pass == 1) x[size_t(i)] = lp.low;
    }
  }
  xm::Instrument ins;
  ins.name = "lead";
  ins.sample.name = "lead";
  ins.sample.data = ToPcm(x);
  ins.sample.loopLength = uint32_t(loop);
  xm::Tune(ins.sample, 440.0, kRate, 58);
  ins.envelope = {{0, 64}, {10, 52}, {40, 44}};
  ins.sustainPoint = 2;
  ins.fadeout = 0x600;
  ins.vibratoType = 0;
  ins.vibratoSweep = 60;
  ins.vibratoDepth = 3;
  ins.vibratoRate = 22;
  return ins;
}

// A square at A-4 with a plucked envelope, for arpeggios.
xm::Instrument MakePluck() {
  const int loop = kRateInt / 2;
  std::vector<double> x(static_cast<size_t>(loop));
  Svf lp;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < loop; ++i) {
      // A saw minus itself shifted by half a cycle is a square: the ramps cancel and leave -1 in
      // the first half and +1 in the second.
      const double square = Saw(i, 440) - Saw(i, 440, 0.5);
      const double s = square + 0.5 * Saw(i, 882, 0.1);
      lp.Run(s, 3800.0, 1.2);
      if (pass == 1) x[size_t(i)] = lp.low;
    }
  }
  xm::Instrument ins;
  ins.name = "pluck";
  ins.sample.name = "pluck";
  ins.sample.data = ToPcm(x);
  ins.sample.loopLength = uint32_t(loop);
  ins.sample.panning = 100;
  xm::Tune(ins.sample, 440.0, kRate, 58);
  // The wave itself loops at full level, so this envelope makes the pluck: it reaches 0 at tick
  // 40, about 0.67 s.
  ins.envelope = {{0, 64}, {5, 34}, {16, 12}, {40, 0}};
  ins.fadeout = 0x800;
  return ins;
}

// A frequency-modulated bell at A-4, two seconds long.
xm::Instrument MakeBell() {
  const int n = int(kRate * 2.0);
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double index = 2.2 * std::exp(-t * 3.0) + 0.3;
    // The modulator runs at 3.5 times the carrier, 1540 Hz, which puts the overtones off the
    // harmonic series and sounds metallic. Its index falls from 2.5 to about 0.3, so the bell
    // starts bright and ends nearly as a sine.
    const double mod = std::sin(2 * kPi * 440.0 * 3.5 * t) * index;
    const double car = std::sin(2 * kPi * 440.0 * t + mod);
    const double shimmer = 0.25 * std::sin(2 * kPi * 880.0 * 2.0 * t) * std::exp(-t * 6.0);
    x[size_t(i)] = (car + shimmer) * std::exp(-t * 1.9) * (1.0 - std::exp(-t * 900.0));
  }
  // The bell is still at about 2 % after two seconds, hence a longer fade than the drums get.
  FadeTail(x, 2048);
  xm::Instrument ins;
  ins.name = "bell";
  ins.sample.name = "bell";
  ins.sample.data = ToPcm(x);
  xm::Tune(ins.sample, 440.0, kRate, 58);
  return ins;
}

}  // namespace

std::vector<xm::Instrument> SynthesiseInstruments() {
  // The score names instruments by number and ComposeMusic passes this list on unchanged, so the
  // order here must match music::InstrumentId. Inserting or moving an entry without changing the
  // ids would make notes play the wrong sound.
  std::vector<xm::Instrument> all;
  all.push_back(MakeKick());
  all.push_back(MakeSnare());
  all.push_back(MakeClap());
  all.push_back(MakeHat("closed hat", 0.09, 55.0, 0xA11u));
  all.push_back(MakeHat("open hat", 0.45, 8.0, 0xA12u));
  all.push_back(MakeCrash());
  all.push_back(MakeBass());
  all.push_back(MakePad());
  all.push_back(MakeLead());
  all.push_back(MakePluck());
  all.push_back(MakeBell());
  all.push_back(MakeRiser());
  return all;
}

}  // namespace music
