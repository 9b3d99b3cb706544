/*
 * Hands the text to the platform's atomic replace and turns the stage it stopped at into a result
 * with a message for that stage.
 */
#include "storage/AtomicFile.h"
#include "dsp/ThreadRole.h"
#include "platform/FileSystem.h"

namespace rvl
{
juce::Result writeFileAtomically (const juce::File& target, const juce::String& text, bool replaceExisting)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    using Stage = platform::AtomicWriteOutcome::Stage;
    // getNumBytesAsUTF8 leaves out the terminating NUL, so the file holds the text alone; "abc"
    // writes 3 bytes.
    const auto outcome = platform::replaceFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), replaceExisting);
    switch (outcome.stage)
    {
        case Stage::done:
            return juce::Result::ok();
        case Stage::destinationInvalid:
            return juce::Result::fail ("State destination is not a writable file directory");
        case Stage::temporaryNotCreated:
        case Stage::writeFailed:
            return juce::Result::fail ("Temporary state write failed; original retained");
        case Stage::flushFailed:
            return juce::Result::fail ("State flush failed; original retained");
        case Stage::replaceFailed:
            return juce::Result::fail ("State replace failed (errno " + juce::String (outcome.errorCode) + "); original retained");
    }
    // Reached only when stage holds a value that no case above names; the outcome then still
    // counts as a failure.
    return juce::Result::fail ("Temporary state write failed; original retained");
}
} // namespace rvl
