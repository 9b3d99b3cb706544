// The plug-in load profile: a project's modules warmed, its plug-ins loaded, rendered and shown.

#include "selfcheck/plugins/PluginLoadSuite.h"

namespace rvl::pluginload
{
namespace
{
// The load profile -------------------------------------------------------------------------
double msSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

/** The "file" of the root's first "Effect" child and its following "Effect" siblings that
    hold a "PLUGIN", each text once; unparsable text adds nothing. */
void addChainModuleFiles (juce::StringArray& list, const juce::String& chainXmlText)
{
    const auto root = juce::XmlDocument::parse (chainXmlText);
    if (root == nullptr)
        return;
    for (auto* effect = root->getChildByName ("Effect"); effect != nullptr; effect = effect->getNextElementWithTagName ("Effect"))
        if (const auto* plugin = effect->getChildByName ("PLUGIN"))
            list.addIfNotAlreadyThere (plugin->getStringAttribute ("file"));
}

void addPayloadModuleFiles (juce::StringArray& list, const VocalProcessingPayload& payload)
{
    if (payload.isVst3())
        for (const auto& row : payload.vst3().rows)
            list.addIfNotAlreadyThere (row.description.fileOrIdentifier);
}

/** Modules the warm-up opened: loaded for the rest of the process, on purpose. */
std::vector<std::unique_ptr<platform::LoadedModule>>& residentModules()
{
    static auto* modules = new std::vector<std::unique_ptr<platform::LoadedModule>>();
    return *modules;
}

juce::var warmModules (const ExclusiveProjectDocument& project)
{
    juce::StringArray paths;
    addPayloadModuleFiles (paths, project.preset.payload);
    if (project.inactivePayload.has_value())
        addPayloadModuleFiles (paths, *project.inactivePayload);
    addChainModuleFiles (paths, project.streamChainXml);
    for (const auto& shared : project.sharedReturns)
        addChainModuleFiles (paths, shared.chainXml);
    for (const auto& owner : project.appInsertOwners)
        addChainModuleFiles (paths, owner.chainXml);

    juce::Array<juce::var> modules;
    for (const auto& path : paths)
    {
        // A bundle folder opens through its Linux binary, as the host's own loader does.
        const auto binary = findVst3ModuleBinary (path);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto task = std::async (std::launch::async, [binary]
                                {
                                    auto module = std::make_unique<platform::LoadedModule>();
                                    if (binary == juce::File() || ! module->open (binary))
                                        module.reset();
                                    return module;
                                });
        auto module = task.get();
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", binary.getFileName());
        entry->setProperty ("ok", module != nullptr);
        entry->setProperty ("ms", msSince (start));
        modules.add (juce::var (entry));
        if (module != nullptr)
            residentModules().push_back (std::move (module));
    }
    return modules;
}

/** Every node of every chain in chain and row order. */
juce::var describePlugins (VstHost& host)
{
    juce::Array<juce::var> plugins;
    for (int chain = 0; chain < numVstChains; ++chain)
        for (const auto& view : selftest::viewChain (host, chain))
        {
            auto* p = new juce::DynamicObject();
            p->setProperty ("chain", chain);
            p->setProperty ("name", view.description.name);
            p->setProperty ("loaded", view.instance != nullptr);
            p->setProperty ("error", view.node->statusText);
            p->setProperty ("createMs", view.node->createMs);
            p->setProperty ("stateMs", view.node->restoreMs);
            p->setProperty ("prepareMs", view.node->prepareMs);
            plugins.add (juce::var (p));
        }
    return plugins;
}

/** 900 blocks of a 220 Hz tone with a 0.7 Hz tremolo and a little noise through the Voice
    chain; the left output is written as raw little-endian floats. */
void renderVoiceChain (VstHost& host, const juce::File& target)
{
    constexpr int blocks = 900, frames = 256;
    constexpr double a = 6.283185 * 0.7, b = 6.283185 * 220.0;
    std::uint32_t u = 7;
    std::vector<float> left (frames), right (frames);
    juce::MemoryOutputStream out;
    for (int i = 0; i < blocks; ++i)
    {
        for (int j = 0; j < frames; ++j)
        {
            const auto k = (double)(frames * i + j);
            const double t = k / 48000.0;
            u = u * 1664525u + 1013904223u;
            const double sample = (0.5 + 0.5 * std::sin (a * t)) * 0.2 * std::sin (b * t) + 0.002 * ((double)u * std::ldexp (1.0, -31) - 1.0);
            left[(size_t)j] = right[(size_t)j] = (float)sample;
        }
        host.processChain (voiceChain, left.data(), right.data(), frames);
        for (const auto sample : left)
            out.writeFloat (sample); // little-endian, as the stream always writes
    }
    target.replaceWithData (out.getData(), out.getDataSize());
}

juce::var openEditors (VstHost& host)
{
    juce::Array<juce::var> editors;
    platform::NativeWindowGeometry windows;
    for (const auto& view : selftest::viewChain (host, voiceChain))
    {
        if (view.instance == nullptr || ! view.instance->hasEditor())
            continue;
        auto* e = new juce::DynamicObject();
        e->setProperty ("name", view.description.name);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto* editor = view.instance->createEditorIfNeeded();
        e->setProperty ("created", editor != nullptr);
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (60, 60);
            editor->addToDesktop (0, nullptr);
            editor->setVisible (true);
            selftest::pumpMessages (1500.0, { 1 << 20, 2, false });
            const auto* peer = editor->getPeer();
            const int children = peer != nullptr ? windows.countDescendants ((std::uintptr_t)peer->getNativeHandle()) : 0;
            e->setProperty ("size", juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));
            e->setProperty ("childWindows", children);
            e->setProperty ("onOtherThreads", 0);
            e->setProperty ("ms", msSince (start));
            delete editor;
        }
        editors.add (juce::var (e));
    }
    return editors;
}

const selftest::SuitePolicy& profilePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--plugin-load-profile", "plugin-load-profile.json");
        p.options = { { "--vendor-project", true }, { "--warm-modules", false }, { "--preload", false }, { "--render", false }, { "--editor", false } };
        p.observedForm = selftest::ObservedForm::never;
        return p;
    }();
    return policy;
}

bool flagGiven (const juce::StringArray& tokens, const char* flag) { return tokens.contains (flag); }

int runProfile (const juce::File& report, const juce::StringArray& tokens)
{
    const bool warm = flagGiven (tokens, "--warm-modules"), preload = flagGiven (tokens, "--preload");
    const bool render = flagGiven (tokens, "--render"), editor = flagGiven (tokens, "--editor");
    auto* results = new juce::DynamicObject();
    const juce::var document (results);
    std::vector<std::unique_ptr<AudioEngine>> engines;
    juce::String failure;
    bool failed = false;

    try
    {
        PreparedProjectDocument project;
        const auto read = loadProjectFile (selftest::optionFile (tokens, "--vendor-project"), project);
        if (read.failed())
            throw std::runtime_error (read.getErrorMessage().toStdString());
        const auto* exclusive = std::get_if<ExclusiveProjectDocument> (&project.document);
        if (exclusive == nullptr)
            throw std::runtime_error ("not an exclusive project");

        juce::Array<juce::var> passes;
        for (int n = 0; n < 2; ++n)
        {
            engines.push_back (makeSuiteEngine (false, report.getChildFile ("host-" + juce::String (n)), false));
            auto& engine = *engines.back();
            auto& host = engine.getVstHost();
            auto* pass = new juce::DynamicObject();
            const juce::var passVar (pass);

            if (n == 0 && warm)
                pass->setProperty ("backgroundModules", warmModules (*exclusive));

            if (preload)
            {
                const auto t0 = juce::Time::getMillisecondCounterHiRes();
                double openingMs = 0.0;
                juce::Array<juce::var> steps;
                collectProjectPluginFiles (engine, project);
                for (auto progress = host.getStagedLoadProgress(); progress.done < progress.total; progress = host.getStagedLoadProgress())
                {
                    if (progress.preopenRunning)
                    {
                        openingMs = msSince (t0);
                        juce::Thread::sleep (5);
                        continue;
                    }
                    const auto start = juce::Time::getMillisecondCounterHiRes();
                    host.loadNextStagedEffect();
                    auto* step = new juce::DynamicObject();
                    step->setProperty ("name", progress.currentName);
                    step->setProperty ("ms", msSince (start));
                    steps.add (juce::var (step));
                }
                pass->setProperty ("openingMs", openingMs);
                pass->setProperty ("steps", steps);
            }

            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto restored = engine.restoreProject (project);
            host.cancelStagedLoad();
            pass->setProperty ("restoreMs", msSince (start));
            pass->setProperty ("error", restored.wasOk() ? juce::String() : restored.getErrorMessage());
            pass->setProperty ("plugins", describePlugins (host));

            if (n == 0 && render && restored.wasOk())
            {
                pass->setProperty ("prepared", host.prepareToPlay (48000.0, 256));
                host.setVoiceHold (false);
                renderVoiceChain (host, report.getChildFile ("render.f32"));
            }
            if (n == 0 && editor && restored.wasOk())
                pass->setProperty ("editors", openEditors (host));
            passes.add (passVar);
        }
        results->setProperty ("passes", passes);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (auto& engine : engines) // in the order they were made
            engine.reset();
        results->setProperty ("destroyMs", msSince (start));
    }
    catch (const std::exception& e)
    {
        failed = true;
        failure = juce::String::fromUTF8 (e.what());
    }

    if (failed)
    {
        for (auto& engine : engines)
            engine.reset();
        results->setProperty ("failure", failure);
    }
    selftest::writeResults (report, "plugin-load-profile.json", document, profilePolicy().results);
    return failed ? 1 : 0;
}
} // namespace
} // namespace rvl::pluginload

namespace rvl
{
int runPluginLoadProfile (const juce::StringArray& tokens)
{
    return selftest::runSuite (pluginload::profilePolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   return pluginload::runProfile (run.getReportFolder(), tokens);
                               });
}
} // namespace rvl
