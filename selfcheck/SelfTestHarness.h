#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace rvl::selftest
{
/** The ordered checks of one suite run and their overall result. A check is never removed
    or rewritten; one failed check makes the run fail but does not stop it. [message thread] */
class CheckLog
{
public:
    /** progressFile: where each check is appended as one JSON line (none when empty). */
    explicit CheckLog (juce::File progressFile = {});

    /** Appends a check; "observed" is present only for a non-empty observation. */
    void record (const juce::String& name, bool passed, const juce::String& observed = {});

    /** record, then throws std::runtime_error (message: the name) when the check failed, so
        the suite's remaining phases are skipped. */
    void require (const juce::String& name, bool passed, const juce::String& observed = {});

    bool hasPassed() const noexcept { return passed; }
    const juce::Array<juce::var>& getChecks() const noexcept { return checks; }
    /** The check of that name, or a void var. */
    juce::var findCheck (const juce::String& name) const;

private:
    juce::Array<juce::var> checks;
    bool passed = true;
    juce::File progressFile;
};

/** The token right after the first token equal to option; empty when the option is absent
    or the last token. */
juce::String argumentAfter (const juce::StringArray& tokens, const juce::String& option);

/** The "--report-dir" folder when it names an existing folder; the suite never creates it. */
std::optional<juce::File> findReportFolder (const juce::StringArray& tokens);

/** Formats a results object as multi-line JSON (at most 15 decimals, CRLF line ends) and
    replaces folder/fileName with it. */
bool writeResults (const juce::File& folder, const juce::String& fileName, const juce::var& results);

/** At least one cycle of the message loop, then more until durationMs have passed; each
    cycle dispatches what is due and sleeps 1 ms when nothing is. Timers and native window
    events run inside. [message thread] */
void pumpMessages (double durationMs);

/** Renders the component's local bounds at the scale into a PNG file (32 KiB stream
    buffer); true when the encoder reported success. [message thread] */
bool writeComponentSnapshot (juce::Component& component, const juce::File& file, float scale);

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
