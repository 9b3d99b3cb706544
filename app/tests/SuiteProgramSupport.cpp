#include "app/tests/SuiteProgramSupport.h"

#include <gtest/gtest.h>

namespace rvl::test
{
BuildReportFolder::BuildReportFolder (const juce::String& name)
    : folder (ProgramSandbox::program().getSiblingFile ("selftest-reports").getChildFile (name + "-" + juce::Uuid().toString()))
{
    EXPECT_TRUE (folder.createDirectory()) << folder.getFullPathName();
}

BuildReportFolder::~BuildReportFolder()
{
    if (kept || ::testing::Test::HasFailure())
        std::printf ("report folder kept: %s\n", folder.getFullPathName().toRawUTF8());
    else
        folder.deleteRecursively (false);
}

juce::StringArray describeTree (const juce::File& folder)
{
    juce::StringArray lines;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        lines.add (f.getRelativePathFrom (folder) + " " + juce::String (f.getSize()) + " "
                   + juce::String (f.getLastModificationTime().toMilliseconds()));
    lines.sort (false);
    return lines;
}

SentinelHome::SentinelHome (const ProgramSandbox& box)
{
    box.child ("config/user-dirs.dirs")
        .replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    box.child ("home/Documents").createDirectory();
    box.child ("home/Music").createDirectory();
    for (const auto* name : { "home", "data", "config" })
    {
        folders.add (box.child (name));
        before.add (describeTree (box.child (name)));
    }
}

juce::String SentinelHome::changes() const
{
    juce::String text;
    for (int i = 0; i < folders.size(); ++i)
    {
        const auto now = describeTree (folders[i]);
        if (now != before[i])
            text << folders[i].getFileName() << ": was [" << before[i].joinIntoString (", ") << "], is [" << now.joinIntoString (", ")
                 << "]\n";
    }
    return text;
}

juce::var readSuiteResults (const juce::File& file, const juce::StringArray& keys)
{
    if (! file.existsAsFile())
        return {};
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize());
    EXPECT_GT (bytes.getSize(), 3u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{') << "a byte-order mark or no object";
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
    const auto parsed = juce::JSON::parse (text);
    EXPECT_TRUE (parsed.isObject()) << text;
    juce::StringArray found;
    if (auto* o = parsed.getDynamicObject())
        for (const auto& p : o->getProperties())
            found.add (p.name.toString());
    EXPECT_EQ (found, keys) << text;
    return parsed;
}

juce::String failedChecks (const juce::var& results)
{
    juce::String text;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (! (bool)c["passed"])
                text << c["name"].toString() << " (" << c["observed"].toString() << "); ";
    return text;
}

juce::var checkNamed (const juce::var& results, const juce::String& name)
{
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (c["name"].toString() == name)
                return c;
    return {};
}

bool everyCheckPassed (const juce::var& results)
{
    auto* checks = results["checks"].getArray();
    if (! results["passed"].isBool() || ! (bool)results["passed"] || checks == nullptr || checks->isEmpty())
        return false;
    for (const auto& c : *checks)
        if (! c["passed"].isBool() || ! (bool)c["passed"])
            return false;
    return true;
}

void expectUnusableReportFoldersRefused (ProgramSandbox& box, const juce::String& suiteSwitch, const juce::StringArray& further)
{
    const auto work = box.child ("refused-folders");
    ASSERT_TRUE (work.createDirectory());
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory());
    ASSERT_TRUE (users.getChildFile ("settings.xml").replaceWithText ("the user's own settings\n"));
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText (suiteSwitch == "--mixer-window-selftest" ? "--realtime-selftest\n" : "--mixer-window-selftest\n"));
    const auto with = [&] (juce::StringArray head, const juce::StringArray& tail = {})
    {
        head.insert (0, suiteSwitch);
        head.addArray (tail);
        return head;
    };
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    juce::StringArray lastToken (further);
    lastToken.insert (0, suiteSwitch);
    lastToken.add ("--report-dir");
    const Case cases[] = {
        { "a folder holding a user's file", with ({ "--report-dir", users.getFullPathName() }, further) },
        { "another suite's folder", with ({ "--report-dir", other.getFullPathName() }, further) },
        { "no report folder", with ({}, further) },
        { "the switch as last token", lastToken },
        { "the next switch as value", with ({ "--report-dir", "--plugin" }, further) },
        { "a file", with ({ "--report-dir", file.getFullPathName() }, further) },
        { "a missing folder", with ({ "--report-dir", work.getChildFile ("missing").getFullPathName() }, further) },
    };
    const auto before = describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (describeTree (work), before) << c.name << ": something was written";
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains (users.getFullPathName())) << "the refusal names the folder";
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}
} // namespace rvl::test
