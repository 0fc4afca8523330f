// The main sequence and the closing overlays. Their layers arrive with the
// tunnel; until then each block keeps only its local-clock writes, so the
// scene-time channel already behaves as the frame expects.
#include "timeline/frame.h"

void RunMainSequence(float t) {
  demoApp.time = t - 97.0f;
}

void RunClosingOverlays(float t) { demoApp.time = t; }
