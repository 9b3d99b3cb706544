/*
 * Loads the built bundles, sets parameters by name, pushes constants or an impulse through
 * processBlock and compares the samples that come out. Module hands out instances already prepared
 * for 48000 Hz and 256 frames, and render feeds them blocks of at most that size. An instance
 * keeps its audio state from one render to the next, so the order of renders, parameter changes
 * and prepareToPlay calls matters within a test.
 */
#include "platform/CurrentProcess.h"
#include "plugins/ScannerClassIds.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

/*  The test effect and the "Clear" stand-in as the framework's own VST3 format sees the
    built bundles, with no host of ours in between: what the plug-in suites require of
    their module (one class, its names and layouts, each parameter's effect, the reported
    against the real delay, its state, the editor modes the environment chooses). */

namespace
{
const juce::String testEffect = "Ravelinthorpe Test Effect";

// gui is declared first so that the framework is initialised before format is built and shut down
// after it is gone. Instances must go before both, which holds because the tests declare their
// Module ahead of them.
struct Module
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;

    // Returns null after recording a failure, so callers assert on the result before using it.
    std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name, int channels = 2)
    {
        auto description = rvl::test::describeFixture (name);
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance == nullptr)
            return nullptr;
        // The layout is changed before prepareToPlay, so that the instance is prepared for the
        // channels it will really process.
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (instance->setBusesLayout (mono)) << "mono refused";
        }
        instance->prepareToPlay (48000.0, 256);
        return instance;
    }
};

// Returns the first parameter whose displayed name matches exactly. A miss records a failure and
// returns a static dummy, so the caller still holds a valid reference and the test runs on without
// touching the plug-in.
juce::AudioProcessorParameter& parameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* candidate : p.getParameters())
        if (candidate->getName (128) == name)
            return *candidate;
    ADD_FAILURE() << "no parameter " << name;
    static juce::AudioParameterFloat none ({ "none", 1 }, "none", 0.0f, 1.0f, 0.0f);
    return none;
}

/** Renders blocks of a constant through the instance; the output of every frame. */
std::vector<float> render (juce::AudioPluginInstance& p, std::vector<float> input)
{
    // All channels get the same input, so their outputs must agree; the last frame of each block
    // is compared as a sample of that, and channel 0 is what the caller gets.
    const int channels = p.getTotalNumOutputChannels();
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < input.size(); pos += 256)
    {
        // The last block may be shorter: 600 frames would go through as 256, 256 and 88.
        const int n = (int)std::min<size_t> (256, input.size() - pos);
        juce::AudioBuffer<float> buffer (channels, n);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input.data() + pos, n);
        p.processBlock (buffer, midi);
        // The output can overwrite the input in place because this block's frames were already
        // copied into buffer.
        for (int i = 0; i < n; ++i)
            input[pos + (size_t)i] = buffer.getSample (0, i);
        for (int c = 1; c < channels; ++c)
            EXPECT_EQ (buffer.getSample (c, n - 1), buffer.getSample (0, n - 1)) << "channels differ";
    }
    return input;
}

// Chooses the editor mode through the environment for one scope, with null meaning that the
// variable is absent. The end of the scope removes the variable whatever it held before, so scopes
// must follow one another and not nest.
class EditorMode
{
public:
    explicit EditorMode (const char* value)
    {
        if (value != nullptr)
            rvl::platform::setEnvironmentVariable ("RVL_LOCAL_VST_EDITOR_FIXTURE", value);
        else
            ::unsetenv ("RVL_LOCAL_VST_EDITOR_FIXTURE");
    }
    ~EditorMode() { ::unsetenv ("RVL_LOCAL_VST_EDITOR_FIXTURE"); }
};
} // namespace

TEST (TestEffectModule, listsOneVelquistEffectClassWithItsParametersInOrderAndRunsInStereoAndMono)
{
    Module m;
    juce::OwnedArray<juce::PluginDescription> found;
    m.format.findAllTypesForFile (found, rvl::test::fixtureBundle (testEffect).getFullPathName());
    // Fatal, because the first entry is dereferenced next.
    ASSERT_EQ (found.size(), 1) << "exactly one class";
    const auto& d = *found[0];
    EXPECT_TRUE (d.name.containsIgnoreCase ("ravelinTHORPE") && d.name.contains ("Effect")) << d.name;
    EXPECT_EQ (d.manufacturerName, "Velquist");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_FALSE (d.isInstrument);

    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        auto p = m.create (testEffect, channels);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getTotalNumInputChannels(), channels);
        EXPECT_EQ (p->getTotalNumOutputChannels(), channels);
        juce::StringArray names;
        for (auto* parameter : p->getParameters())
            names.add (parameter->getName (128));
        names.removeString ("Bypass"); // the framework's VST3 wrapper adds its own
        EXPECT_EQ (names.joinIntoString (", "), "Gain, Operation, Offset, Report 8 samples, Delay PCM 8 samples");
        // Only the last of 1024 frames is checked, so a short ramp after the start would not fail
        // the test.
        const auto out = render (*p, std::vector<float> (1024, 0.25f));
        EXPECT_EQ (out.back(), 0.25f) << "the defaults pass the audio unchanged";
    }
}

TEST (TestEffectModule, eachParameterChangesAKnownSignalAsThePartsExpect)
{
    Module m;
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
        float input, expected;
    };
    // The numbers follow from a factor of twice the Gain value and an added Offset - 0.5. Gain
    // 0.31 gives 0.05 * 0.62 = 0.031. With Gain 1 and Offset 0.6, 0.1 * 2 + 0.1 = 0.3, whereas
    // adding before the gain would give 0.4.
    const Case cases[] = {
        { "Gain 0.125 quarters", { { "Gain", 0.125f } }, 0.4f, 0.1f },
        { "Gain 0.25 halves", { { "Gain", 0.25f } }, 0.4f, 0.2f },
        { "Gain 1 doubles", { { "Gain", 1.0f } }, 0.1f, 0.2f },
        { "Gain 0.31 gives 0.62, no dry signal", { { "Gain", 0.31f } }, 0.05f, 0.031f },
        { "Operation 0.5 adds the default Offset's 0.1", { { "Operation", 0.5f } }, 0.0f, 0.1f },
        { "Operation 0.5 with Offset 0.6 adds 0.1 after the gain", { { "Operation", 0.5f }, { "Offset", 0.6f }, { "Gain", 1.0f } }, 0.1f, 0.3f },
        { "Offset 0.8 adds 0.3", { { "Operation", 0.5f }, { "Offset", 0.8f } }, 0.1f, 0.4f },
        { "Operation 1 settles a constant 0.03 at 0.3", { { "Operation", 1.0f } }, 0.03f, 0.3f },
        { "Operation 0 ignores the offset", { { "Offset", 0.9f } }, 0.3f, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new instance per case, so no parameter or tail carries over from the one before.
        auto p = m.create (testEffect);
        ASSERT_NE (p, nullptr);
        for (const auto& [name, value] : c.values)
            parameter (*p, name).setValueNotifyingHost (value);
        const auto out = render (*p, std::vector<float> (4096, c.input));
        EXPECT_NEAR (out.back(), c.expected, 1.0e-6f);
    }

    // Once settled, one input of 0.0 is answered with 0.27; the tail then only decays,
    // still there four blocks on and gone 28 blocks after the input stopped.
    auto p = m.create (testEffect, 1);
    ASSERT_NE (p, nullptr);
    parameter (*p, "Operation").setValueNotifyingHost (1.0f);
    // The result is dropped on purpose: this render only brings the instance to its steady 0.3. A
    // feedback of 0.9 fits the figures, as 0.03 + 0.9 * 0.3 = 0.3, and the first silent frame then
    // gives 0.9 * 0.3 = 0.27.
    render (*p, std::vector<float> (4096, 0.03f));
    const auto tail = render (*p, std::vector<float> (29 * 256, 0.0f));
    EXPECT_NEAR (tail[0], 0.27f, 1.0e-6f);
    for (size_t i = 1; i < tail.size(); ++i)
        ASSERT_LE (tail[i], tail[i - 1]) << i;
    // Index 1023 is the last frame of the fourth block, and the tail there must still exceed
    // 0.00002. A decay of 0.9 per frame would be far below that by then, so the tail has to fall
    // more slowly.
    EXPECT_GT (tail[4 * 256 - 1] * 0.5f, 0.00001f) << "a Return at 0.5 still hears the tail";
    EXPECT_LT (tail[28 * 256 - 1], 1.0e-6f);
    // Operation is still 1 on the same instance, so only the repeated prepareToPlay can account
    // for the exact zero.
    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (render (*p, std::vector<float> (256, 0.0f)).front(), 0.0f) << "preparing clears the state";
}

TEST (TestEffectModule, reportsItsLatencyWithoutDelayingAndDelaysWithoutReporting)
{
    Module m;
    struct Case
    {
        bool report, delay;
    };
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (juce::String ("report ") + (c.report ? "on" : "off") + ", delay " + (c.delay ? "on" : "off"));
        auto p = m.create (testEffect);
        ASSERT_NE (p, nullptr);
        parameter (*p, "Report 8 samples").setValueNotifyingHost (c.report ? 1.0f : 0.0f);
        parameter (*p, "Delay PCM 8 samples").setValueNotifyingHost (c.delay ? 1.0f : 0.0f);
        // The report reaches the host as a component restart through the message loop.
        for (int i = 0; i < 200 && p->getLatencySamples() != (c.report ? 8 : 0); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // The loop above gives up after 200 rounds of 10 ms, about two seconds, so this check is
        // what fails when the report never arrives. With the report off it ends at once if the
        // latency is already 0.
        EXPECT_EQ (p->getLatencySamples(), c.report ? 8 : 0);
        std::vector<float> impulse (512, 0.0f);
        // Frame 300 lies in the second block. With the delay on, the impulse comes out at 308,
        // still inside the 512 frames; the report alone must leave it at 300.
        impulse[300] = 1.0f;
        const auto out = render (*p, impulse);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i == (size_t)(300 + (c.delay ? 8 : 0)) ? 1.0f : 0.0f) << i;
    }
}

TEST (TestEffectModule, itsStateRestoresParametersAndAudioInAFreshInstance)
{
    Module m;
    auto first = m.create (testEffect);
    ASSERT_NE (first, nullptr);
    for (const auto& [name, value] : { std::pair { "Gain", 0.31f }, { "Operation", 0.5f }, { "Offset", 0.8f }, { "Delay PCM 8 samples", 1.0f } })
        parameter (*first, name).setValueNotifyingHost (value);
    juce::MemoryBlock state;
    // Taken before the first instance has rendered anything, so no audio history is involved.
    first->getStateInformation (state);

    auto second = m.create (testEffect);
    ASSERT_NE (second, nullptr);
    juce::MemoryBlock fresh;
    second->getStateInformation (fresh);
    // Shows that a fresh instance differs, so the equality below can only come from restoring the
    // state.
    EXPECT_NE (fresh, state);
    second->setStateInformation (state.getData(), (int)state.getSize());
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state) << "the same bytes back";
    EXPECT_NEAR (parameter (*second, "Gain").getValue(), 0.31f, 1.0e-6f);
    const std::vector<float> signal (2048, 0.1f);
    // Neither instance has rendered before, so both delays start alike and the outputs must match
    // sample for sample.
    EXPECT_EQ (render (*second, signal), render (*first, signal));
}

TEST (TestEffectModule, theEditorFollowsTheEnvironmentAtEachCall)
{
    Module m;
    auto p = m.create (testEffect);
    ASSERT_NE (p, nullptr);
    {
        const EditorMode none ("none");
        EXPECT_FALSE (p->hasEditor()) << "no native view: the host shows its generic editor";
        // The unique_ptr takes ownership, so an editor returned against expectation is still
        // deleted.
        EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (p->createEditorIfNeeded()), nullptr);
    }
    {
        const EditorMode unset (nullptr);
        EXPECT_TRUE (p->hasEditor()) << "read again at the next call";
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The editor is declared after the mode, so it is destroyed first, while the variable
        // still has this scope's setting. It must be gone before the next scope, since
        // createEditorIfNeeded hands back an editor that is still open instead of building one.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 250.0);
    }
    {
        const EditorMode slow ("slow");
        EXPECT_TRUE (p->hasEditor());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        // The same 250 ms is the upper limit for the normal editor above, so the two modes cannot
        // overlap.
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 250.0) << "a noticeable time to open";
    }
}

TEST (ClearStandIn, isStereoVersion111WithTheClassIdItStandsForAndAnAutomatableParameter)
{
    Module m;
    const auto d = rvl::test::describeFixture ("Clear");
    EXPECT_EQ (d.name, "Clear");
    EXPECT_EQ (d.version, "1.1.1");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    // The framework's unique ID of a VST3 class is the hash of its class ID.
    EXPECT_EQ (rvl::classHashOf ("ABCDEF019182FAEB5370746E636C6572"), d.uniqueId);

    auto p = m.create ("Clear");
    ASSERT_NE (p, nullptr);
    bool usable = false;
    for (auto* parameter : p->getParameters())
    {
        const auto name = parameter->getName (128).toLowerCase();
        // One automatable parameter is enough, as long as its name has nothing to do with
        // licensing or activation. Lowering the case first lets the fragments match "License" and
        // "Licence" alike.
        usable = usable || (parameter->isAutomatable() && ! name.contains ("licen") && ! name.contains ("activ"));
    }
    EXPECT_TRUE (usable);
    EXPECT_TRUE (p->hasEditor());
    // No parameter has been set, so the default Reduction applies: 0.4 less a quarter of it, 0.1,
    // is 0.3.
    const auto out = render (*p, std::vector<float> (512, 0.4f));
    EXPECT_NEAR (out.back(), 0.3f, 1.0e-6f) << "Reduction 0.5 turns it down by a quarter";
}
