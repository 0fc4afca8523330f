// The two render-state switches that all drawing uses.
#pragma once

struct RenderPresets {
  // true: the alpha preset (texture colour, blended by texture alpha);
  // false: the additive preset (texture times vertex colour, blending off
  // until the caller enables it).
  void SetBlend(bool alpha);
  // true: anisotropic filtering for minification, magnification and mips;
  // false: point filtering.
  void SetFilter(bool anisotropic);
};

extern RenderPresets renderPresets;
