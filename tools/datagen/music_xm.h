// A small XM (format 1.04) writer: songs made of patterns of cells and
// instruments of 16-bit samples, written in the subset every XM player
// reads the same way (space-padded names, 276-byte header, 263-byte
// instrument headers, a byte for every cell).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xm {

constexpr uint8_t kKeyOff = 97;

struct Cell {
  uint8_t note = 0;        // 1..96 (49 = C-4), kKeyOff, 0 = none
  uint8_t instrument = 0;  // 1-based, 0 = none
  uint8_t volume = 0;      // volume-column byte (0x10 + v sets volume v)
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells;  // rows * channels, row-major
};

struct EnvelopePoint {
  uint16_t tick;
  uint16_t value;  // 0..64
};

struct Sample {
  std::vector<int16_t> data;
  uint32_t loopStart = 0;   // in frames
  uint32_t loopLength = 0;  // in frames, 0 = no loop
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  std::string name;
};

struct Instrument {
  std::string name;
  Sample sample;                        // one sample, mapped to every note
  std::vector<EnvelopePoint> envelope;  // volume envelope, empty = off
  int sustainPoint = -1;                // index into envelope, -1 = none
  uint16_t fadeout = 0;                 // 0..0xFFF
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct Song {
  std::string title;
  std::string tracker;
  int channels = 8;
  int speed = 6;
  int bpm = 125;
  std::vector<Pattern> patterns;
  std::vector<uint8_t> orders;
  std::vector<Instrument> instruments;
};

// The file's bytes.
std::vector<uint8_t> Write(const Song& song);

// Relative note and finetune that play a tone of `toneHz`, recorded at
// `sampleRate`, at the pitch of XM note `note` (A-4 = 440 Hz).
void Tune(Sample& sample, double toneHz, double sampleRate, int note);

}  // namespace xm
