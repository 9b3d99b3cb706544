#pragma once

#include "storage/TextTests.h"

#include <juce_core/juce_core.h>

namespace rvl::test
{
/** A fresh folder in the system temporary folder, removed with everything in it. */
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-storage-test-" + makeRandomHexId()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively (false); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }
    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    /** Writes raw bytes to a file under the folder and returns it. */
    juce::File writeBytes (const juce::String& relativePath, const void* data, size_t numBytes) const
    {
        auto file = child (relativePath);
        file.getParentDirectory().createDirectory();
        if (numBytes == 0)
            file.create(); // replaceWithData deletes the file for no bytes
        else
            file.replaceWithData (data, numBytes);
        return file;
    }

    juce::File writeText (const juce::String& relativePath, const juce::String& text) const
    {
        return writeBytes (relativePath, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

private:
    juce::File folder;
};
} // namespace rvl::test
