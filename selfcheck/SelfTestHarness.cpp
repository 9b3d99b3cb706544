#include "selfcheck/SelfTestHarness.h"

#include "platform/FileIdentity.h"
#include "platform/LocalPathText.h"
#include "platform/NoFollowFiles.h"
#include "storage/AtomicFile.h"

#include <algorithm>
#include <stdexcept>

namespace rvl::selftest
{
namespace
{
// JUCE 7 writes every double with up to 20 decimals whatever it is asked: the copy it
// writes holds each double already rounded to 15.
juce::var roundedTo15Decimals (const juce::var& value)
{
    if (value.isDouble())
        return juce::String ((double)value, 15).getDoubleValue();
    if (auto* array = value.getArray())
    {
        juce::Array<juce::var> copy;
        for (const auto& item : *array)
            copy.add (roundedTo15Decimals (item));
        return copy;
    }
    if (auto* object = value.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();
        for (const auto& p : object->getProperties())
            copy->setProperty (p.name, roundedTo15Decimals (p.value));
        return juce::var (copy);
    }
    return value;
}

juce::String withCrlf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

CheckLog::CheckLog (juce::File progress)
    : progressFile (std::move (progress))
{
}

void CheckLog::record (const juce::String& name, bool checkPassed, const juce::String& observed)
{
    auto* check = new juce::DynamicObject();
    check->setProperty ("name", name);
    check->setProperty ("passed", checkPassed);
    if (observed.isNotEmpty())
        check->setProperty ("observed", observed);
    const juce::var entry (check);
    checks.add (entry);
    passed = passed && checkPassed;

    if (progressFile != juce::File())
    {
        // Written at once, so a run that never reaches its results still leaves its checks.
        juce::FileOutputStream out (progressFile);
        if (out.openedOk())
        {
            out.writeText (juce::JSON::toString (entry, true, 15) + "\r\n", false, false, nullptr);
            out.flush();
        }
    }
}

void CheckLog::require (const juce::String& name, bool checkPassed, const juce::String& observed)
{
    record (name, checkPassed, observed);
    if (! checkPassed)
        throw std::runtime_error (name.toStdString());
}

juce::var CheckLog::findCheck (const juce::String& name) const
{
    for (const auto& check : checks)
        if (check["name"].toString() == name)
            return check;
    return {};
}

juce::String argumentAfter (const juce::StringArray& tokens, const juce::String& option)
{
    const int index = tokens.indexOf (option);
    return index >= 0 && index + 1 < tokens.size() ? tokens[index + 1] : juce::String();
}

std::optional<juce::File> findReportFolder (const juce::StringArray& tokens)
{
    const auto value = argumentAfter (tokens, "--report-dir");
    if (value.isEmpty())
        return std::nullopt;
    // A relative folder is taken from where the program was started.
    const auto folder = isAbsoluteLocalPath (value) ? juce::File (value)
                                                    : juce::File::getCurrentWorkingDirectory().getChildFile (value);
    if (! folder.isDirectory())
        return std::nullopt;
    return folder;
}

bool writeResults (const juce::File& folder, const juce::String& fileName, const juce::var& results)
{
    const auto text = withCrlf (juce::JSON::toString (roundedTo15Decimals (results), false, 15)) + "\r\n";
    return writeFileAtomically (folder.getChildFile (fileName), text, true).wasOk();
}

void pumpMessages (double durationMs)
{
    auto* messages = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0.0, durationMs);
    do
        messages->runDispatchLoopUntil (1);
    while (juce::Time::getMillisecondCounterHiRes() < end);
}

bool writeComponentSnapshot (juce::Component& component, const juce::File& file, float scale)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    if (! image.isValid())
        return false;
    file.deleteFile();
    juce::FileOutputStream out (file, 32768);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    const bool written = png.writeImageToStream (image, out);
    out.flush();
    return written && out.getStatus().wasOk();
}

double percentile (std::vector<double> values, unsigned p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = (unsigned)values.size();
    return values[std::min (n - 1, n * p / 100u)];
}

bool IsolatedRoot::create (const juce::File& reportFolder, const juce::String& prefix)
{
    const auto candidate = reportFolder.getChildFile (prefix + juce::Uuid().toDashedString());
    if (platform::createFolderExclusive (candidate) != 0)
        return false;
    const auto identity = platform::fileIdentity (candidate);
    root = candidate;
    device = identity.device;
    inode = identity.inode;
    for (const auto& child : { "Install", "UserData", "Documents" })
        if (platform::createFolderExclusive (root.getChildFile (child)) != 0)
            return false;
    return true;
}

bool IsolatedRoot::exists() const
{
    return root != juce::File() && platform::statNoFollow (root).exists;
}

bool IsolatedRoot::remove()
{
    if (root == juce::File() || ! platform::statNoFollow (root).exists)
        return true;
    // Only the folder made here: something swapped in at the path (a link, another folder)
    // is left alone.
    const auto status = platform::statNoFollow (root);
    const auto identity = platform::fileIdentity (root);
    if (status.isSymlink || ! status.isDirectory || identity.device != device || identity.inode != inode)
        return false;
    return platform::removeTreeNoFollow (root) && ! platform::statNoFollow (root).exists;
}
} // namespace rvl::selftest
