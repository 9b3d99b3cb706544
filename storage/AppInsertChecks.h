#pragma once

#include "storage/AppInsertOwner.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** The identity rule of an application insert owner: an absolute local executable path
    of 1..2048 characters without line breaks or a network prefix. [any thread] */
bool isValidAppInsertIdentity (const juce::String& identity);

/** A display name of at most 128 characters without line breaks. [any thread] */
bool isValidAppInsertName (const juce::String& name);

/** Whether two identities name the same application. File names are case-sensitive here,
    so the paths must be equal. [any thread] */
bool isSameAppInsertIdentity (const juce::String& a, const juce::String& b);

/** Checks the application insert owner bank: size, identities, total chain size, every
    chain readable and every row's state a host state. Changes nothing. [message thread] */
juce::Result validateAppInsertBank (const AppInsertOwnerBank& owners);
} // namespace rvl
