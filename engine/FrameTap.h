#pragma once

// Moved below the engine so that the recorder and the call feed can read it.
#include "dsp/FrameTap.h"
