#pragma once

#include "plugins/AppInsertOwner.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** Checks the application insert owner bank: size, identities, total chain size, every
    chain readable and every row's state a host state. Changes nothing. [message thread] */
juce::Result validateAppInsertBank (const AppInsertOwnerBank& owners);
} // namespace rvl
