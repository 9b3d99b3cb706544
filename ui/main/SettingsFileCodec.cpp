// The main window itself: the settings file's reading and writing.

#include "ui/main/SettingsFileCodec.h"

#include "platform/LocalPathText.h"
#include "storage/AtomicFile.h"
#include "storage/NumberText.h"
#include "storage/SettingsFile.h"
#include "storage/TextTests.h"
#include "ui/look/ChooserFolders.h"

namespace rvl
{
namespace
{
// Translates between the settings XML and the program's own structs, in both directions. Reading
// starts from the defaults in LoadedSettings and goes attribute by attribute, so an absent one
// leaves its default; a bad project path, voice or microphone mute also sets the problem text, and
// the reading goes on. Writing builds a new element from a snapshot plus the audio request, so
// whatever it does not set is gone from the file. The exception is the voice: when the snapshot
// has none, the old file is loaded first and its voice attributes are carried over.
constexpr const char* studioNames[] = { "studioEq0", "studioEq1", "studioEq2", "studioEq3", "studioCompressor" };
// These must stay the names that the voice branch of makeSettingsElement writes. A name missing
// here would lose its word at the first save made without a voice in the snapshot.
constexpr const char* voiceNames[] = { "vocalSettings", "vocalDetailSettings", "studioEq0", "studioEq1",
                                       "studioEq2", "studioEq3", "studioCompressor" };

constexpr int maxWindowPlacesLength = 16384; // 32 lines of a 200-character kind

const char* boolText (bool b) { return b ? "1" : "0"; }

// The inverse of the mapping in readDevices: 2 is "asio", 1 is "low", and other numbers are
// written as "shared", which reads back as 0.
const char* backendText (int backend) { return backend == 2 ? "asio" : backend == 1 ? "low"
                                                                                    : "shared"; }

// The first problem wins, so the order of the checks decides which text is reported when several
// values are bad.
void keepFirstProblem (LoadedSettings& s, const char* problem)
{
    if (s.problem.isEmpty())
        s.problem = problem;
}

void readDevices (const juce::XmlElement& root, LoadedSettings& s)
{
    auto& r = s.request;
    const auto backend = root.getStringAttribute ("audioBackend");
    // Missing or unknown text falls back to 0, the shared backend.
    r.backend = backend == "asio" ? 2 : backend == "low" ? 1
                                                         : 0;
    r.inputDeviceName = root.getStringAttribute ("microphone").toStdString();
    r.outputDeviceName = root.getStringAttribute ("headphones").toStdString();
    // The default for an absent channel depends on the backend, which therefore has to be read
    // first: "asio" without inputChannel gives -1, "low" gives 0. A stored channel is taken as it
    // is for either.
    const int noChannel = r.backend == 2 ? -1 : 0;
    r.inputChannel = root.hasAttribute ("inputChannel") ? root.getIntAttribute ("inputChannel") : noChannel;
    r.outputChannel = root.hasAttribute ("outputChannel") ? root.getIntAttribute ("outputChannel") : noChannel;
    r.sampleRate = readNumberAttribute (root, "sampleRate", 0.0);
    r.bufferSize = root.getIntAttribute ("bufferSize", 0);
    r.timer1ms = false;
}

void readVoice (const juce::XmlElement& root, LoadedSettings& s)
{
    // getHexValue64 skips characters that are not hexadecimal digits, as the file's rule says.
    if (root.hasAttribute ("vocalSettings"))
        s.simpleWord = (std::uint64_t)root.getStringAttribute ("vocalSettings").getHexValue64();
    if (root.hasAttribute ("vocalDetailSettings"))
        s.detailWord = (std::uint64_t)root.getStringAttribute ("vocalDetailSettings").getHexValue64();

    s.voiceFx = makeDefaultVoiceFx();
    // A missing word must be skipped here, because readStudioWord turns empty text into 0 and that
    // would overwrite the default. A word it refuses leaves the default too.
    for (size_t i = 0; i < 5; ++i)
        if (root.hasAttribute (studioNames[i]))
            if (auto word = readStudioWord (root.getStringAttribute (studioNames[i])))
                s.voiceFx.words[VoiceFxParameters::studioEq + i] = *word;

    // A well-formed word the engine would refuse must not silently drop the whole voice.
    if (! s.voiceFx.isValid())
        keepFirstProblem (s, invalidVoiceWordsProblem);
}
} // namespace

bool readSettingsBool (const juce::String& value)
{
    // Empty or blank text yields the terminating null here and so reads as false. Only one
    // character counts: " true" is true, while "on" is false.
    const auto first = value.trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

std::optional<std::uint64_t> readStudioWord (const juce::String& value)
{
    // Sixteen digits fill the 64 bits exactly, so a longer text could not fit. A prefix is refused
    // as well: "0x1F" fails on the x.
    if (value.length() > 16 || ! value.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;
    return (std::uint64_t)value.getHexValue64();
}

LoadedSettings readSettingsValues (const juce::XmlElement& root)
{
    LoadedSettings s;
    // The fallback covers only an absent attribute. One that is present but not recognised reads
    // as false, even where the fallback is true, as with dark="".
    auto flag = [&root] (const char* name, bool fallback)
    {
        return root.hasAttribute (name) ? readSettingsBool (root.getStringAttribute (name)) : fallback;
    };

    s.dark = flag ("dark", true);
    s.monitorProtection = flag ("monitorProtection", false);

    s.lastProject = root.getStringAttribute ("lastProject");
    // The rejected path stays in lastProject; only the problem text tells the caller that it is
    // unusable.
    if (s.lastProject.isNotEmpty() && ! isAbsoluteLocalPath (s.lastProject))
        keepFirstProblem (s, invalidProjectPathProblem);

    const auto folder = root.getStringAttribute ("recordingFolder");
    // Unlike the project path, a folder that is not absolute is dropped without a problem being
    // set.
    if (isAbsoluteLocalPath (folder))
        s.recordingFolder = folder;
    // The index goes straight into an array of four, so numChooserKinds must not exceed 4.
    for (int kind = 0; kind < numChooserKinds; ++kind)
        if (const auto chooser = root.getStringAttribute (chooserFolderAttribute ((ChooserKind)kind)); isAbsoluteLocalPath (chooser))
            s.chooserFolders[(size_t)kind] = chooser;
    s.windowPlaces = root.getStringAttribute ("windowPlaces").substring (0, maxWindowPlacesLength);

    // The file stores the opposite sense: callVoiceOnly="1" means no music in the call, and an
    // absent attribute means music is carried.
    s.callCarriesMusic = ! flag ("callVoiceOnly", false);
    s.callEndpoint = root.getStringAttribute ("callEndpoint").substring (0, 256);
    s.updateBaseUrl = root.getStringAttribute ("updateBaseUrl").substring (0, 512);
    // Stays empty when absent, which is different from a stored "0".
    if (root.hasAttribute ("setupCollapsed"))
        s.setupCollapsed = readSettingsBool (root.getStringAttribute ("setupCollapsed"));
    s.effectsCollapsed = flag ("effectsCollapsed", false);
    s.motion = flag ("motion", true);

    const auto language = root.getStringAttribute ("language");
    if (language == "vi" || language == "en")
        s.vietnamese = language == "vi";

    // Runs before the mute check, so a file with both a bad voice and a bad mute reports the
    // voice.
    readVoice (root, s);

    // Stricter than the boolean rule: only "0" and "1" are accepted, so "true" is a problem here.
    // An absent attribute counts as "0".
    const auto mute = root.getStringAttribute ("microphoneMutedByUser", "0");
    if (mute == "1")
        s.micMutedByUser = true;
    else if (mute != "0")
        keepFirstProblem (s, invalidMicMuteProblem);

    s.musicMonitorDirect = root.getStringAttribute ("musicMonitorMode") == "direct";
    readDevices (root, s);
    return s;
}

std::unique_ptr<juce::XmlElement> makeSettingsElement (const SettingsSnapshot& snap,
                                                       const AudioConfigurationRequest& r,
                                                       const juce::XmlElement* existing)
{
    auto e = std::make_unique<juce::XmlElement> ("Ravelinthorpe");
    e->setAttribute ("schema", "2");
    e->setAttribute ("dark", boolText (snap.dark));
    e->setAttribute ("monitorProtection", boolText (snap.monitorProtection));
    e->setAttribute ("audioBackend", backendText (r.backend));
    e->setAttribute ("microphone", juce::String (r.inputDeviceName));
    e->setAttribute ("headphones", juce::String (r.outputDeviceName));
    e->setAttribute ("inputChannel", r.inputChannel);
    e->setAttribute ("outputChannel", r.outputChannel);
    e->setAttribute ("sampleRate", juce::String (r.sampleRate));
    e->setAttribute ("bufferSize", r.bufferSize);
    // From here on, some values are written only when they differ from what the reader assumes for
    // an absent attribute. Changing a default in readSettingsValues therefore changes the meaning
    // of files that leave it out.
    if (snap.lastProject.isNotEmpty())
        e->setAttribute ("lastProject", snap.lastProject);
    if (snap.recordingFolder.isNotEmpty())
        e->setAttribute ("recordingFolder", snap.recordingFolder);
    if (! snap.callCarriesMusic)
        e->setAttribute ("callVoiceOnly", "1");
    if (snap.callEndpoint.isNotEmpty())
        e->setAttribute ("callEndpoint", snap.callEndpoint);
    if (snap.updateBaseUrl.isNotEmpty())
        e->setAttribute ("updateBaseUrl", snap.updateBaseUrl);
    if (snap.setupCollapsed.has_value())
        e->setAttribute ("setupCollapsed", boolText (*snap.setupCollapsed));
    if (snap.effectsCollapsed)
        e->setAttribute ("effectsCollapsed", "1");
    if (! snap.motion)
        e->setAttribute ("motion", "0");
    e->setAttribute ("language", snap.vietnamese ? "vi" : "en");

    if (snap.voice.has_value())
    {
        e->setAttribute ("vocalSettings", toHexWord (snap.voice->simpleWord));
        e->setAttribute ("vocalDetailSettings", toHexWord (snap.voice->detailWord));
        // Name and word are paired by index, and readVoice uses the same order from
        // VoiceFxParameters::studioEq onwards. Reordering one side alone would swap the words.
        for (size_t i = 0; i < 5; ++i)
            e->setAttribute (studioNames[i], toHexWord (snap.voice->studioWords[i]));
    }
    else if (existing != nullptr)
    {
        // The text is copied without being parsed, so its spelling survives unchanged. With no
        // existing element, no voice attributes are written.
        for (auto* name : voiceNames)
            if (existing->hasAttribute (name))
                e->setAttribute (name, existing->getStringAttribute (name));
    }

    e->setAttribute ("microphoneMutedByUser", boolText (snap.micMutedByUser));
    e->setAttribute ("musicMonitorMode", snap.musicMonitorDirect ? "direct" : "automatic");
    for (int kind = 0; kind < numChooserKinds; ++kind)
        if (const auto& chooser = snap.chooserFolders[(size_t)kind]; chooser.isNotEmpty())
            e->setAttribute (chooserFolderAttribute ((ChooserKind)kind), chooser);
    if (snap.windowPlaces.isNotEmpty())
        e->setAttribute ("windowPlaces", snap.windowPlaces);
    return e;
}

juce::Result writeSettingsXmlFile (const juce::File& file, const SettingsSnapshot& snapshot,
                                   const AudioConfigurationRequest& request)
{
    std::unique_ptr<juce::XmlElement> existing;
    // The old file is needed only for its voice words. Loading it before anything is created or
    // written means a failure here leaves the disk as it was; a file that does not exist yet is no
    // failure.
    if (! snapshot.voice.has_value() && file.existsAsFile())
        if (auto r = loadSettingsXml (file, existing); r.failed())
            return r;

    if (auto r = file.getParentDirectory().createDirectory(); r.failed())
        return r;

    const auto element = makeSettingsElement (snapshot, request, existing.get());
    return writeFileAtomically (file, element->toString(), true);
}
} // namespace rvl
