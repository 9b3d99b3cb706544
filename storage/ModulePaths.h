#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
/** The file that stands for a VST3 module: the ".vst3" bundle folder for a file inside
    "Contents/x86_64-linux" of a bundle, otherwise the file itself. */
juce::File getModuleBundleRoot (const juce::File& file);

/** The module key of a path: the full path of its bundle root. Linux file names differ by
    case, so the key keeps the path's case and keys compare exactly. */
juce::String getModuleKey (const juce::String& path);

/** The module key of a description's file. */
juce::String getModuleKey (const juce::PluginDescription& description);

/** The identity key by which favourites, recent use and load failures address an effect. */
juce::String makeEntryKey (const juce::PluginDescription& description, const juce::String& classUid);

/** The one path rule of the library and the scanner child: at most 2047 characters,
    absolute, not a network path ("//"), no line feed or carriage return. */
bool isLocalAbsolutePath (const juce::String& path);

/** A description the library may hold: a VST3 plug-in (effect or instrument, which the
    library lists as unsupported) of a local ".vst3" module, named by its bundle or by the
    module file inside it, with sane name, manufacturer and category lengths. Stored chains and presets use the stricter storage rule. */
bool isValidVst3Description (const juce::PluginDescription& description);

/** Not an instrument, with 1 or 2 inputs and 1 or 2 outputs. */
bool isMonoStereoEffect (const juce::PluginDescription& description);

/** Not an instrument, no channel counts known yet, and an "Fx" category that is not "Midi". */
bool isUnknownLayoutEffect (const juce::PluginDescription& description);

/** True for a VST3 bundle: a folder named "NAME.vst3" (any case) that holds the file
    "Contents/x86_64-linux/NAME.so". Any other folder, whatever its name (~/.vst3 itself,
    or a Windows or macOS bundle), is a folder to look into, not a module. */
bool isVst3BundleFolder (const juce::File& folder);

/** The loadable shared object of a module: inside a bundle folder
    "Contents/x86_64-linux/NAME.so" when it exists, else the first "*.so" there (none: an
    empty file); any other path is returned as it is. */
juce::File findModuleFileForProbe (const juce::File& module);

/** A file from a path given on the command line or read from a file: relative paths are
    taken from the current folder, so that no text can trip the framework's checks. */
juce::File fileFromPathText (const juce::String& path);

/** True for 32 hexadecimal digits in either case. */
bool isClassUidText (const juce::String& text);

/** The name of the architecture folder inside a bundle's "Contents". */
constexpr const char* moduleArchitectureFolder = "x86_64-linux";
} // namespace rvl
