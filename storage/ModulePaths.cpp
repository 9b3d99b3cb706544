/*
 * Turns plug-in paths and descriptions into keys and decides which of them count as modules or
 * effects the library can hold. Module keys go through fileFromPathText and then
 * getModuleBundleRoot, so a bundle folder and the shared object inside it get the same key. Only
 * isVst3BundleFolder and findModuleFileForProbe look at what is on disk; the others work on names
 * and description fields.
 */
#include "storage/ModulePaths.h"

#include "platform/LocalPathText.h"

namespace rvl
{
juce::File getModuleBundleRoot (const juce::File& file)
{
    // "/p/A.vst3/Contents/x86_64-linux/A.so" gives "/p/A.vst3". The outer folder's ending is not
    // tested here, so callers that need ".vst3" check it themselves.
    const auto parent = file.getParentDirectory();
    const auto contents = parent.getParentDirectory();
    if (parent.getFileName().equalsIgnoreCase (moduleArchitectureFolder) && contents.getFileName().equalsIgnoreCase ("Contents")
        && contents.getParentDirectory() != contents)
        return contents.getParentDirectory();
    return file;
}

juce::String getModuleKey (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    return getModuleBundleRoot (fileFromPathText (path)).getFullPathName();
}

juce::String getModuleKey (const juce::PluginDescription& description)
{
    return getModuleKey (description.fileOrIdentifier);
}

juce::String makeEntryKey (const juce::PluginDescription& description, const juce::String& classUid)
{
    // The key takes one of three forms. The VST2 form holds only the file name, so it survives a
    // move to another folder; the class UID form ignores the path altogether; the last form, used
    // without a class UID, changes with the module's path.
    const auto uniqueHex = juce::String::toHexString ((juce::uint32)description.uniqueId).toLowerCase();
    if (description.pluginFormatName == "VST2")
        return "vst2|" + uniqueHex + "|" + description.manufacturerName.toLowerCase() + "|"
               + fileFromPathText (description.fileOrIdentifier).getFileName().toLowerCase();
    if (classUid.isNotEmpty())
        return "vst3|" + classUid.toUpperCase();
    return getModuleKey (description) + "|" + uniqueHex;
}

bool isLocalAbsolutePath (const juce::String& path)
{
    return path.length() <= 2047 && isLocalAbsolutePathText (path, true);
}

bool isValidVst3Description (const juce::PluginDescription& d)
{
    // "/p/A.so" fails: it is its own bundle root, and that name does not end in ".vst3".
    const auto& file = d.fileOrIdentifier;
    // The bundle, or its module file inside "Contents/x86_64-linux" (in any letter case).
    const bool module = file.endsWithIgnoreCase (".vst3")
                        || (file.endsWithIgnoreCase (".so") && getModuleBundleRoot (fileFromPathText (file)).getFileName().endsWithIgnoreCase (".vst3"));
    return d.pluginFormatName == "VST3" && module && d.name.length() >= 1 && d.name.length() <= 255
           && d.manufacturerName.length() < 256 && d.category.length() < 256 && file.length() < 2048
           && isLocalAbsolutePathText (file, false);
}

bool isMonoStereoEffect (const juce::PluginDescription& d)
{
    return ! d.isInstrument && (d.numInputChannels == 1 || d.numInputChannels == 2)
           && (d.numOutputChannels == 1 || d.numOutputChannels == 2);
}

bool isUnknownLayoutEffect (const juce::PluginDescription& d)
{
    // Needs 0 channels on both sides where isMonoStereoEffect needs 1 or 2, so no description
    // passes both.
    return ! d.isInstrument && d.numInputChannels == 0 && d.numOutputChannels == 0 && d.category.contains ("Fx")
           && ! d.category.contains ("Midi");
}

bool isVst3BundleFolder (const juce::File& folder)
{
    if (! folder.getFileName().endsWithIgnoreCase (".vst3") || ! folder.isDirectory())
        return false;
    // Drops the five characters of ".vst3". A folder named just ".vst3" leaves an empty stem and
    // is no bundle.
    const auto stem = folder.getFileName().dropLastCharacters (5);
    return stem.isNotEmpty()
           && folder.getChildFile ("Contents").getChildFile (moduleArchitectureFolder).getChildFile (stem + ".so").existsAsFile();
}

juce::File findModuleFileForProbe (const juce::File& module)
{
    if (! module.isDirectory())
        return module;

    const auto folder = module.getChildFile ("Contents").getChildFile (moduleArchitectureFolder);
    const auto named = folder.getChildFile (module.getFileNameWithoutExtension() + ".so");
    if (named.existsAsFile())
        return named;

    // Covers a bundle whose shared object has another name, taking whichever match the folder
    // lists first.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.so", juce::File::findFiles))
        return entry.getFile();
    return {};
}

juce::File fileFromPathText (const juce::String& path)
{
    // Without this, empty text would resolve to the current folder.
    if (path.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isClassUidText (const juce::String& text)
{
    return text.length() == 32 && text.containsOnly ("0123456789abcdefABCDEF");
}
} // namespace rvl
