#pragma once

#include "platform/NativeWindowCapture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rvl
{
class MainComponent;
}

namespace rvl::selftest
{
/** How a suite keeps its progress file: one line per recorded check, written at once, so a
    run that never reaches its results still leaves every check recorded so far. */
struct ProgressPolicy
{
    enum class Form
    {
        none,
        jsonLine, // the check record as one-line JSON
        textLine // the check's name, followed by " FAILED" when it failed
    };
    Form form = Form::none;
    juce::String fileName; // in the report folder
    bool startFresh = false; // deleted when the run starts; else lines of earlier runs stay in front
};

/** One round of a hand message pump: up to messagesPerRound dispatches of what is pending,
    then (dueTimers) the framework's due timer callbacks, then a sleep. */
struct PumpPolicy
{
    int messagesPerRound = 100;
    int sleepMs = 1;
    bool dueTimers = false;
};

/** When a check record carries its observation key. */
enum class ObservedForm
{
    whenNotEmpty,
    always, // also as the empty text
    never // the records hold "name" and "passed" only
};

/** The ordered checks of one suite run and their overall result. A check is never removed
    or rewritten; one failed check makes the run fail but does not stop it. [message thread] */
class CheckLog
{
public:
    /** progressFile: where each check is appended as one JSON line (none when empty). */
    explicit CheckLog (juce::File progressFile = {});

    /** A suite's own form: its progress file in reportFolder, the key of a check's
        observation ("observed" or "detail") and when it is written, and whether each record
        starts with a "section" key. */
    CheckLog (const juce::File& reportFolder, const ProgressPolicy& progress, juce::String observationKey,
              ObservedForm observed = ObservedForm::whenNotEmpty, bool leadingSection = false);

    /** Appends a check; the observation key follows the log's ObservedForm (by default it is
        present only for a non-empty observation). */
    void record (const juce::String& name, bool passed, const juce::String& observed = {});

    /** The "section" the following records carry, in a log with leading sections. */
    void setSection (const juce::String& section) { currentSection = section; }

    /** record, then throws std::runtime_error (message: the name) when the check failed, so
        the suite's remaining phases are skipped. */
    void require (const juce::String& name, bool passed, const juce::String& observed = {});

    /** Marks the run failed without a check (an exception whose text goes into the results). */
    void markFailed() noexcept { passed = false; }

    bool hasPassed() const noexcept { return passed; }
    /** How many recorded checks passed. */
    int countPassed() const noexcept;
    const juce::Array<juce::var>& getChecks() const noexcept { return checks; }
    /** The check of that name, or a void var. */
    juce::var findCheck (const juce::String& name) const;

private:
    void writeProgress (const juce::var& entry, const juce::String& name, bool checkPassed);

    juce::Array<juce::var> checks;
    bool passed = true;
    juce::File progressFile;
    ProgressPolicy::Form progressForm = ProgressPolicy::Form::none;
    juce::Identifier observationKey { "observed" };
    ObservedForm observedForm = ObservedForm::whenNotEmpty;
    bool leadingSection = false;
    juce::String currentSection;
};

/** CheckLog::require as the suites write it. */
inline void requireCheck (CheckLog& log, const juce::String& name, bool passed, const juce::String& observed = {})
{
    log.require (name, passed, observed);
}

/** The token right after the first token equal to option (exact and case-sensitive), whatever
    it is; empty when the option is absent or the last token. */
juce::String argumentAfter (const juce::StringArray& tokens, const juce::String& option);
inline juce::String argumentValue (const juce::StringArray& tokens, const juce::String& option)
{
    return argumentAfter (tokens, option);
}

/** argumentAfter for a path: one pair of enclosing double quotes removed. The command line
    reaches the suites as the framework joins it, which quotes an argument holding a blank
    ("Ravelinthorpe Test Effect.vst3"). */
juce::String pathArgument (const juce::StringArray& tokens, const juce::String& option);

/** pathArgument as a full path: a relative value is taken from the working folder; empty
    when the option has no value. */
juce::String absolutePathArgument (const juce::StringArray& tokens, const juce::String& option);

/** The "--report-dir" folder when it names an existing folder; the suite never creates it.
    A relative value is taken from the working folder. */
std::optional<juce::File> findReportFolder (const juce::StringArray& tokens);

/** A fixture application's executable as the suites name it, written like a Windows path
    ("c:\\fixture0.exe"), in the form this system keeps an application's identity in: an
    absolute path ("/fixture0.exe"). A drive prefix becomes the root, backslashes become
    slashes; the text is never taken as a file. Anything else comes back unchanged. */
juce::String fixtureExecutablePath (const juce::String& windowsForm);

/** How a result document is laid out. */
struct ResultForm
{
    bool oneLine = false;
    bool replaceExisting = true; // false: a result file already there makes the write fail
};

/** Formats a results object as JSON (at most 15 decimals, CR LF line ends but none after the
    last closing bracket, no byte-order mark) and replaces folder/fileName with it whole (or writes it new where the form says
    so); false when it could not be written. */
bool writeResults (const juce::File& folder, const juce::String& fileName, const juce::var& results, ResultForm form = {});

/** At least one round of the hand pump, then more until durationMs have passed.
    [message thread] */
void pumpMessages (double durationMs, const PumpPolicy& pump = {});

/** Pump rounds until condition holds, for at most limitMs; whether it held. [message thread] */
bool pumpMessagesUntil (const std::function<bool()>& condition, double limitMs, const PumpPolicy& pump = {});

/** How settleMainComponent drives a main component whose own timer is stopped. */
struct SettleOptions
{
    double limitMs = 2500.0;
    double cycleMs = 10.0;
    bool pumpEachCycle = false; // pump for cycleMs between ticks, else sleep
    double confirmMs = 0.0; // a further pump and tick that must find it still settled
};

struct SettleOutcome
{
    bool settled = false;
    int ticks = 0;
};

/** Calls the component's tick until no project waits to be applied and the audio
    configuration has no work in progress, or the limit has passed. [message thread] */
SettleOutcome settleMainComponent (MainComponent& main, const SettleOptions& options = {}, const PumpPolicy& pump = {});

/** At most maxTicks rounds of: tick, then settled() ends the wait, else a pump of pumpMs.
    The count is of ticks, whatever the time they take. [message thread] */
SettleOutcome tickUntilSettled (const std::function<void()>& tick, const std::function<bool()>& settled, int maxTicks,
                                double pumpMs, const PumpPolicy& pump = {});

/** Calls visit for every visible child of root, in child order and depth first: a child,
    then its own visible children. Hidden children and what lies below them are left out,
    and root itself is not visited. */
void forEachVisibleDescendant (juce::Component& root, const std::function<void (juce::Component&)>& visit);

/** Renders the component's local bounds at the scale into a PNG file written new (32 KiB
    stream buffer); true when the encoder reported success. [message thread] */
bool writeComponentSnapshot (juce::Component& component, const juce::File& file, float scale);

/** True when every pixel of the grid x = 0, 11, 22, ... by y = 0, 11, 22, ... equals the one
    at (0, 0): a picture with nothing drawn on it. */
bool isBlankOnGrid (const juce::Image& image);

/** writeComponentSnapshot at scale 1.0 for suites that must not pass a blank picture: an
    invalid snapshot touches no file, a blank one leaves the file opened but empty; both
    give false. [message thread] */
bool writeComponentSnapshotUnlessBlank (juce::Component& component, const juce::File& file);

/** What the component's native window shows in its client area, as an opaque RGB image:
    the X server's pixels, or where the server has none to give (the window is not
    viewable), the window's own rendering. Empty without a peer or for an empty client
    area. [message thread] */
juce::Image captureNativeClient (juce::Component& component);

/** The server's pixels as an opaque RGB image; null for an empty capture. */
juce::Image imageFromPixels (const platform::CapturedPixels& pixels);

/** Writes an image as a PNG file written new (32 KiB stream buffer); false for an invalid
    image, a file that cannot be opened or a failed encoding. */
bool writePngImage (const juce::Image& image, const juce::File& file);

/** Writes a 16-bit PCM WAV fixture new: the 440 Hz sine sin(i x 2 pi 440 / rate) x 6553,
    truncated toward zero, the same sample in both channels of a stereo frame. True when the
    stream reported success after the final flush. */
bool writeFixtureWav (const juce::File& file, int sampleRate, int frames, bool stereo);

/** The element at floor(n * p / 100) of the sorted values (the median is p = 50); 0 when
    there are none. */
double percentile (std::vector<double> values, unsigned p);

/** A throw-away user-data root below a report folder: the child prefix + a new UUID with the
    folders "Install", "UserData" and "Documents". It removes only that very folder (same
    place, same inode, not a link) and never follows a link inside it. [message thread] */
class IsolatedRoot
{
public:
    IsolatedRoot() = default;
    ~IsolatedRoot() = default;

    /** Makes a new root below reportFolder; false when any level could not be made. */
    bool create (const juce::File& reportFolder, const juce::String& prefix);

    bool exists() const;
    const juce::File& getRoot() const noexcept { return root; }
    juce::File getInstall() const { return root.getChildFile ("Install"); }
    juce::File getUserData() const { return root.getChildFile ("UserData"); }
    juce::File getDocuments() const { return root.getChildFile ("Documents"); }

    /** Removes the tree; true when it is gone (or was never made). Refuses (false) when the
        path no longer names the folder this object made. */
    bool remove();

private:
    juce::File root;
    std::uint64_t device = 0, inode = 0;
};
} // namespace rvl::selftest
