#include "plugins/ScanProgressWriter.h"

#include "platform/FileExchange.h"
#include "plugins/ModuleFingerprint.h"

namespace rvl
{
bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& element)
{
    const auto text = element.toString();
    juce::TemporaryFile temp (file);
    {
        // Unbuffered, so write() reports the real result; no flush(), which would fsync
        // the file at every stage although nothing asks for it to reach the disk.
        juce::FileOutputStream out (temp.getFile(), 0);
        if (! out.openedOk())
            return false;
        if (! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
    }
    // Exchanged rather than renamed over: ext4 writes a file renamed over another back to
    // the disk at once, and a child changes its stage a dozen times per module.
    return platform::replaceWithoutFlush (temp.getFile(), file) == 0;
}

ScanProgressWriter::ScanProgressWriter (juce::File progressFile, juce::String request, juce::String modulePath)
    : file (std::move (progressFile))
    , requestId (std::move (request))
    , module (std::move (modulePath))
    , startMs (juce::Time::getMillisecondCounterHiRes())
{
}

void ScanProgressWriter::setStage (const juce::String& name)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (stage.isNotEmpty())
        totals[stage] += now - stageStartMs;
    stage = name;
    stageStartMs = now;

    juce::XmlElement progress ("ScanProgress");
    writeAttributes (progress);
    appendStages (progress);
    writeXmlAtomically (file, progress); // a failed write keeps the previous file
}

void ScanProgressWriter::writeAttributes (juce::XmlElement& element) const
{
    element.setAttribute ("scanVersion", scanVersion);
    element.setAttribute ("requestId", requestId);
    element.setAttribute ("module", module);
    element.setAttribute ("stage", stage);
    element.setAttribute ("elapsedMs", juce::Time::getMillisecondCounterHiRes() - startMs);
}

void ScanProgressWriter::appendStages (juce::XmlElement& element) const
{
    for (const auto& [name, ms] : totals)
    {
        auto* child = element.createNewChildElement ("ScanStage");
        child->setAttribute ("name", name);
        child->setAttribute ("ms", ms);
    }
}
} // namespace rvl
