/*
 * Gives the plug-in suites a common policy to start from and the helpers they call while running.
 * Options are read from the token list as text and turned into files on top of that. Chain access
 * goes through viewChain, which copies what the nodes hold under the host's chain mutex, and
 * setEffectParameter builds on that copy. Captures and child runs report failure by their return
 * value, a null image or a ChildRun with its flags unset, so the caller has to look at it.
 */
#include "selfcheck/plugins/PluginSuiteFrame.h"

#include "platform/ChildProcess.h"
#include "platform/NativeWindowCapture.h"
#include "plugins/VstHostNode.h"
#include "storage/ModulePaths.h"

namespace rvl::selftest
{
SuitePolicy makePluginSuitePolicy (const juce::String& suiteSwitch, const juce::String& resultFile)
{
    SuitePolicy p;
    p.suiteSwitch = suiteSwitch;
    p.resultFile = resultFile;
    p.observationKey = "observed";
    p.observedForm = ObservedForm::whenNotEmpty;
    p.pump = { 100, 1, false };
    p.progress = { ProgressPolicy::Form::none, {}, false };
    p.exceptions.form = ExceptionPolicy::Form::none;
    p.failedCheckExitCode = 1;
    // -1 stands for "leave the suite's exit code alone" when the result document cannot be
    // written; suites that want a failure set their own code.
    p.failedWriteExitCode = -1;
    return p;
}

juce::String optionValue (const juce::StringArray& args, const juce::String& name) { return pathArgument (args, name); }

bool optionGiven (const juce::StringArray& args, const juce::String& name) { return optionValue (args, name).isNotEmpty(); }

juce::File optionFile (const juce::StringArray& args, const juce::String& name) { return fileFromPathText (optionValue (args, name)); }

juce::String refuseMissingPlugin (const juce::StringArray& args, const juce::String& suiteSwitch)
{
    const auto plugin = optionFile (args, "--plugin");
    if (plugin == juce::File() || ! plugin.exists())
        return suiteSwitch + " needs \"--plugin\" followed by an existing VST3 module.";
    return {};
}

bool saveComponentPng (juce::Component& component, const juce::File& file) { return writeComponentSnapshot (component, file, 1.0f); }

bool writePng (const juce::Image& image, const juce::File& file) { return writePngImage (image, file); }

juce::Image captureClientArea (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};
    // The peer belongs to the top-level component, which may be a parent of the one passed in, so
    // the size test and the picture are those of the whole window.
    const auto& top = peer->getComponent();
    if (top.getWidth() <= 0 || top.getHeight() <= 0)
        return {};
    return imageFromPixels (platform::captureWindowPixels ((std::uintptr_t)peer->getNativeHandle()));
}

bool showsPicture (const juce::Image& capture)
{
    if (! capture.isValid())
        return false;
    const auto first = capture.getPixelAt (0, 0);
    // A 20 by 20 image is probed at 0, 8 and 16 in both directions, nine pixels in all, so a
    // detail lying between those points goes unnoticed.
    for (int y = 0; y < capture.getHeight(); y += 8)
        for (int x = 0; x < capture.getWidth(); x += 8)
            if (capture.getPixelAt (x, y) != first)
                return true;
    return false;
}

ChildRun runProgramChild (const juce::StringArray& arguments, int limitMs)
{
    ChildRun run;
    juce::StringArray argv { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
    argv.addArray (arguments);
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.exitLeakCheck = false; // on the limit's clock
    const auto start = juce::Time::getMillisecondCounterHiRes();
    run.started = child.launch (argv, options);
    if (! run.started)
        return run;
    // The clock is looked at between sleeps of 5 ms, so elapsedMs can come out somewhat above
    // limitMs.
    while (child.isRunning() && juce::Time::getMillisecondCounterHiRes() - start < limitMs)
        juce::Thread::sleep (5);
    run.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    // Asked once more after the loop: a child that ended during the last sleep still counts as
    // finished and gives its exit code.
    run.finished = ! child.isRunning();
    if (run.finished)
        run.exitCode = (int)child.exitCode();
    else
        child.terminate(); // the whole group, reaped
    return run;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (128) == name)
            return parameter;
    return nullptr;
}
std::vector<EffectView> viewChain (VstHost& host, int chain)
{
    std::vector<EffectView> views;
    // Held until the return, so the whole row is copied from one state of the chain.
    const std::lock_guard<std::mutex> lock (host.getChainMutex());
    for (const auto& node : host.getChainNodes (chain))
        views.push_back ({ node.get(), node->instance, node->description, node->classUid, node->state, node->bypassed });
    return views;
}

bool setEffectParameter (VstHost& host, int chain, int index, const juce::String& name, float value)
{
    // The mutex is free again here; the shared pointer in the view keeps the instance alive while
    // its parameter is set.
    const auto views = viewChain (host, chain);
    if (! juce::isPositiveAndBelow (index, (int)views.size()) || views[(size_t)index].instance == nullptr)
        return false;
    auto* parameter = findParameter (*views[(size_t)index].instance, name);
    if (parameter == nullptr)
        return false;
    parameter->setValueNotifyingHost (value);
    return true;
}
} // namespace rvl::selftest
