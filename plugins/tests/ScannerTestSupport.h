#pragma once

#include "plugins/ScannerProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rvl::test
{
/** The test executable that dispatches the scanner switches as the start-up does, or the
    program itself when RVL_SCANNER_CHILD names it. */
juce::File scannerHost();

/** A bundle of the scanner fixtures (e.g. "RvlNeedsGone.vst3"). */
juce::File scannerFixture (const juce::String& name);

/** A fresh folder under the system temporary folder, removed with its content. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }
    juce::File child (const juce::String& path) const { return folder.getChildFile (path); }

private:
    juce::File folder;
};

/** A bundle "NAME.vst3" under folder in the shape a listing takes for a module, its
    "Contents/x86_64-linux/NAME.so" an empty file: nothing that loads. */
juce::File makeBundleFolder (const juce::File& folder, const juce::String& name);

/** Copies a fixture bundle folder under a new name ("Copy7.vst3" holds "Copy7.so"). */
juce::File copyBundle (const juce::File& bundle, const juce::File& folder, const juce::String& newName);

/** Copies a bundle as another effect: the copy's class IDs end in newCode (4 characters)
    in place of the gain fixture's "Fgai". */
juce::File copyGainAsAnotherEffect (const juce::File& folder, const juce::String& newName, const char* newCode);

/** The outcome of one scanner child run to its end (or killed at timeoutMs). */
struct ChildRun
{
    std::uint32_t exitCode = 0;
    bool timedOut = false;
    double elapsedMs = 0.0;
};

/** Runs the scanner host with the arguments and waits for it. */
ChildRun runScanner (const juce::StringArray& arguments, int timeoutMs = 180000);

/** Parses an XML file, none when missing or malformed. */
std::unique_ptr<juce::XmlElement> readXml (const juce::File& file);

/** Hides the display from children for the life of the object, so they prove headless. */
class NoDisplay
{
public:
    NoDisplay();
    ~NoDisplay();

private:
    juce::String saved;
};
} // namespace rvl::test
