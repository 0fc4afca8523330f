// The render-state presets live with the frame's other shared objects.
#pragma once

#include "timeline/frame.h"
