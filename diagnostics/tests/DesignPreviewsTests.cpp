/*
 * Renders the preview images for real and judges the result by the exit code and by the PNG files
 * read back from disk. The first test writes below the working directory and leaves its pictures
 * there; the others work on a temporary path that the fixture removes afterwards. Exit code 0
 * stands for success, and 2, 3 and 4 are each provoked by one kind of obstacle on disk.
 */
#include "diagnostics/DesignPreviews.h"
#include "diagnostics/RackPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
struct DesignPreviewsTest : ::testing::Test
{
    // Declared first, so JUCE is running before the other member is made and shuts down after it.
    juce::ScopedJuceInitialiser_GUI gui;
    // Only picks an unused path: nothing exists there until a test makes it a folder or a file.
    juce::File temp = juce::File::createTempFile ("rvl-previews");

    ~DesignPreviewsTest() override { temp.deleteRecursively(); }

    // A missing or undecodable file gives an invalid image, so isValid() covers both.
    static juce::Image load (const juce::File& f) { return juce::ImageFileFormat::loadFrom (f); }
};

const char* const previewFiles[] = { "ravelin-thorpe-dark.png", "vst-rack-dark.png", "ravelin-thorpe-light.png",
                                     "vst-rack-light.png", "ravelin-thorpe-dark-200.png", "ravelin-thorpe-compact.png",
                                     "ravelin-thorpe-compact-light.png" };
} // namespace

TEST_F (DesignPreviewsTest, writesTheSevenImagesAtTheirSizesIntoTheBuildFolder)
{
    // The pictures stay in the build folder, to be looked at.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("design-previews");
    ASSERT_EQ (renderDesignPreviews ({ folder.getFullPathName() }), 0);

    struct Size
    {
        const char* name;
        int width, height;
    };
    const Size sizes[] = { { "ravelin-thorpe-dark.png", 1280, 800 }, { "ravelin-thorpe-light.png", 1280, 800 }, { "ravelin-thorpe-dark-200.png", 2560, 1600 }, { "ravelin-thorpe-compact.png", 1100, 740 }, { "ravelin-thorpe-compact-light.png", 1100, 740 }, { "vst-rack-dark.png", 760, 720 }, { "vst-rack-light.png", 760, 720 } };
    for (const auto& s : sizes)
    {
        const auto image = load (folder.getChildFile (s.name));
        ASSERT_TRUE (image.isValid()) << s.name;
        EXPECT_EQ (image.getWidth(), s.width) << s.name;
        EXPECT_EQ (image.getHeight(), s.height) << s.name;
    }

    // Dark and light differ where the window background shows.
    const auto darkImage = load (folder.getChildFile ("ravelin-thorpe-dark.png"));
    const auto lightImage = load (folder.getChildFile ("ravelin-thorpe-light.png"));
    // Were both files drawn in the same theme, one of the two limits would fail, as no brightness
    // is both below 0.3 and above 0.8.
    EXPECT_LT (darkImage.getPixelAt (5, 5).getBrightness(), 0.3f);
    EXPECT_GT (lightImage.getPixelAt (5, 5).getBrightness(), 0.8f);
    const auto rackDark = load (folder.getChildFile ("vst-rack-dark.png"));
    EXPECT_LT (rackDark.getPixelAt (5, 5).getBrightness(), 0.3f);
}

TEST_F (DesignPreviewsTest, anExistingFolderIsReusedAndOldFilesAreReplacedFromTheStart)
{
    ASSERT_TRUE (temp.createDirectory().wasOk());
    const auto old = temp.getChildFile ("vst-rack-dark.png");
    // JUCE's file output stream opens an existing file at its end and does not truncate it. A
    // writer that relied on that would leave more than 4 MiB here, which the 1 MiB limit below
    // catches.
    juce::MemoryBlock junk (4 * 1024 * 1024, true);
    ASSERT_TRUE (old.replaceWithData (junk.getData(), junk.getSize()));

    ASSERT_EQ (renderDesignPreviews ({ temp.getFullPathName() }), 0);
    EXPECT_LT (old.getSize(), 1024 * 1024);
    EXPECT_TRUE (load (old).isValid());
    for (auto* name : previewFiles)
        EXPECT_TRUE (temp.getChildFile (name).existsAsFile()) << name;
}

TEST_F (DesignPreviewsTest, exitCodesTellAMissingFolderAnUncreatableOneAndAnUnwrittenImage)
{
    EXPECT_EQ (renderDesignPreviews ({}), 2);

    ASSERT_TRUE (temp.replaceWithText ("a file where the folder should be"));
    // With a plain file at temp, neither a folder inside it nor a folder in its place can be made.
    EXPECT_EQ (renderDesignPreviews ({ temp.getChildFile ("inner").getFullPathName() }), 3);
    EXPECT_EQ (renderDesignPreviews ({ temp.getFullPathName() }), 3);
    // The file has to go before temp can become the parent folder of the next step.
    ASSERT_TRUE (temp.deleteFile());

    // A folder standing where one image goes: that image fails, the other six are written.
    ASSERT_TRUE (temp.getChildFile ("vst-rack-light.png").createDirectory().wasOk());
    EXPECT_EQ (renderDesignPreviews ({ temp.getFullPathName() }), 4);
    for (auto* name : previewFiles)
        if (juce::String (name) != "vst-rack-light.png")
        {
            EXPECT_TRUE (load (temp.getChildFile (name)).isValid()) << name;
        }
}

TEST_F (DesignPreviewsTest, theSnapshotWriterRefusesAFileItCannotOpen)
{
    juce::Component c;
    c.setSize (10, 10);
    ASSERT_TRUE (temp.createDirectory().wasOk());
    // temp is a folder here, so no stream can be opened on it for writing.
    EXPECT_FALSE (writeComponentSnapshotPng (c, temp, 1.0f));
    EXPECT_TRUE (writeComponentSnapshotPng (c, temp.getChildFile ("ok.png"), 1.0f));
    EXPECT_EQ (load (temp.getChildFile ("ok.png")).getWidth(), 10);
}
} // namespace rvl
