/*
 * Runs loadApplicationIcon against a throwaway data folder filled with desktop entries and
 * single-colour PNG icons. Each lookup returns the colour of the icon's centre pixel, so the
 * colour tells which entry and image were chosen, and transparent black stands for no icon. One
 * test covers how an executable is matched to an entry, the other covers entries that are not
 * ordinary small files.
 */
#include "ui/main/ApplicationIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace rvl
{
namespace
{
/** A data folder with desktop entries and icons of a chosen colour each. */
struct IconFolder
{
    juce::TemporaryFile scratch;
    // Initialised from scratch, so it has to be declared after it.
    juce::File root = scratch.getFile();

    IconFolder() { root.getChildFile ("applications").createDirectory(); }
    // The folder has contents by now, so it is removed recursively here, before the TemporaryFile
    // member is destroyed.
    ~IconFolder() { root.deleteRecursively(); }

    void entry (const juce::String& file, const juce::String& body)
    {
        root.getChildFile ("applications").getChildFile (file).replaceWithText (body);
    }

    void icon (const juce::String& relative, juce::Colour colour, int size = 16)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        image.clear (image.getBounds(), colour);
        const auto file = root.getChildFile (relative);
        // The output stream does not create missing folders, so the icon's parent has to exist
        // first.
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Any icon found must come back as 16 by 16, whatever its stored size. A single-colour image
    // keeps its colour when scaled, so one pixel is enough to identify it.
    juce::Colour load (const juce::String& executable) const
    {
        const auto image = loadApplicationIcon (executable, { root.getFullPathName() });
        if (! image.isValid())
            return juce::Colours::transparentBlack;
        EXPECT_EQ (image.getWidth(), 16);
        EXPECT_EQ (image.getHeight(), 16);
        return image.getPixelAt (8, 8);
    }
};

TEST (ApplicationIcon, theEntryNamingTheExecutableGivesItsThemeIconAndNothingElseDoes)
{
    juce::ScopedJuceInitialiser_GUI gui;
    IconFolder f;
    f.entry ("browser.desktop", "[Desktop Entry]\nName=Browser\nExec=/opt/browser/browser %u\nIcon=browser\n");
    f.entry ("player.desktop", "[Desktop Entry]\nExec=\"/usr/local/bin/my player\" --new\nIcon=player\n");
    f.entry ("chat.desktop", "[Desktop Entry]\nExec=chat\nIcon=chat\n");
    // The main group runs "other" and only the action group names the editor. A reader that mixed
    // the groups would return the browser's red for /usr/bin/editor.
    f.entry ("action.desktop", "[Desktop Entry]\nExec=other\nIcon=browser\n[Desktop Action new]\nExec=/usr/bin/editor\n");
    f.entry ("noicon.desktop", "[Desktop Entry]\nExec=/usr/bin/silent\nIcon=missing\n");
    f.icon ("icons/hicolor/48x48/apps/browser.png", juce::Colours::red, 48);
    f.icon ("icons/hicolor/16x16/apps/player.png", juce::Colours::green);
    f.icon ("pixmaps/chat.png", juce::Colours::blue);
    f.icon ("elsewhere/game.png", juce::Colours::yellow);
    // Exec does not name the game's path, so only TryExec can produce the match. The icon is an
    // absolute path outside the icons and pixmaps folders.
    f.entry ("game.desktop", "[Desktop Entry]\nExec=launcher --game\nTryExec=/games/game\nIcon="
                                 + f.root.getChildFile ("elsewhere/game.png").getFullPathName() + "\n");

    struct Case
    {
        const char* executable;
        juce::Colour expected;
        const char* why;
    };
    const Case cases[] = {
        { "/opt/browser/browser", juce::Colours::red, "absolute Exec, a larger theme size scaled down" },
        { "/usr/local/bin/my player", juce::Colours::green, "a quoted Exec with a space" },
        { "/usr/bin/chat", juce::Colours::blue, "Exec by file name, icon from pixmaps" },
        { "/games/game", juce::Colours::yellow, "TryExec with an absolute icon path" },
        { "/Opt/Browser/browser", juce::Colours::transparentBlack, "paths compare exactly" },
        { "/usr/bin/editor", juce::Colours::transparentBlack, "only the main group counts" },
        { "/usr/bin/silent", juce::Colours::transparentBlack, "an icon that is not installed" },
        { "/usr/bin/unknown", juce::Colours::transparentBlack, "no entry" },
        { "chat", juce::Colours::transparentBlack, "not a path" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (f.load (c.executable).getARGB(), c.expected.getARGB()) << c.why;
}

TEST (ApplicationIcon, aFifoOrAHugeEntryIsPassedOverWithoutBlocking)
{
    juce::ScopedJuceInitialiser_GUI gui;
    IconFolder f;
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a loader
    // that opened it would hang the test.
    ASSERT_EQ (::mkfifo (f.root.getChildFile ("applications/a-fifo.desktop").getFullPathName().toRawUTF8(), 0600), 0);
    juce::String huge ("[Desktop Entry]\nExec=/usr/bin/chat\nIcon=chat\n");
    // Pads an otherwise valid entry with 70 * 1024 = 71,680 characters.
    huge << juce::String::repeatedString ("#", 70 * 1024);
    f.entry ("b-huge.desktop", huge);
    f.entry ("c-chat.desktop", "[Desktop Entry]\nExec=/usr/bin/chat\nIcon=chat\n");
    f.icon ("pixmaps/chat.png", juce::Colours::blue);
    EXPECT_EQ (f.load ("/usr/bin/chat").getARGB(), juce::Colours::blue.getARGB());
}
} // namespace
} // namespace rvl
