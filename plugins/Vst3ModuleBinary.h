#pragma once

#include "platform/ModuleLoader.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** The file the system loader opens for a module path, at its real path: inside a bundle
    folder N.vst3 the file "Contents/x86_64-linux/N.so", otherwise the path itself; none for
    a module that holds a link the rule for links refuses (see resolveModuleLinks). */
juce::File findVst3ModuleBinary (const juce::String& modulePath);

/** A module that needs nothing but its standard entry points: it exports
    "GetPluginFactory" and the Linux bundle's "ModuleEntry" and "ModuleExit". */
bool isPlainVst3Module (const platform::LoadedModule& module);
} // namespace rvl
