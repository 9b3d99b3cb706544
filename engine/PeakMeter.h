#pragma once

// Moved below the media layer, which meters and levels its own outputs.
#include "dsp/PeakMeter.h"
