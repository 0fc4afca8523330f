// "zorvi": the demo's music, in A minor at 150 beats per minute, sixteenth
// notes on rows of 0.1 s. Its sections follow the picture schedule:
//
//   0.0 s  intro: pads fading in, bells, a riser into 10 s
//  10.0    title: arpeggio, sparse then half-time drums
//  26.8    first groove under the torus: four to the floor, off-beat bass
//  37.2    main theme: lead melody, rolling bass, clap and snare
//  68.0    interlude: half-time, bells over a second progression
//  80.0    strobe section: the lead's variation, open hats, roll into 94 s
//  94.0    time warp: everything slows down like a stopping tape, riser
//  97.0    drop into the tunnel: theme, variation, a breather, theme
// 145.0    water: breakdown without drums, bells, drums creep back in
// 181.8    build: snare roll and a six-second riser
// 187.8    climax
// 199.8    credits: half-time interlude
// 207.8    second tunnel: theme, variation, breather, variation, theme
// 257.4    final chord, fading out by about 262 s; silence up to 264 s
#include "tools/datagen/music.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/datagen/music_synth.h"
#include "tools/datagen/music_xm.h"

namespace {

using music::InstrumentId;

constexpr int kChannels = 14;
constexpr int kRows = 2640;
constexpr int kBar = 16;

enum Channel {
  cKick,
  cSnare,
  cClap,
  cHat,
  cOpenHat,
  cCrash,
  cBass,
  cPad1,
  cPad2,
  cPad3,
  cLead,
  cLeadEcho,
  cArp,
  cArpEcho
};

// Volume column: set volume v; 0x60 + x: slide down x per tick.
uint8_t SetVolume(int v) { return uint8_t(0x10 + std::clamp(v, 0, 64)); }

constexpr uint8_t kFxPortaDown = 0x02;
constexpr uint8_t kFxPanning = 0x08;

struct Chord {
  int bass;     // XM note of the root for the bass sample
  int pad[3];   // pad voicing
  int arp[4];   // arpeggio tones
};

// XM note numbers: C-4 = 49, A-4 = 58.
const Chord kAm{22, {46, 49, 53}, {58, 61, 65, 70}};
const Chord kF{18, {46, 49, 54}, {54, 58, 61, 66}};
const Chord kC{25, {44, 49, 53}, {56, 61, 65, 68}};
const Chord kG{20, {44, 48, 51}, {56, 60, 63, 68}};

using Progression = std::vector<const Chord*>;
const Progression kMain{&kAm, &kF, &kC, &kG};
const Progression kSecond{&kF, &kC, &kG, &kAm};
const Progression kIntro{&kAm, &kAm, &kF, &kF, &kC, &kG};
const Progression kBuild{&kF, &kG, &kG, &kG};

// Melodies, one string per bar, one character per row: a scale step of A
// minor ('x' E-4, 'y' F-4, '0' G-4, '1' A-4 ... '9' B-5), '.' holds, '-' releases.
const std::vector<std::string> kTheme{
    "1.....3.5...4.3.", "3...1.......0.1.", "0.....3.5...7...", "6...5...4...2..-",
    "1.....3.5...8...", "7...6...5...3...", "5...4...3...4.5.", "4.......2.....-."};
const std::vector<std::string> kVariation{
    "5..5..3.5..8..7.", "6..6..5.3...1...", "5..5..3.5..7..8.", "9......8.7..4...",
    "5..5..3.5..8..7.", "6..6..5.3...5.6.", "7..7..5.3..5..4.", "4.......2...-..."};
const std::vector<std::string> kIntroBells{
    "5.......3.......", "1...............", "3.......1.......", "y.......0.......",
    "0.......3.......", "2.......4.......", "1..............."};
const std::vector<std::string> kSecondBells{
    "3.......5.......", "5...4...3.......", "4.......2.......", "1.......5...3..."};

int StepNote(char c) {
  switch (c) {
    case 'x': return 53;
    case 'y': return 54;
    case '0': return 56;
    case '1': return 58;
    case '2': return 60;
    case '3': return 61;
    case '4': return 63;
    case '5': return 65;
    case '6': return 66;
    case '7': return 68;
    case '8': return 70;
    case '9': return 72;
    default: return 0;
  }
}

class Score {
 public:
  Score() : cells_(size_t(kRows) * kChannels) {}

  xm::Cell& At(int row, int ch) { return cells_[size_t(row) * kChannels + size_t(ch)]; }
  bool Inside(int row) const { return row >= 0 && row < kRows; }

  void Note(int row, int ch, int note, int instrument, int volume, uint8_t fx = 0,
            uint8_t param = 0) {
    if (!Inside(row)) return;
    xm::Cell& c = At(row, ch);
    c.note = uint8_t(note);
    c.instrument = uint8_t(instrument);
    c.volume = SetVolume(volume * 5 / 4);  // the whole mix sits 2 dB above the written levels
    if (fx || param) {
      c.effect = fx;
      c.param = param;
    }
  }
  void Off(int row, int ch) {
    if (Inside(row) && At(row, ch).note == 0) At(row, ch).note = xm::kKeyOff;
  }
  void Clear(int row, int ch) {
    if (Inside(row)) At(row, ch) = xm::Cell{};
  }
  void Effect(int row, int ch, uint8_t fx, uint8_t param) {
    if (!Inside(row)) return;
    At(row, ch).effect = fx;
    At(row, ch).param = param;
  }
  void Volume(int row, int ch, uint8_t volumeByte) {
    if (Inside(row)) At(row, ch).volume = volumeByte;
  }

  std::vector<xm::Pattern> Patterns() const {
    std::vector<xm::Pattern> out;
    for (int start = 0; start < kRows; start += 64) {
      xm::Pattern p;
      p.rows = std::min(64, kRows - start);
      p.cells.assign(cells_.begin() + std::ptrdiff_t(start) * kChannels,
                     cells_.begin() + std::ptrdiff_t(start + p.rows) * kChannels);
      out.push_back(std::move(p));
    }
    return out;
  }

 private:
  std::vector<xm::Cell> cells_;
};

// A stretch of rows [from, to) whose bars count from `from`.
struct Span {
  int from, to;
  int Bars() const { return (to - from + kBar - 1) / kBar; }
  Span Bars(int first, int count) const {
    return {std::min(to, from + first * kBar), std::min(to, from + (first + count) * kBar)};
  }
};

const Chord& ChordAt(const Progression& prog, const Span& s, int row, int barOffset = 0) {
  const int bar = (row - s.from) / kBar + barOffset;
  return *prog[size_t(bar) % prog.size()];
}

// ---- drums ----

void DrumsSparse(Score& sc, Span s) {
  for (int r = s.from; r < s.to; ++r) {
    const int p = (r - s.from) % kBar, bar = (r - s.from) / kBar;
    if (p == 0 && bar % 2 == 0) sc.Note(r, cKick, 49, music::Kick, 46);
    if (p % 4 == 2) sc.Note(r, cHat, 49, music::ClosedHat, 16 + 2 * (p == 10));
  }
}

void DrumsHalf(Score& sc, Span s, int level = 1) {
  for (int r = s.from; r < s.to; ++r) {
    const int p = (r - s.from) % kBar, bar = (r - s.from) / kBar;
    if (p == 0 || p == 10 || (bar % 2 == 1 && p == 14)) sc.Note(r, cKick, 49, music::Kick, p ? 44 : 58);
    if (p == 8) {
      sc.Note(r, cSnare, 49, music::Snare, 44 + 6 * level);
      sc.Note(r, cClap, 49, music::Clap, 30);
    }
    if (p % 2 == 0) sc.Note(r, cHat, 49, music::ClosedHat, p % 4 == 2 ? 26 : 16);
    if (level >= 2 && p % 2 == 1) sc.Note(r, cHat, 49, music::ClosedHat, 9);
  }
}

// Four to the floor. level 0: kick and off-beat hats; 1: clap and ghost
// sixteenths; 2: open hats and snare on the clap.
void DrumsFour(Score& sc, Span s, int level) {
  for (int r = s.from; r < s.to; ++r) {
    const int p = (r - s.from) % kBar, bar = (r - s.from) / kBar;
    if (p % 4 == 0) sc.Note(r, cKick, 49, music::Kick, 62);
    if (level >= 1 && (p == 4 || p == 12)) sc.Note(r, cClap, 49, music::Clap, 40);
    if (level >= 2 && (p == 4 || p == 12)) sc.Note(r, cSnare, 49, music::Snare, 34);
    if (p % 4 == 2) {
      if (level >= 2)
        sc.Note(r, cOpenHat, 49, music::OpenHat, 22);
      else
        sc.Note(r, cHat, 49, music::ClosedHat, 28);
    }
    if (level >= 1 && p % 2 == 1) sc.Note(r, cHat, 49, music::ClosedHat, p % 4 == 3 ? 14 : 10);
    if (level >= 2 && p % 4 == 0) sc.Note(r, cHat, 49, music::ClosedHat, 18);
    // Every fourth bar ends with a pushed kick and a ghost snare.
    if (bar % 4 == 3 && level >= 1) {
      if (p == 14) sc.Note(r, cKick, 49, music::Kick, 40);
      if (p == 15) sc.Note(r, cSnare, 49, music::Snare, 22);
      if (p == 11) sc.Note(r, cSnare, 49, music::Snare, 18);
    }
  }
}

// A snare fill over [from, to): eighths, then sixteenths, getting louder.
void Fill(Score& sc, int from, int to) {
  const int n = to - from;
  for (int r = from; r < to; ++r) {
    for (int ch : {cSnare, cClap, cHat, cOpenHat}) sc.Clear(r, ch);
    const int i = r - from;
    const bool sixteenths = i >= n / 2 || n <= 4;
    if (sixteenths || i % 2 == 0) sc.Note(r, cSnare, 49, music::Snare, 24 + 36 * (i + 1) / n);
  }
  sc.Note(to - 1, cKick, 49, music::Kick, 50);
}

void Crash(Score& sc, int row, int volume = 44) {
  sc.Note(row, cCrash, 49, music::Crash, volume);
  sc.Note(row, cKick, 49, music::Kick, 64);
}

// ---- bass ----

void BassOffbeat(Score& sc, Span s, const Progression& prog, int volume) {
  for (int r = s.from; r < s.to; ++r) {
    const int p = (r - s.from) % kBar;
    const Chord& c = ChordAt(prog, s, r);
    if (p % 4 == 2) sc.Note(r, cBass, c.bass + (p == 14 ? 12 : 0), music::Bass, volume);
    if (p % 4 == 0 && r != s.from) sc.Off(r, cBass);
  }
}

void BassRolling(Score& sc, Span s, const Progression& prog, int volume) {
  for (int r = s.from; r < s.to; ++r) {
    const int p = (r - s.from) % kBar;
    const Chord& c = ChordAt(prog, s, r);
    if (p % 4 == 0) {
      if (r != s.from) sc.Off(r, cBass);
      continue;
    }
    const int octave = (p == 7 || p == 15) ? 12 : 0;
    sc.Note(r, cBass, c.bass + octave, music::Bass, p % 4 == 2 ? volume : volume - 8);
  }
}

void BassLong(Score& sc, Span s, const Progression& prog, int volume) {
  for (int r = s.from; r < s.to; r += kBar) sc.Note(r, cBass, ChordAt(prog, s, r).bass, music::Bass, volume);
}

// ---- pads, arpeggio, melodies ----

void Pads(Score& sc, Span s, const Progression& prog, int volume, int volumeStep = 0) {
  static const uint8_t pans[3] = {0x48, 0x80, 0xB8};
  const int channels[3] = {cPad1, cPad2, cPad3};
  int bar = 0;
  for (int r = s.from; r < s.to; r += kBar, ++bar) {
    const Chord& c = ChordAt(prog, s, r);
    for (int v = 0; v < 3; ++v)
      sc.Note(r, channels[v], c.pad[v], music::Pad, volume + bar * volumeStep, kFxPanning, pans[v]);
  }
}

void Arpeggio(Score& sc, Span s, const Progression& prog, int volume, int volumeStep = 0,
              bool echo = true) {
  static const int order[16] = {0, 1, 2, 3, 1, 2, 3, 2, 0, 1, 2, 3, 2, 1, 2, 3};
  for (int r = s.from; r < s.to; ++r) {
    const int p = (r - s.from) % kBar, bar = (r - s.from) / kBar;
    const Chord& c = ChordAt(prog, s, r);
    const int v = volume + bar * volumeStep + (p % 4 == 0 ? 4 : 0);
    const int note = c.arp[size_t(order[p])];
    sc.Note(r, cArp, note, music::Pluck, v);
    if (echo && r + 3 < s.to)
      sc.Note(r + 3, cArpEcho, note, music::Pluck, v * 2 / 5, kFxPanning, 0xD0);
  }
}

// Writes a melody on `ch` (and its dotted-eighth echo on `echoCh`, if any).
void Melody(Score& sc, Span s, const std::vector<std::string>& bars, int ch, int echoCh,
            int instrument, int volume, int firstBar = 0) {
  for (int r = s.from; r < s.to; ++r) {
    const int p = (r - s.from) % kBar, bar = (r - s.from) / kBar + firstBar;
    const char c = bars[size_t(bar) % bars.size()][size_t(p)];
    const int note = StepNote(c);
    const int echoRow = r + 3;
    if (note) {
      sc.Note(r, ch, note, instrument, volume);
      if (echoCh >= 0 && echoRow < s.to)
        sc.Note(echoRow, echoCh, note, instrument, volume * 2 / 5, kFxPanning, 0xC8);
    } else if (c == '-') {
      sc.Off(r, ch);
      if (echoCh >= 0 && echoRow < s.to) sc.Off(echoRow, echoCh);
    }
  }
}

void Riser(Score& sc, int row, int note, int volume) { sc.Note(row, cArpEcho, note, music::Riser, volume); }

// Every section starts by releasing what the one before left sounding.
void ReleaseAll(Score& sc, int row) {
  for (int ch = cBass; ch < kChannels; ++ch) sc.Off(row, ch);
}

// ---- the sections ----

// Intro, 0 to 10 s: six bars and a beat of pickup.
void Intro(Score& sc) {
  const Span intro{0, 100};
  Pads(sc, intro, kIntro, 14, 3);
  BassLong(sc, intro.Bars(2, 5), {&kF, &kF, &kC, &kG}, 30);
  Melody(sc, intro.Bars(1, 6), kIntroBells, cArp, cArpEcho, music::Bell, 30);
  Riser(sc, 70, 49, 44);
  for (int r = 96; r < 100; ++r) sc.Note(r, cSnare, 49, music::Snare, 16 + 6 * (r - 96));
}

// Title, 10 to 26.8 s.
void Title(Score& sc) {
  const Span title{100, 268};
  ReleaseAll(sc, title.from);
  Crash(sc, title.from, 36);
  Pads(sc, title, kMain, 24);
  Arpeggio(sc, title, kMain, 14, 1);
  DrumsSparse(sc, title.Bars(0, 4));
  DrumsHalf(sc, title.Bars(4, 7), 1);
  BassOffbeat(sc, title.Bars(2, 9), kMain, 34);
  Fill(sc, 260, 268);
}

// First groove, 26.8 to 37.2 s.
void FirstGroove(Score& sc) {
  const Span groove{268, 372};
  ReleaseAll(sc, groove.from);
  Crash(sc, groove.from);
  Pads(sc, groove, kMain, 22);
  Arpeggio(sc, groove, kMain, 22);
  DrumsFour(sc, groove.Bars(0, 2), 0);
  DrumsFour(sc, groove.Bars(2, 5), 1);
  BassOffbeat(sc, groove, kMain, 42);
  Fill(sc, 364, 372);
}

// Main theme, 37.2 to 68 s.
void MainTheme(Score& sc) {
  const Span theme{372, 680};
  ReleaseAll(sc, theme.from);
  Crash(sc, theme.from, 48);
  Pads(sc, theme, kMain, 20);
  DrumsFour(sc, theme.Bars(0, 8), 1);
  DrumsFour(sc, theme.Bars(8, 12), 2);
  BassRolling(sc, theme, kMain, 44);
  Melody(sc, theme.Bars(0, 8), kTheme, cLead, cLeadEcho, music::Lead, 40);
  Melody(sc, theme.Bars(8, 8), kVariation, cLead, cLeadEcho, music::Lead, 40);
  Arpeggio(sc, theme.Bars(8, 12), kMain, 16, 0, false);
  sc.Off(theme.from + 16 * kBar, cLead);
  sc.Off(theme.from + 16 * kBar + 3, cLeadEcho);
  Fill(sc, 676, 680);
}

// Interlude, 68 to 80 s.
void Interlude(Score& sc) {
  const Span interlude{680, 800};
  ReleaseAll(sc, interlude.from);
  Crash(sc, interlude.from, 30);
  Pads(sc, interlude, kSecond, 28);
  DrumsHalf(sc, interlude, 1);
  BassOffbeat(sc, interlude, kSecond, 38);
  Melody(sc, interlude, kSecondBells, cArp, cArpEcho, music::Bell, 36);
  Fill(sc, 792, 800);
}

// Strobe, 80 to 94 s.
void Strobe(Score& sc) {
  const Span strobe{800, 940};
  ReleaseAll(sc, strobe.from);
  Crash(sc, strobe.from, 50);
  Pads(sc, strobe, kMain, 20);
  DrumsFour(sc, strobe, 2);
  BassRolling(sc, strobe, kMain, 46);
  Melody(sc, strobe, kVariation, cLead, cLeadEcho, music::Lead, 42);
  Arpeggio(sc, strobe, kMain, 16, 0, false);
  Fill(sc, 928, 940);
}

// Time warp, 94 to 97 s: a downbeat, then the chord slows down like a
// stopping tape and fades, a riser and a snare roll lead into the drop.
void TimeWarp(Score& sc) {
  const Span s{940, 970};
  ReleaseAll(sc, s.from);
  Crash(sc, s.from, 50);
  const int voices[] = {cPad1, cPad2, cPad3, cBass, cLead};
  const int notes[] = {kAm.pad[0], kAm.pad[1], kAm.pad[2], kAm.bass, 70};
  const int instruments[] = {music::Pad, music::Pad, music::Pad, music::Bass, music::Lead};
  const int volumes[] = {36, 36, 36, 50, 34};
  for (int v = 0; v < 5; ++v) {
    sc.Note(s.from, voices[v], notes[v], instruments[v], volumes[v]);
    for (int k = 1; k < 20; ++k) {
      sc.Effect(s.from + k, voices[v], kFxPortaDown, uint8_t(1 + k / 2));
      if (k >= 10) sc.Volume(s.from + k, voices[v], 0x62);
    }
    sc.Off(s.from + 20, voices[v]);
  }
  sc.Off(s.from, cLeadEcho);
  sc.Off(s.from, cArp);
  Riser(sc, s.from, 49, 40);
  for (int r = s.from + 20; r < s.to; ++r) sc.Note(r, cSnare, 49, music::Snare, 18 + 4 * (r - s.from - 20));
}

// First tunnel, 97 to 145 s: 30 bars.
void FirstTunnel(Score& sc) {
  const Span tunnel{970, 1450};
  ReleaseAll(sc, tunnel.from);
  Crash(sc, tunnel.from, 56);
  Pads(sc, tunnel, kMain, 20);
  DrumsFour(sc, tunnel.Bars(0, 16), 2);
  BassRolling(sc, tunnel.Bars(0, 16), kMain, 46);
  Melody(sc, tunnel.Bars(0, 8), kTheme, cLead, cLeadEcho, music::Lead, 42);
  Melody(sc, tunnel.Bars(8, 8), kVariation, cLead, cLeadEcho, music::Lead, 42);
  Arpeggio(sc, tunnel.Bars(8, 14), kMain, 18, 0, false);
  sc.Off(tunnel.from + 16 * kBar, cLead);
  sc.Off(tunnel.from + 16 * kBar, cLeadEcho);
  DrumsHalf(sc, tunnel.Bars(16, 6), 2);
  BassOffbeat(sc, tunnel.Bars(16, 6), kMain, 42);
  Crash(sc, tunnel.from + 22 * kBar, 46);
  DrumsFour(sc, tunnel.Bars(22, 8), 2);
  BassRolling(sc, tunnel.Bars(22, 8), kMain, 46);
  Melody(sc, tunnel.Bars(22, 8), kTheme, cLead, cLeadEcho, music::Lead, 42);
  Fill(sc, 1442, 1450);
}

// Water, 145 to 181.8 s: 23 bars, a breakdown that slowly gathers again.
void Water(Score& sc) {
  const Span water{1450, 1818};
  ReleaseAll(sc, water.from);
  Crash(sc, water.from, 40);
  sc.Clear(water.from, cKick);
  Pads(sc, water, kSecond, 30);
  BassLong(sc, water.Bars(0, 8), kSecond, 36);
  Melody(sc, water.Bars(0, 8), kSecondBells, cArp, cArpEcho, music::Bell, 38);
  DrumsHalf(sc, water.Bars(8, 8), 1);
  BassOffbeat(sc, water.Bars(8, 15), kSecond, 38);
  Arpeggio(sc, water.Bars(8, 15), kSecond, 14, 1);
  DrumsFour(sc, water.Bars(16, 7), 0);
}

// Build, 181.8 to 187.8 s.
void Build(Score& sc) {
  const Span build{1818, 1878};
  ReleaseAll(sc, build.from);
  Pads(sc, build, kBuild, 26, 4);
  BassLong(sc, build, kBuild, 40);
  Arpeggio(sc, build, kBuild, 16, 4, false);
  Riser(sc, build.from, 37, 44);  // an octave down: six seconds
  for (int r = build.from; r < build.to; ++r) {
    const int i = r - build.from;
    const int step = i < 16 ? 4 : i < 32 ? 2 : 1;
    if (i % step == 0) sc.Note(r, cSnare, 49, music::Snare, 20 + 40 * i / 60);
    if (i < 32 && i % 4 == 0) sc.Note(r, cKick, 49, music::Kick, 56);
  }
}

// Climax, 187.8 to 199.8 s.
void Climax(Score& sc) {
  const Span climax{1878, 1998};
  ReleaseAll(sc, climax.from);
  Crash(sc, climax.from, 60);
  Pads(sc, climax, kMain, 22);
  DrumsFour(sc, climax, 2);
  BassRolling(sc, climax, kMain, 48);
  Melody(sc, climax, kVariation, cLead, cLeadEcho, music::Lead, 44);
  Arpeggio(sc, climax, kMain, 16, 0, false);
  Fill(sc, 1990, 1998);
}

// Credits, 199.8 to 207.8 s.
void Credits(Score& sc) {
  const Span credits{1998, 2078};
  ReleaseAll(sc, credits.from);
  Crash(sc, credits.from, 36);
  Pads(sc, credits, kMain, 26);
  DrumsHalf(sc, credits, 2);
  BassOffbeat(sc, credits, kMain, 40);
  Melody(sc, credits, kIntroBells, cArp, cArpEcho, music::Bell, 34);
  Fill(sc, 2070, 2078);
}

// Second tunnel, 207.8 to 257.4 s: 31 bars.
void SecondTunnel(Score& sc) {
  const Span last{2078, 2574};
  ReleaseAll(sc, last.from);
  Crash(sc, last.from, 58);
  Pads(sc, last, kMain, 20);
  DrumsFour(sc, last.Bars(0, 16), 2);
  BassRolling(sc, last.Bars(0, 16), kMain, 46);
  Melody(sc, last.Bars(0, 8), kTheme, cLead, cLeadEcho, music::Lead, 42);
  Melody(sc, last.Bars(8, 8), kVariation, cLead, cLeadEcho, music::Lead, 42);
  sc.Off(last.from + 16 * kBar, cLead);
  sc.Off(last.from + 16 * kBar, cLeadEcho);
  DrumsHalf(sc, last.Bars(16, 4), 2);
  BassOffbeat(sc, last.Bars(16, 4), kMain, 42);
  Arpeggio(sc, last.Bars(16, 4), kMain, 20);
  Crash(sc, last.from + 20 * kBar, 54);
  DrumsFour(sc, last.Bars(20, 11), 2);
  BassRolling(sc, last.Bars(20, 11), kMain, 48);
  Melody(sc, last.Bars(20, 8), kVariation, cLead, cLeadEcho, music::Lead, 44);
  Melody(sc, last.Bars(28, 3), kTheme, cLead, cLeadEcho, music::Lead, 42, 4);
  Arpeggio(sc, last.Bars(20, 11), kMain, 16, 0, false);
  Fill(sc, 2566, 2574);
}

// The end: a last A minor chord rings out.
void Ending(Score& sc) {
  const Span end{2574, kRows};
  ReleaseAll(sc, end.from);
  Crash(sc, end.from, 60);
  Pads(sc, {end.from, end.from + 1}, {&kAm}, 40);
  sc.Note(end.from, cBass, kAm.bass, music::Bass, 46);
  sc.Note(end.from, cLead, 58, music::Lead, 34);
  sc.Note(end.from, cArp, 65, music::Bell, 40);
  sc.Note(end.from + 3, cArpEcho, 65, music::Bell, 16, kFxPanning, 0xD0);
  for (int ch = cBass; ch <= cLeadEcho; ++ch) sc.Off(end.from + 32, ch);
}

// The whole piece, section after section.
void Compose(Score& sc) {
  Intro(sc);
  Title(sc);
  FirstGroove(sc);
  MainTheme(sc);
  Interlude(sc);
  Strobe(sc);
  TimeWarp(sc);
  FirstTunnel(sc);
  Water(sc);
  Build(sc);
  Climax(sc);
  Credits(sc);
  SecondTunnel(sc);
  Ending(sc);
}

std::vector<uint8_t> WriteSong(const Score& score, std::vector<xm::Instrument> instruments,
                               int channels) {
  xm::Song song;
  song.title = "zorvi";
  song.tracker = "zorvi datagen";
  song.channels = channels;
  song.speed = 6;
  song.bpm = 150;
  song.patterns = score.Patterns();
  for (size_t i = 0; i < song.patterns.size(); ++i) song.orders.push_back(uint8_t(i));
  song.instruments = std::move(instruments);
  return xm::Write(song);
}

}  // namespace

std::vector<uint8_t> ComposeMusic() {
  Score score;
  Compose(score);
  return WriteSong(score, music::SynthesiseInstruments(), kChannels);
}

bool WriteMusic(const std::string& path, std::string* error) {
  const std::vector<uint8_t> bytes = ComposeMusic();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot open for writing";
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    if (error) *error = "write failed";
    return false;
  }
  return true;
}

std::vector<uint8_t> ComposeTinySong(int rows) {
  rows = std::clamp(rows, 1, 256);
  xm::Song song;
  song.title = "tiny";
  song.tracker = "zorvi datagen";
  song.channels = 2;
  song.speed = 6;
  song.bpm = 150;
  xm::Pattern p;
  p.rows = rows;
  p.cells.resize(size_t(rows) * 2);
  for (int r = 0; r < rows; r += 4) {
    p.cells[size_t(r) * 2] = {uint8_t(49 + (r / 4) % 12), 1, SetVolume(48), 0, 0};
  }
  song.patterns.push_back(p);
  song.orders.push_back(0);
  // A plain looping sine at A-4: 44 periods of 440 Hz in 0.1 s.
  xm::Instrument ins;
  ins.name = "tone";
  ins.sample.name = "tone";
  for (int i = 0; i < 4410; ++i) {
    const double phase = double((i * 440) % 44100) / 44100.0;
    ins.sample.data.push_back(int16_t(std::lround(20000.0 * std::sin(6.283185307179586 * phase))));
  }
  ins.sample.loopLength = uint32_t(ins.sample.data.size());
  xm::Tune(ins.sample, 440.0, 44100.0, 58);
  song.instruments.push_back(ins);
  return xm::Write(song);
}
