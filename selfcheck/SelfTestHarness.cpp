/*
 * Gives self-test suites their shared tools: command-line options become paths and a report
 * folder, checks are recorded, messages are pumped by hand until something holds, and pictures,
 * WAV fixtures and JSON results are written. A CheckLog keeps its records in memory for the final
 * document and also appends them to a progress file as they arrive. The waiting functions pump
 * through one PumpPolicy, and the PNG and WAV writers cut their file to nothing through one
 * helper. IsolatedRoot needs create before the rest: it notes the new folder's device and inode
 * there, and remove compares them before deleting anything.
 */
#include "selfcheck/SelfTestHarness.h"

#include "platform/FileIdentity.h"
#include "platform/LocalPathText.h"
#include "platform/MessagePump.h"
#include "platform/NativeWindowCapture.h"
#include "platform/NoFollowFiles.h"
#include "storage/AtomicFile.h"
#include "storage/JsonText.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rvl::selftest
{
namespace
{
void pumpRound (const PumpPolicy& pump) { platform::runMessagePumpRound (pump.messagesPerRound, pump.sleepMs, pump.dueTimers); }

/** An output stream on the file cut to nothing first: the framework's stream appends. */
std::unique_ptr<juce::FileOutputStream> openTruncated (const juce::File& file, size_t bufferBytes)
{
    // An existing file opens positioned at its end, and truncate cuts at the current position, so
    // the seek to 0 has to come first. Without it the old bytes would stay in front of the new
    // ones.
    auto out = std::make_unique<juce::FileOutputStream> (file, bufferBytes);
    if (! out->openedOk() || ! out->setPosition (0) || out->truncate().failed())
        return nullptr;
    return out;
}

// Lowest byte first, whatever the machine's own order: 44100 (0xAC44) in 4 bytes gives 44 AC 00
// 00. With bytes = 2 the upper half of the value is dropped.
void putLittleEndian (juce::MemoryOutputStream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char)((value >> (8 * i)) & 0xff));
}
} // namespace

// The form is chosen from the member, because the parameter has already been moved from. This
// relies on progressFile being declared before progressForm, since members are initialised in
// declaration order.
CheckLog::CheckLog (juce::File progress)
    : progressFile (std::move (progress))
    , progressForm (progressFile != juce::File() ? ProgressPolicy::Form::jsonLine : ProgressPolicy::Form::none)
{
}

CheckLog::CheckLog (const juce::File& reportFolder, const ProgressPolicy& progress, juce::String key, ObservedForm observed,
                    bool sections)
    : progressForm (progress.form)
    , observationKey (key)
    , observedForm (observed)
    , leadingSection (sections)
{
    // Both a form and a file name are needed. If either is missing the form falls back to none, so
    // writeProgress never opens a stream on an empty path.
    if (progress.form != ProgressPolicy::Form::none && progress.fileName.isNotEmpty())
    {
        progressFile = reportFolder.getChildFile (progress.fileName);
        // Deleted once, here, because writeProgress only appends.
        if (progress.startFresh)
            progressFile.deleteFile();
    }
    else
    {
        progressForm = ProgressPolicy::Form::none;
    }
}

void CheckLog::record (const juce::String& name, bool checkPassed, const juce::String& observed)
{
    auto* check = new juce::DynamicObject();
    // Properties keep the order they are set in, so the section must be set first to lead the
    // record in the JSON text.
    if (leadingSection)
        check->setProperty ("section", currentSection);
    check->setProperty ("name", name);
    check->setProperty ("passed", checkPassed);
    if (observedForm == ObservedForm::always || (observedForm == ObservedForm::whenNotEmpty && observed.isNotEmpty()))
        check->setProperty (observationKey, observed);
    // The var shares ownership of the object by reference count, so the list and the progress line
    // use the same record and nothing deletes it by hand.
    const juce::var entry (check);
    checks.add (entry);
    // Once false it stays false: a later check that passes cannot repair the run.
    passed = passed && checkPassed;
    writeProgress (entry, name, checkPassed);
}

void CheckLog::writeProgress (const juce::var& entry, const juce::String& name, bool checkPassed)
{
    if (progressForm == ProgressPolicy::Form::none)
        return;
    const auto line = progressForm == ProgressPolicy::Form::jsonLine ? toJsonText (entry, true)
                                                                     : name + (checkPassed ? "" : " FAILED");
    // Appended at once; a failed append changes nothing of the run.
    juce::FileOutputStream out (progressFile);
    // The stream lives for one check only, so the line is on its way to disk and the file is
    // closed before the suite goes on.
    if (out.openedOk())
    {
        // The two false flags mean UTF-8 without a byte-order mark, and the null line ending
        // leaves the CR LF as given.
        out.writeText (line + "\r\n", false, false, nullptr);
        out.flush();
    }
}

void CheckLog::require (const juce::String& name, bool checkPassed, const juce::String& observed)
{
    // Recorded before the throw, so the check that ends the suite is still in the list and the
    // progress file.
    record (name, checkPassed, observed);
    if (! checkPassed)
        throw std::runtime_error (name.toStdString());
}

// Counts from the records alone. After markFailed every record may count as passed while hasPassed
// is false.
int CheckLog::countPassed() const noexcept
{
    int count = 0;
    for (const auto& check : checks)
        count += (bool)check["passed"] ? 1 : 0;
    return count;
}

juce::var CheckLog::findCheck (const juce::String& name) const
{
    // With duplicate names the earliest record is returned.
    for (const auto& check : checks)
        if (check["name"].toString() == name)
            return check;
    return {};
}

juce::String argumentAfter (const juce::StringArray& tokens, const juce::String& option)
{
    const int index = tokens.indexOf (option);
    return index >= 0 && index + 1 < tokens.size() ? tokens[index + 1] : juce::String();
}

juce::String pathArgument (const juce::StringArray& tokens, const juce::String& option)
{
    const auto value = argumentAfter (tokens, option);
    // The length test keeps a lone quote character, which both starts and ends with a quote, from
    // being taken as a pair. A quoted "a b" has 5 characters, and substring (1, 4) leaves a b.
    return value.length() >= 2 && value.startsWithChar ('"') && value.endsWithChar ('"') ? value.substring (1, value.length() - 1) : value;
}

juce::String absolutePathArgument (const juce::StringArray& tokens, const juce::String& option)
{
    const auto value = pathArgument (tokens, option);
    // An empty value must return here; resolved further down it would become the working folder
    // itself.
    if (value.isEmpty() || isAbsoluteLocalPath (value))
        return value;
    return juce::File::getCurrentWorkingDirectory().getChildFile (value).getFullPathName();
}

juce::String fixtureExecutablePath (const juce::String& windowsForm)
{
    // All three characters must match: "c:\dir\a.exe" becomes "/dir/a.exe", while "c:a.exe" has no
    // backslash in third place and stays as it is. The drive letter is dropped, so the same path
    // on two drives gives one result.
    const bool drive = windowsForm.length() >= 3 && juce::CharacterFunctions::isLetter (windowsForm[0]) && windowsForm[1] == ':'
                       && windowsForm[2] == '\\';
    if (! drive)
        return windowsForm;
    return "/" + windowsForm.substring (3).replaceCharacter ('\\', '/');
}

std::optional<juce::File> findReportFolder (const juce::StringArray& tokens)
{
    const auto value = pathArgument (tokens, "--report-dir");
    if (value.isEmpty())
        return std::nullopt;
    const auto folder = isAbsoluteLocalPath (value) ? juce::File (value)
                                                    : juce::File::getCurrentWorkingDirectory().getChildFile (value);
    if (! folder.isDirectory())
        return std::nullopt;
    return folder;
}

bool writeResults (const juce::File& folder, const juce::String& fileName, const juce::var& results, ResultForm form)
{
    return writeFileAtomically (folder.getChildFile (fileName), toJsonText (results, form.oneLine), form.replaceExisting).wasOk();
}

// The clock is read only after a round, so a duration of 0 or less still runs one round, and the
// last round may end past the deadline.
void pumpMessages (double durationMs, const PumpPolicy& pump)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0.0, durationMs);
    do
        pumpRound (pump);
    while (juce::Time::getMillisecondCounterHiRes() < end);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, double limitMs, const PumpPolicy& pump)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0.0, limitMs);
    // Tested before any pumping, so a condition that already holds returns at once with no message
    // dispatched.
    while (! condition())
    {
        // The condition gets one last look at the deadline, since it may have come true after the
        // loop's own test. It can therefore be called twice in a row and must tolerate that.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();
        pumpRound (pump);
    }
    return true;
}

SettleOutcome settleMainComponent (MainComponent& main, const SettleOptions& options, const PumpPolicy& pump)
{
    // The controller's own status, not the tick's copy: a project applied inside the tick
    // posts its device request after the copy was taken.
    const auto settled = [&main]
    {
        const auto* controller = main.getController();
        // A missing controller counts as idle. All three sources must agree, because work can be
        // waiting in one while the others look finished.
        return ! main.getStatusCopy().busy && (controller == nullptr || ! controller->getStatus().busy)
               && main.getProjectSession().getProjectState().pendingProject == nullptr;
    };
    SettleOutcome outcome;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        main.timerCallback();
        ++outcome.ticks;
        if (settled())
        {
            if (options.confirmMs <= 0.0)
                return { true, outcome.ticks };
            // The pump lets messages already posted arrive, and the extra tick lets the component
            // act on them. If that starts new work, the loop carries on under the same limit. When
            // the first tick settles and is confirmed, ticks is 2.
            pumpMessages (options.confirmMs, pump);
            main.timerCallback();
            ++outcome.ticks;
            if (settled())
                return { true, outcome.ticks };
        }
        // Checked after the tick, so even a limit of 0 gives one tick. The outcome returned here
        // has settled false but keeps the tick count.
        if (juce::Time::getMillisecondCounterHiRes() - start >= options.limitMs)
            return outcome;
        // Pumping delivers queued messages between ticks; sleeping blocks this thread and delivers
        // none. The sleep takes whole milliseconds, so a cycleMs of 0.5 becomes 0.
        if (options.pumpEachCycle)
            pumpMessages (options.cycleMs, pump);
        else
            juce::Thread::sleep ((int)options.cycleMs);
    }
}

SettleOutcome tickUntilSettled (const std::function<void()>& tick, const std::function<bool()>& settled, int maxTicks,
                                double pumpMs, const PumpPolicy& pump)
{
    SettleOutcome outcome;
    // With maxTicks 0 neither callback is called and the outcome is unsettled. A tick that does
    // not settle is followed by a pump even when it was the last: 3 fruitless ticks make 3 pumps.
    while (outcome.ticks < maxTicks)
    {
        tick();
        ++outcome.ticks;
        if (settled())
        {
            outcome.settled = true;
            return outcome;
        }
        pumpMessages (pumpMs, pump);
    }
    return outcome;
}

void forEachVisibleDescendant (juce::Component& root, const std::function<void (juce::Component&)>& visit)
{
    for (int i = 0; i < root.getNumChildComponents(); ++i)
        if (auto* child = root.getChildComponent (i); child != nullptr && child->isVisible())
        {
            // The child is used again right after the visit, so visit must not delete it. Hiding
            // it during the visit does not stop the descent.
            visit (*child);
            forEachVisibleDescendant (*child, visit);
        }
}

bool writeComponentSnapshot (juce::Component& component, const juce::File& file, float scale)
{
    return writePngImage (component.createComponentSnapshot (component.getLocalBounds(), true, scale), file);
}

bool writePngImage (const juce::Image& image, const juce::File& file)
{
    // Tested before the file is opened, so an invalid image leaves an existing file untouched.
    if (! image.isValid())
        return false;
    auto out = openTruncated (file, 32768);
    if (out == nullptr)
        return false;
    juce::PNGImageFormat png;
    const bool written = png.writeImageToStream (image, *out);
    // Flushed before the status is read, so that a failure to write the last buffered bytes also
    // counts.
    out->flush();
    return written && out->getStatus().wasOk();
}

bool isBlankOnGrid (const juce::Image& image)
{
    if (! image.isValid())
        return true;
    const auto first = image.getPixelAt (0, 0);
    // Sampling keeps the test cheap: a width of 100 is read at 10 columns, x = 0 to 99. Detail
    // lying wholly between grid points does not count as drawn.
    for (int y = 0; y < image.getHeight(); y += 11)
        for (int x = 0; x < image.getWidth(); x += 11)
            if (image.getPixelAt (x, y) != first)
                return false;
    return true;
}

bool writeComponentSnapshotUnlessBlank (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    if (! image.isValid())
        return false;
    auto out = openTruncated (file, 32768);
    // The file is already cut to nothing when the blank test runs, so a picture from an earlier
    // run cannot be mistaken for this one.
    if (out == nullptr || isBlankOnGrid (image))
        return false;
    juce::PNGImageFormat png;
    const bool written = png.writeImageToStream (image, *out);
    out->flush();
    return written && out->getStatus().wasOk();
}

juce::Image captureNativeClient (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};
    // The peer belongs to the top-level component, so passing a nested child captures the whole
    // window, not the child's own area.
    auto& top = peer->getComponent();
    if (top.getWidth() <= 0 || top.getHeight() <= 0)
        return {};

    const auto pixels = platform::captureWindowPixels ((std::uintptr_t)peer->getNativeHandle());
    if (pixels.isEmpty())
    {
        // X11 has no pixels of a window that is not viewable: the window draws itself.
        const auto drawn = top.createComponentSnapshot (top.getLocalBounds(), true, (float)peer->getPlatformScaleFactor());
        // Converted to RGB so that both routes return an image without alpha.
        return drawn.isValid() ? drawn.convertedToFormat (juce::Image::RGB) : juce::Image();
    }

    return imageFromPixels (pixels);
}

juce::Image imageFromPixels (const platform::CapturedPixels& pixels)
{
    if (pixels.isEmpty())
        return {};
    // The memory is left uncleared because the loops below write every pixel.
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            // Rows are packed without padding, three bytes a pixel: at width 100, pixel (2, 1)
            // starts at (100 + 2) * 3 = 306. The casts make the product in size_t, not int.
            const auto* p = pixels.rgb.data() + ((size_t)y * (size_t)pixels.width + (size_t)x) * 3u;
            bitmap.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
        }
    return image;
}

bool writeFixtureWav (const juce::File& file, int sampleRate, int frames, bool stereo)
{
    if (sampleRate <= 0 || frames < 0)
        return false;
    const std::uint32_t channels = stereo ? 2 : 1;
    // Two bytes a sample: 48000 stereo frames give 192000. Zero frames are allowed and leave a
    // valid file holding just the 44-byte header.
    const auto dataBytes = (std::uint32_t)frames * channels * 2u;
    juce::MemoryOutputStream bytes;
    bytes.write ("RIFF", 4);
    // The RIFF size counts what follows this field: 36 more header bytes (8 + 4 + 16 + 8), then
    // the samples.
    putLittleEndian (bytes, dataBytes + 36u, 4);
    bytes.write ("WAVEfmt ", 8);
    putLittleEndian (bytes, 16, 4);
    putLittleEndian (bytes, 1, 2);
    putLittleEndian (bytes, channels, 2);
    putLittleEndian (bytes, (std::uint32_t)sampleRate, 4);
    // Bytes per second, then bytes per frame: 176400 and 4 for 44100 Hz stereo. Both must agree
    // with the channel count and the 16 bits written beside them.
    putLittleEndian (bytes, channels * (std::uint32_t)sampleRate * 2u, 4);
    putLittleEndian (bytes, channels * 2u, 2);
    putLittleEndian (bytes, 16, 2);
    bytes.write ("data", 4);
    putLittleEndian (bytes, dataBytes, 4);
    for (int i = 0; i < frames; ++i)
    {
        // The phase comes from the frame index, not a running sum, so rounding does not build up
        // over a long file. At 48000 Hz, frame 1 is sin (0.0576) * 6553, truncated to 377.
        const auto sample = (std::int16_t) (std::sin ((double)i * 2764.601535159018 / (double)sampleRate) * 6553.0);
        for (std::uint32_t c = 0; c < channels; ++c)
            putLittleEndian (bytes, (std::uint16_t)sample, 2);
    }

    auto out = openTruncated (file, 32768);
    if (out == nullptr)
        return false;
    out->write (bytes.getData(), bytes.getDataSize());
    out->flush();
    return out->getStatus().wasOk();
}

double percentile (std::vector<double> values, unsigned p)
{
    if (values.empty())
        return 0.0;
    // Sorts the function's own copy; the caller's order is untouched.
    std::sort (values.begin(), values.end());
    const auto n = (unsigned)values.size();
    // For 10 values, p = 50 gives index 5, the sixth smallest. p = 100 would give index 10, which
    // the min brings back to 9.
    return values[std::min (n - 1, n * p / 100u)];
}

bool IsolatedRoot::create (const juce::File& reportFolder, const juce::String& prefix)
{
    const auto candidate = reportFolder.getChildFile (prefix + juce::Uuid().toDashedString());
    // Exclusive creation fails if anything is already at the path, so the identity noted next
    // belongs to a folder made here.
    if (platform::createFolderExclusive (candidate) != 0)
        return false;
    const auto identity = platform::fileIdentity (candidate);
    // Noted before the subfolders are made, so that after a failure among them remove can still
    // delete the partial tree. A second successful create makes the object forget its earlier
    // root.
    root = candidate;
    device = identity.device;
    inode = identity.inode;
    for (const auto& child : { "Install", "UserData", "Documents" })
        if (platform::createFolderExclusive (root.getChildFile (child)) != 0)
            return false;
    return true;
}

bool IsolatedRoot::exists() const
{
    // Tells that something is at the path, even a dangling link; whether it is still the folder
    // made here is tested only in remove.
    return root != juce::File() && platform::statNoFollow (root).exists;
}

bool IsolatedRoot::remove()
{
    if (root == juce::File() || ! platform::statNoFollow (root).exists)
        return true;
    // Only the folder made here: something swapped in at the path (a link, another folder)
    // is left alone.
    const auto status = platform::statNoFollow (root);
    const auto identity = platform::fileIdentity (root);
    // The inode is unique only within one device, so both numbers must match.
    if (status.isSymlink || ! status.isDirectory || identity.device != device || identity.inode != inode)
        return false;
    // The path is looked at again after the removal, so true means it is really gone. The root
    // stays set, and a repeated call then returns true at the top.
    return platform::removeTreeNoFollow (root) && ! platform::statNoFollow (root).exists;
}
} // namespace rvl::selftest
