#include "plugins/Vst3ModuleBinary.h"

#include "platform/TrustedLinks.h"
#include "plugins/ModuleFingerprint.h"
#include "storage/ModulePaths.h"

namespace rvl
{
juce::File findVst3ModuleBinary (const juce::String& modulePath)
{
    // The library's rule for links holds for every loader: no binary for a module holding a
    // refused link, else the binary at its real path.
    const auto links = resolveModuleLinks (fileFromPathText (modulePath));
    if (links.refusedLink.isNotEmpty())
        return {};
    const auto& path = links.real;
    if (! path.isDirectory())
        return path;
    const auto binary = path.getChildFile ("Contents").getChildFile (moduleArchitectureFolder).getChildFile (path.getFileNameWithoutExtension() + ".so");
    return platform::isSymbolicLink (binary) ? platform::resolveTrustedLinks (binary).real : binary;
}

bool isPlainVst3Module (const platform::LoadedModule& module)
{
    return module.findSymbol ("GetPluginFactory") != nullptr && module.findSymbol ("ModuleEntry") != nullptr
           && module.findSymbol ("ModuleExit") != nullptr;
}
} // namespace rvl
