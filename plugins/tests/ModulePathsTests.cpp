/*
 * Checks how module paths and plug-in descriptions become the keys entries are stored under, and
 * which of them are accepted at all. Most tests feed made-up paths through a table of inputs and
 * expected answers. The bundle folder test builds real files in a scratch folder, since its answer
 * depends on what lies on disk.
 */
#include "plugins/tests/LibraryTestSupport.h"
#include "storage/ModulePaths.h"

#include <gtest/gtest.h>

TEST (ModulePaths, aModuleInsideItsBundleKeysByTheBundleAndKeepsItsCase)
{
    struct Case
    {
        const char* file;
        const char* root;
    };
    // The folder names inside a bundle match in any case, yet the root comes back as spelled. A
    // binary under x86_64-win is not traced up to its bundle: it stays its own root, as a loose
    // file does.
    constexpr Case cases[] = {
        { "/p/Echo.vst3/Contents/x86_64-linux/Echo.so", "/p/Echo.vst3" },
        { "/p/Echo.vst3/contents/X86_64-LINUX/Echo.so", "/p/Echo.vst3" },
        { "/p/Echo.vst3/Contents/x86_64-win/Echo.vst3", "/p/Echo.vst3/Contents/x86_64-win/Echo.vst3" },
        { "/p/Loose.vst3", "/p/Loose.vst3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rvl::getModuleBundleRoot (juce::File (c.file)).getFullPathName(), c.root) << c.file;

    // Two spellings that differ in case are two files on Linux.
    EXPECT_NE (rvl::getModuleKey ("/p/Echo.vst3"), rvl::getModuleKey ("/p/echo.vst3"));
    // The binary and its bundle share one key, so naming either finds the same module.
    EXPECT_EQ (rvl::getModuleKey ("/p/Echo.vst3/Contents/x86_64-linux/Echo.so"), "/p/Echo.vst3");
}

TEST (ModulePaths, aFolderIsABundleOnlyWhenItHoldsItsLinuxModule)
{
    rvl::test::ScratchFolder scratch;
    // Creating the file also creates its missing parent folders, so
    // "Contents/x86_64-linux/Odd.so/x" leaves a folder where Odd.so would be the module.
    const auto make = [&scratch] (const juce::String& folder, const juce::String& file)
    {
        const auto f = scratch.child (folder);
        f.createDirectory();
        if (file.isNotEmpty())
            f.getChildFile (file).create();
        return f;
    };
    struct Case
    {
        const char* name;
        juce::File folder;
        bool bundle;
    };
    // The module must bear the folder's name less its last extension: Echo.v2.vst3 needs
    // Echo.v2.so. The .vst3 folder only holds a bundle further down and has no Contents of its
    // own.
    const Case cases[] = {
        { "the Linux shape", make ("Echo.vst3", "Contents/x86_64-linux/Echo.so"), true },
        { "an upper-case extension", make ("Loud.VST3", "Contents/x86_64-linux/Loud.so"), true },
        { "a dotted name", make ("Echo.v2.vst3", "Contents/x86_64-linux/Echo.v2.so"), true },
        { "the user's plug-in folder", make (".vst3", "Echo.vst3/Contents/x86_64-linux/Echo.so"), false },
        { "no module inside", make ("Empty.vst3", "Contents/Resources/moduleinfo.json"), false },
        { "a module of another name", make ("Wrong.vst3", "Contents/x86_64-linux/Other.so"), false },
        { "another platform's bundle", make ("Win.vst3", "Contents/x86_64-win/Win.vst3"), false },
        { "a module folder where the file should be", make ("Odd.vst3", "Contents/x86_64-linux/Odd.so/x"), false },
        { "a folder without the extension", make ("Echo", "Contents/x86_64-linux/Echo.so"), false },
        { "a file", scratch.child ("File.vst3"), false },
    };
    // The table holds only this path, so the file must exist before the loop; otherwise the row
    // would test a missing path.
    scratch.child ("File.vst3").replaceWithText ("x");
    for (const auto& c : cases)
        EXPECT_EQ (rvl::isVst3BundleFolder (c.folder), c.bundle) << c.name;
}

TEST (ModulePaths, identityKeysFollowFormatThenClassUidThenModule)
{
    auto d = rvl::test::makeDescription ("Echo", "/p/Echo.vst3", (int)0xBEEF01);
    // With a class UID the path drops out of the key, and the UID is put in upper case.
    EXPECT_EQ (rvl::makeEntryKey (d, "abcdefabcdefabcdefabcdefabcdef12"), "vst3|ABCDEFABCDEFABCDEFABCDEFABCDEF12");
    EXPECT_EQ (rvl::makeEntryKey (d, {}), "/p/Echo.vst3|beef01");
    d.uniqueId = -1;
    // The id is written as unsigned 32-bit hex, so -1 gives ffffffff.
    EXPECT_EQ (rvl::makeEntryKey (d, {}), "/p/Echo.vst3|ffffffff");
    d.pluginFormatName = "VST2";
    d.manufacturerName = "ACME";
    d.fileOrIdentifier = "/p/Echo.SO";
    // For VST2 the class UID passed in is ignored; the maker and the bare file name go in lower
    // case, without the folder.
    EXPECT_EQ (rvl::makeEntryKey (d, "ABCDEFABCDEFABCDEFABCDEFABCDEF12"), "vst2|ffffffff|acme|echo.so");
}

TEST (ModulePaths, theLocalPathRuleRefusesRemoteRelativeMultiLineAndOverlongPaths)
{
    struct Case
    {
        juce::String path;
        bool ok;
    };
    // The last two rows mark the limit: 2047 characters with the slash pass, 2048 do not.
    const Case cases[] = {
        { "/usr/lib/vst3/A.vst3", true },
        { "relative/A.vst3", false },
        { "//server/share/A.vst3", false },
        { "\\\\server\\share", false },
        { "/a\nb.vst3", false },
        { "/a\rb.vst3", false },
        { "/" + juce::String::repeatedString ("a", 2046), true },
        { "/" + juce::String::repeatedString ("a", 2047), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rvl::isLocalAbsolutePath (c.path), c.ok) << c.path.substring (0, 40);
}

TEST (ModulePaths, aValidVst3DescriptionNeedsAVst3ModuleAndSaneTexts)
{
    const auto good = rvl::test::makeDescription ("Echo", "/p/Echo.VST3", 1);
    EXPECT_TRUE (rvl::isValidVst3Description (good));

    // Each copy spoils one field of the accepted description, so a refusal can only come from that
    // field.
    auto vst2 = good;
    vst2.pluginFormatName = "VST";
    auto notModule = good;
    notModule.fileOrIdentifier = "/p/Echo.so";
    auto noName = good;
    noName.name = {};
    auto longMaker = good;
    longMaker.manufacturerName = juce::String::repeatedString ("m", 256);
    auto relative = good;
    relative.fileOrIdentifier = "p/Echo.vst3";
    for (const auto& d : { vst2, notModule, noName, longMaker, relative })
        EXPECT_FALSE (rvl::isValidVst3Description (d)) << d.fileOrIdentifier;
}
