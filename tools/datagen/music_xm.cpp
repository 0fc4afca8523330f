/*
 * Serialises a Song into the bytes of an XM module. Write emits the file header and order table,
 * then the patterns and the instruments through their own helpers. These append little-endian
 * fields to one growing vector, so the order of the calls is the file layout. Nothing seeks back:
 * header sizes are constants, and a pattern is packed into a side buffer first because its size
 * precedes its data. Tune stands apart and must run before Write for its pitch fields to be
 * stored.
 */
#include "tools/datagen/music_xm.h"

#include <algorithm>
#include <cmath>

namespace xm {
namespace {

void Put8(std::vector<uint8_t>& out, unsigned v) { out.push_back(uint8_t(v)); }
void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Pads short text with spaces and cuts long text at `size`, so the fields after it keep their
// offsets.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : ' ');
}

void PutPattern(std::vector<uint8_t>& out, const Pattern& p, int channels) {
  std::vector<uint8_t> packed;
  for (int i = 0; i < p.rows * channels; ++i) {
    const Cell& c = p.cells[size_t(i)];
    // The top bit marks a packed cell, and bits 0 to 4 tell which fields follow. Notes stop at 97,
    // so the first byte of a plain cell does not have that bit. An empty cell costs the single
    // byte 0x80.
    uint8_t mask = 0x80;
    if (c.note) mask |= 1;
    if (c.instrument) mask |= 2;
    if (c.volume) mask |= 4;
    if (c.effect) mask |= 8;
    if (c.param) mask |= 16;
    if (mask == 0x9F) {
      // All five fields: the plain form is one byte shorter.
      packed.insert(packed.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
      continue;
    }
    packed.push_back(mask);
    if (c.note) packed.push_back(c.note);
    if (c.instrument) packed.push_back(c.instrument);
    if (c.volume) packed.push_back(c.volume);
    if (c.effect) packed.push_back(c.effect);
    if (c.param) packed.push_back(c.param);
  }
  Put32(out, 9);
  Put8(out, 0);
  Put16(out, unsigned(p.rows));
  Put16(out, unsigned(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
}

void PutInstrument(std::vector<uint8_t>& out, const Instrument& ins) {
  const size_t start = out.size();
  Put32(out, 263);
  PutText(out, ins.name, 22);
  Put8(out, 0);   // type
  Put16(out, 1);  // one sample
  Put32(out, 40);
  for (int i = 0; i < 96; ++i) Put8(out, 0);  // every note plays sample 0
  const size_t points = std::min<size_t>(ins.envelope.size(), 12);
  for (size_t i = 0; i < 12; ++i) {
    Put16(out, i < points ? ins.envelope[i].tick : 0);
    Put16(out, i < points ? ins.envelope[i].value : 0);
  }
  for (int i = 0; i < 12; ++i) Put32(out, 0);  // panning envelope, unused
  Put8(out, unsigned(points));
  Put8(out, 0);
  Put8(out, ins.sustainPoint >= 0 ? unsigned(ins.sustainPoint) : 0);
  Put8(out, 0);
  Put8(out, 0);
  Put8(out, 0);
  Put8(out, 0);
  Put8(out, 0);
  // Bit 0 turns the envelope on and bit 1 its sustain point; an empty envelope clears both.
  Put8(out, (points ? 1 : 0) | (points && ins.sustainPoint >= 0 ? 2 : 0));
  Put8(out, 0);
  Put8(out, ins.vibratoType);
  Put8(out, ins.vibratoSweep);
  Put8(out, ins.vibratoDepth);
  Put8(out, ins.vibratoRate);
  Put16(out, std::min<unsigned>(ins.fadeout, 0xFFF));
  while (out.size() - start < 263) Put8(out, 0);

  const Sample& s = ins.sample;
  const bool loop = s.loopLength > 0;
  // Lengths are stored in bytes, hence two per frame.
  Put32(out, uint32_t(s.data.size() * 2));
  Put32(out, loop ? s.loopStart * 2 : 0);
  Put32(out, loop ? s.loopLength * 2 : 0);
  Put8(out, std::min<unsigned>(s.volume, 64));
  Put8(out, uint8_t(s.finetune));
  Put8(out, (loop ? 1 : 0) | 0x10);
  Put8(out, s.panning);
  Put8(out, uint8_t(s.relativeNote));
  Put8(out, 0);
  PutText(out, s.name, 22);
  // Delta-coded 16-bit data.
  int16_t previous = 0;
  for (int16_t v : s.data) {
    // The difference wraps at 16 bits and the reader's sum wraps back: -30000 to 30000 is 60000,
    // stored as -5536.
    Put16(out, uint16_t(int16_t(v - previous)));
    previous = v;
  }
}

}  // namespace

std::vector<uint8_t> Write(const Song& song) {
  std::vector<uint8_t> out;
  out.reserve(1 << 20);
  PutText(out, "Extended Module: ", 17);
  PutText(out, song.title, 20);
  Put8(out, 0x1A);
  PutText(out, song.tracker, 20);
  Put16(out, 0x0104);
  // Counts from this field itself: 4 bytes, eight 16-bit values and 256 order entries.
  Put32(out, 276);
  Put16(out, unsigned(song.orders.size()));
  Put16(out, 0);  // restart position
  Put16(out, unsigned(song.channels));
  Put16(out, unsigned(song.patterns.size()));
  Put16(out, unsigned(song.instruments.size()));
  Put16(out, 1);  // linear frequency table
  Put16(out, unsigned(song.speed));
  Put16(out, unsigned(song.bpm));
  for (int i = 0; i < 256; ++i) Put8(out, i < int(song.orders.size()) ? song.orders[size_t(i)] : 0);
  for (const Pattern& p : song.patterns) PutPattern(out, p, song.channels);
  for (const Instrument& ins : song.instruments) PutInstrument(out, ins);
  return out;
}

void Tune(Sample& sample, double toneHz, double sampleRate, int note) {
  // Linear table: note n with relative note r and finetune f plays at
  // 8363 * 2^((n - 49 + r + f/128) / 12) Hz.
  const double noteHz = 440.0 * std::pow(2.0, (note - 58) / 12.0);
  // The playback rate that moves toneHz to the note's pitch; both inputs must be positive for the
  // logarithm.
  const double rate = sampleRate * noteHz / toneHz;
  const double semis = 12.0 * std::log2(rate / 8363.0) - (note - 49);
  // A 440 Hz tone recorded at 44100 Hz gives 19.78 semitones on note 58: rel 19 and fine 100,
  // which the last step turns into 20 and -28.
  int rel = int(std::floor(semis));
  int fine = int(std::lround((semis - rel) * 128.0));
  if (fine >= 128) {
    fine -= 128;
    ++rel;
  }
  if (fine > 63) {  // keep finetune in -64..63 for symmetry
    fine -= 128;
    ++rel;
  }
  sample.relativeNote = int8_t(rel);
  sample.finetune = int8_t(fine);
}

}  // namespace xm
