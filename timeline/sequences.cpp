// Entry points of the sequences. Their layers arrive with the effects; until
// then each block keeps only its local-clock writes, so the scene-time channel
// already behaves as the frame expects.
#include "app/demo_app.h"
#include "timeline/sequences.h"

void RunOpeningSequence() {}

void RunMainSequence(float t) {
  demoApp.time = t - 97.0f;
}

void RunClosingOverlays(float t) { demoApp.time = t; }
