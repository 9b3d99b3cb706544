/*
 * Draws the main window and the example rack to PNG files in a folder that it creates first. One
 * instance of each component serves for all the images, and theme and size carry over from one
 * write to the next, so the order of the calls decides what each file shows.
 */
#include "diagnostics/DesignPreviews.h"

#include "diagnostics/RackPreview.h"
#include "ui/main/MainComponent.h"

namespace rvl
{
int renderDesignPreviews (const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return 2;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0].unquoted()));
    if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
        return 3;

    MainComponent main (nullptr, true, {}, std::nullopt, {});
    RackPreview rack;
    bool allWritten = true;
    auto write = [&] (juce::Component& c, const char* name, float scale)
    {
        // The write stands left of && so that it runs even after an earlier image has failed;
        // swapped, one failure would skip the rest.
        allWritten = writeComponentSnapshotPng (c, folder.getChildFile (name), scale) && allWritten;
    };

    for (const bool dark : { true, false })
    {
        main.setDarkTheme (dark);
        rack.getOwnLookAndFeel().applyPalette (dark);
        rack.sendLookAndFeelChange();
        rack.repaint();
        write (main, dark ? "ravelin-thorpe-dark.png" : "ravelin-thorpe-light.png", 1.0f);
        write (rack, dark ? "vst-rack-dark.png" : "vst-rack-light.png", 1.0f);
    }
    main.setDarkTheme (true);
    write (main, "ravelin-thorpe-dark-200.png", 2.0f);
    main.setSize (1100, 740);
    write (main, "ravelin-thorpe-compact.png", 1.0f);
    main.setDarkTheme (false);
    write (main, "ravelin-thorpe-compact-light.png", 1.0f);
    return allWritten ? 0 : 4;
}
} // namespace rvl
