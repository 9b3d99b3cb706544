/*  Fuzz target over the settings file of the probes and smoke runs: the bytes are written to
    a file and read as the start-up reads it (bounded regular-file read, strict UTF-8, strict
    XML gate, the two attributes), and once more from memory.

    Invariants beyond "no crash": the file and the memory path agree, and names that were
    accepted, written into a settings element by the framework, read back unchanged (unless
    they hold characters the framework writes as references the gate refuses).
*/

#include "app/ProbeArguments.h"
#include "storage/SettingsFile.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool holds)
{
    if (! holds)
        std::abort();
}

struct ScratchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("rvl-probe-settings-fuzz-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively (false); }
};

juce::File settingsFile()
{
    static const ScratchFolder scratch;
    return scratch.folder.getChildFile ("settings.xml");
}

bool sameDevices (const std::optional<rvl::ProbeDevices>& a, const std::optional<rvl::ProbeDevices>& b)
{
    return a.has_value() == b.has_value() && (! a.has_value() || (a->microphone == b->microphone && a->headphones == b->headphones));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = settingsFile();
    file.deleteFile();
    if (size == 0)
        file.create();
    else
        file.replaceWithData (data, size);
    const auto fromFile = rvl::readProbeSettings (file);

    juce::String text;
    const auto fromMemory = rvl::decodeStateBytes (data, size, rvl::settingsFileLimit, text).wasOk() ? rvl::parseProbeSettings (text)
                                                                                                     : std::nullopt;
    check (sameDevices (fromFile, fromMemory));
    if (! fromFile.has_value())
        return 0;

    const auto& devices = *fromFile;
    if (! rvl::isWritableXmlText (devices.microphone) || ! rvl::isWritableXmlText (devices.headphones))
        return 0;
    juce::XmlElement settings ("Ravelinthorpe");
    settings.setAttribute ("microphone", devices.microphone);
    settings.setAttribute ("headphones", devices.headphones);
    const auto again = rvl::parseProbeSettings (settings.toString());
    check (sameDevices (again, fromFile));
    return 0;
}
