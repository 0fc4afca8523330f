// The instruments of the demo's music, synthesised: drums, bass, pad, lead,
// pluck, bell and a noise riser, each one XM instrument with one 16-bit
// sample at 44100 Hz.
#pragma once

#include "tools/datagen/music_xm.h"

namespace music {

enum InstrumentId : uint8_t {
  Kick = 1,
  Snare,
  Clap,
  ClosedHat,
  OpenHat,
  Crash,
  Bass,
  Pad,
  Lead,
  Pluck,
  Bell,
  Riser,
  InstrumentCount = Riser
};

// All instruments, in InstrumentId order (element 0 is instrument 1).
std::vector<xm::Instrument> SynthesiseInstruments();

}  // namespace music
