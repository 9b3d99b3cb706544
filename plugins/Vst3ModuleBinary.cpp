#include "plugins/Vst3ModuleBinary.h"

#include "plugins/ModuleFingerprint.h"
#include "storage/ModulePaths.h"

namespace rvl
{
juce::File findVst3ModuleBinary (const juce::String& modulePath)
{
    const auto path = fileFromPathText (modulePath);
    // The library's rule for links holds for every loader: no binary for such a module.
    if (findSymbolicLinkInModule (path).isNotEmpty())
        return {};
    if (! path.isDirectory())
        return path;
    return path.getChildFile ("Contents").getChildFile (moduleArchitectureFolder).getChildFile (path.getFileNameWithoutExtension() + ".so");
}

bool isPlainVst3Module (const platform::LoadedModule& module)
{
    return module.findSymbol ("GetPluginFactory") != nullptr && module.findSymbol ("ModuleEntry") != nullptr
           && module.findSymbol ("ModuleExit") != nullptr;
}
} // namespace rvl
