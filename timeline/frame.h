// The three blocks of the schedule that the frame director runs, each
// drawing with the shared scene objects (scene/scene.h).
#pragma once

#include "scene/scene.h"

// The opening: the first 94 seconds, entered with the scene time below 94.
void RunOpeningSequence();
// Tunnel scene, torus scene and late tunnel, from the frame's music time t.
void RunMainSequence(float t);
// Closing pictures between 188 s and 215 s of music time.
void RunClosingOverlays(float t);
