/*
 * Checks the conversion of an older project into the newer format with one active mode. A review
 * reads the saved project into a conversion object, and saving a copy then uses that object with
 * the chosen mode. Saving needs a successful review, an unused target, an unchanged source and
 * plug-ins that are still present. The tests follow that order and show that the source is never
 * written and that a refusal creates no file.
 */
#include "storage/LegacyProjectConversion.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/tests/ProjectFixtures.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace rvl;
using namespace rvl::test;

juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString();
}

/** A saved v2 legacy project whose Vocal chain names a plug-in bundle that exists. */
struct ConversionFixture
{
    // First member on purpose, because the paths below are taken from it while the fixture is
    // being built.
    TempFolder temp;
    juce::File bundle = temp.child ("vst3/Fixture Gain.vst3");
    juce::File project = temp.child ("show.rvlp");
    ProjectDocument document = makeValidProject();

    ConversionFixture()
    {
        // The bundle only has to exist as a folder for the plug-in to count as present. No plug-in
        // code is loaded from it.
        bundle.createDirectory();
        FixtureEffect effect;
        effect.description = makeFixtureDescription ("Fixture Gain", bundle.getFullPathName());
        // Differs from a plain effect, so the tests can see that the flag survives the review and
        // the conversion.
        effect.streamOnly = true;
        document.vocalChainXml = makeChainText ({ effect });
        document.voiceFx = makeCustomStudioFx();
        document.name = "Friday";
        // Comes after the edits above, since the conversion reads the file on disk and not the
        // document in memory. Tests that change the document have to save again.
        save();
    }

    void save() { EXPECT_TRUE (saveLegacyProject (project, document, true).wasOk()); }

    // Edits the saved XML directly. This reaches states that saving a document would not produce,
    // such as unknown attributes or gaps in the track numbers.
    void rewriteRoot (std::function<void (juce::XmlElement&)> edit)
    {
        auto root = juce::parseXML (project);
        edit (*root);
        project.replaceWithText (root->toString());
    }
};

TEST (LegacyProjectConversion, aReviewedProjectConvertsToANewFileInEitherMode)
{
    ConversionFixture f;
    // Kept from before the review, so that the comparison at the end covers both the review and
    // the two saves.
    const auto sourceBytes = bytesOf (f.project);

    LegacyProjectConversion conversion;
    {
        const auto reviewed = prepareLegacyProjectConversion (f.project, conversion);
        ASSERT_TRUE (reviewed.wasOk()) << reviewed.getErrorMessage();
    }
    EXPECT_EQ (conversion.sourceVersion, 2);
    EXPECT_EQ (conversion.vocalChain.rows.size(), 1u);
    EXPECT_TRUE (conversion.vocalChain.rows[0].streamOnly);
    // The list holds problems only, so an empty one means that each plug-in was found.
    EXPECT_TRUE (conversion.describePluginAvailability().isEmpty());
    EXPECT_EQ (legacyConversionNotice(), "The converted project may sound different. Legacy Combined can use Built-in effects, Vocal VST3 "
                                         "and Built-in returns together. The new project uses only your selected mode.");

    for (const bool useVst3 : { true, false })
    {
        // One review serves both modes, as saving does not use up the conversion. The second name
        // ends in upper case to show that the extension is compared without regard to case.
        const auto target = f.temp.child (useVst3 ? "converted-vst3.rvlp" : "converted-builtin.RVLP");
        ASSERT_TRUE (conversion.saveConvertedCopy (target, useVst3).wasOk());

        EXPECT_EQ (juce::parseXML (target)->getStringAttribute ("version"), "3");
        ExclusiveProjectDocument read;
        ASSERT_TRUE (loadExclusiveProjectFile (target, read).wasOk());
        EXPECT_EQ (read.preset.name, "Friday");
        // The copy starts a history of its own at revision 0.
        EXPECT_EQ (read.preset.revision, 0u);
        EXPECT_EQ (read.preset.origin, 1);
        // The mode that was not chosen is kept as the inactive payload, so nothing from the older
        // project is lost. Which payload holds which kind depends on useVst3.
        ASSERT_TRUE (read.inactivePayload.has_value());
        EXPECT_EQ (read.preset.payload.isBuiltIn(), ! useVst3);
        EXPECT_EQ (read.inactivePayload->isBuiltIn(), useVst3);
        // The built-in effects sit in the inactive payload when VST3 was chosen, and in the active
        // one otherwise. The VST3 rows below use the opposite choice.
        const auto& builtIn = (useVst3 ? *read.inactivePayload : read.preset.payload).builtIn();
        EXPECT_EQ (builtIn.fx, makeCustomStudioFx());
        const auto& vst3 = (useVst3 ? read.preset.payload : *read.inactivePayload).vst3();
        ASSERT_EQ (vst3.rows.size(), 1u);
        EXPECT_TRUE (vst3.rows[0].streamOnly);
        EXPECT_EQ (read.media, f.document.media);
    }

    EXPECT_EQ (bytesOf (f.project), sourceBytes) << "the legacy project is never changed";
}

TEST (LegacyProjectConversion, reviewRefusesWhatTheNewFormatWouldLose)
{
    using RootEdit = std::function<void (juce::XmlElement&)>;
    struct Case
    {
        const char* name;
        std::function<void (ConversionFixture&)> arrange;
        juce::String expected;
    };
    // Wraps an edit of the root element so that it fits the table's arrange type. The edit is
    // copied into the inner lambda because it runs only later, in the loop.
    const auto edit = [] (RootEdit e)
    {
        return [e] (ConversionFixture& f)
        {
            f.rewriteRoot (e);
        };
    };
    const auto unsupported = [] (const char* subject)
    {
        return "Unsupported Legacy fields in " + juce::String (subject) + ". Conversion would drop them.";
    };

    const std::vector<Case> cases = {
        { "version 5 with app music", [] (ConversionFixture& f)
          {
              // One app entry is enough to make the saved project carry AppMusic data, which the
              // conversion refuses to drop.
              f.document.musicApps[0] = { "/usr/bin/a", "A", 1.0f, 1.0f, 1.0f, false };
              f.save();
          },
          unsupported ("AppMusic") },
        { "exclusive project", edit ([] (auto& r)
                                     {
                                         // Only the number is changed, so the refusal depends on
                                         // the version attribute and not on the content.
                                         r.setAttribute ("version", 3);
                                     }),
          "Conversion requires a saved Legacy v1, v2 or v4 project." },
        { "other root", edit ([] (auto& r)
                              {
                                  r.setTagName ("Other");
                              }),
          "Conversion requires a saved Legacy v1, v2 or v4 project." },
        { "extra Device attribute", edit ([] (auto& r)
                                          {
                                              r.getChildByName ("Device")->setAttribute ("timer", 1);
                                          }),
          unsupported ("Device") },
        { "extra header attribute", edit ([] (auto& r)
                                          {
                                              r.setAttribute ("author", "x");
                                          }),
          unsupported ("project header") },
        { "tracks numbered 0 and 2", [] (ConversionFixture& f)
          {
              // Two tracks are saved in proper order, then the second is renumbered from 1 to 2.
              // The gap alone is refused, although both tracks can still be read.
              f.document.media.playlist.resize (2);
              f.save();
              f.rewriteRoot ([] (auto& r)
                             {
                                 r.getChildByName ("Media")->getChildElement (1)->setAttribute ("index", 2);
                             });
          },
          unsupported ("Media track order") },
        { "a State with an attribute", edit ([] (auto& r)
                                             {
                                                 // Walks from the section to its chain, then to the
                                                 // first effect and its State. An extra attribute is
                                                 // found even at this depth.
                                                 r.getChildByName ("VocalVst")->getChildElement (0)->getChildElement (0)->getChildByName ("State")->setAttribute ("encoding", "x");
                                             }),
          unsupported ("VocalVst state") },
        { "Voice with an unknown attribute", edit ([] (auto& r)
                                                   {
                                                       r.getChildByName ("Voice")->setAttribute ("colour", "1");
                                                   }),
          unsupported ("Voice") },
        { "broken Stream chain", edit ([] (auto& r)
                                       {
                                           // The message starts with the name of the section,
                                           // which tells this chain apart from the one in
                                           // VocalVst.
                                           r.getChildByName ("StreamVst")->getChildElement (0)->setAttribute ("version", 2);
                                       }),
          "StreamVst: Invalid legacy chain" },
    };

    for (const auto& c : cases)
    {
        ConversionFixture f;
        c.arrange (f);
        LegacyProjectConversion conversion;
        EXPECT_EQ (prepareLegacyProjectConversion (f.project, conversion).getErrorMessage(), c.expected) << c.name;
        // The version stays at 0 after a refusal, so a failed review leaves no half-filled
        // conversion that could be saved.
        EXPECT_EQ (conversion.sourceVersion, 0) << c.name;
    }
}

TEST (LegacyProjectConversion, commitNeverReplacesAndRechecksTheSource)
{
    ConversionFixture f;
    LegacyProjectConversion empty;
    // An object that never went through a review refuses to save, even to an unused path.
    EXPECT_EQ (empty.saveConvertedCopy (f.temp.child ("x.rvlp"), true).getErrorMessage(), "Review a saved Legacy project first.");

    LegacyProjectConversion conversion;
    {
        const auto reviewed = prepareLegacyProjectConversion (f.project, conversion);
        ASSERT_TRUE (reviewed.wasOk()) << reviewed.getErrorMessage();
    }

    const juce::String unused ("Choose an unused .rvlp destination. Conversion never replaces an existing file.");
    const auto existing = f.temp.writeText ("existing.rvlp", "keep");
    const auto link = f.temp.child ("link.rvlp");
    // The link points at an existing project. It counts as a used destination and is not followed.
    ASSERT_TRUE (f.project.createSymbolicLink (link, false));
    for (const auto& target : { f.project, existing, link, f.temp.child ("a:b.rvlp"), f.temp.child ("converted.xml"), f.temp.child ("folder.rvlp") })
    {
        // The folder is created before the count is taken, so it does not show up as a change. An
        // equal count after the call then proves that no temporary file stayed behind.
        if (target.getFileName() == "folder.rvlp")
            target.createDirectory();
        const auto count = f.temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories);
        EXPECT_EQ (conversion.saveConvertedCopy (target, false).getErrorMessage(), unused) << target.getFileName();
        EXPECT_EQ (f.temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), count);
    }
    EXPECT_EQ (bytesOf (existing), "keep");

    auto bytes = bytesOf (f.project);
    // One letter changes and the length stays the same, so a comparison of sizes would miss it.
    // The content itself has to be checked again.
    f.project.replaceWithText (bytes.replaceFirstOccurrenceOf ("Friday", "Fridaz"));
    EXPECT_EQ (conversion.saveConvertedCopy (f.temp.child ("new.rvlp"), true).getErrorMessage(),
               "The source changed or is unreadable. Open the conversion review again.");
    // Writing the old bytes back makes the same review valid again. What counts is the content,
    // not that the file was rewritten in between.
    f.project.replaceWithText (bytes);
    EXPECT_TRUE (conversion.saveConvertedCopy (f.temp.child ("new.rvlp"), true).wasOk());
}

TEST (LegacyProjectConversion, aMissingPlugInBlocksBothModes)
{
    ConversionFixture f;
    LegacyProjectConversion conversion;
    {
        const auto reviewed = prepareLegacyProjectConversion (f.project, conversion);
        ASSERT_TRUE (reviewed.wasOk()) << reviewed.getErrorMessage();
    }
    // The bundle disappears after the review, so availability has to be looked up at each call and
    // not remembered from the review.
    f.bundle.deleteRecursively();

    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const auto expected = "Vocal VST3" + dash + "missing: Fixture Gain" + dash + f.bundle.getFullPathName();
    EXPECT_EQ (conversion.describePluginAvailability(), juce::StringArray (expected));
    EXPECT_EQ (conversion.saveConvertedCopy (f.temp.child ("a.rvlp"), true).getErrorMessage(), expected);
    // Built-in mode is blocked as well. The copy would still carry the VST3 chain as its inactive
    // payload.
    EXPECT_EQ (conversion.saveConvertedCopy (f.temp.child ("b.rvlp"), false).getErrorMessage(), expected);
    EXPECT_FALSE (f.temp.child ("a.rvlp").exists() || f.temp.child ("b.rvlp").exists());
}

TEST (LegacyProjectConversion, aBlankNameBecomesConvertedVoice)
{
    ConversionFixture f;
    // Three spaces are not an empty string, so the name must be trimmed before it is judged blank.
    f.document.name = "   ";
    f.save();
    LegacyProjectConversion conversion;
    {
        const auto reviewed = prepareLegacyProjectConversion (f.project, conversion);
        ASSERT_TRUE (reviewed.wasOk()) << reviewed.getErrorMessage();
    }
    const auto target = f.temp.child ("blank.rvlp");
    ASSERT_TRUE (conversion.saveConvertedCopy (target, false).wasOk());
    ExclusiveProjectDocument read;
    ASSERT_TRUE (loadExclusiveProjectFile (target, read).wasOk());
    // Only the preset gets the replacement name. The project keeps its three spaces, as the next
    // check shows.
    EXPECT_EQ (read.preset.name, "Converted Voice");
    EXPECT_EQ (read.name, "   ");
}
} // namespace
