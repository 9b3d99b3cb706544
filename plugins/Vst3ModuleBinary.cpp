#include "plugins/Vst3ModuleBinary.h"

#include "storage/ModulePaths.h"

namespace rvl
{
juce::File findVst3ModuleBinary (const juce::String& modulePath)
{
    const auto path = fileFromPathText (modulePath);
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
