#pragma once

#include "ui/vocalfx/FxPage.h"

#include <memory>
#include <vector>

namespace rvl
{
/** The editor's eight pages in build order (Tone / EQ, Compressor, De-Esser, Noise, Warmth,
    Air, Reverb, Delay); a page whose controls are not built yet is a descriptor page. */
std::vector<std::unique_ptr<FxPage>> createEffectPages (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);
} // namespace rvl
