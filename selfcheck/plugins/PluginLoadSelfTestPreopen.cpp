// The plug-in load phases of the load-time record, preopening, preloads and their reuse.

#include "selfcheck/plugins/PluginLoadSuite.h"

namespace rvl::pluginload
{
bool PluginLoadSuite::eligible (const PluginLoadTimeStore& store, const juce::String& path)
{
    const auto record = store.find (path);
    return record && record->ms >= PluginLoadTimeStore::slowLoadMs && ! record->blocked;
}

double PluginLoadSuite::recordedMs (const PluginLoadTimeStore& store, const juce::String& path)
{
    const auto record = store.find (path);
    return record ? record->ms : -1.0;
}

void PluginLoadSuite::loadTimeRecord()
{
    require ("Fixture folder", pluginsFolder.createDirectory().wasOk());
    for (const auto* name : { "A", "B", "C" })
        writeFixtureModule (pluginsFolder, name);
    const auto a = pathOf ("A");
    const auto times = file ("times.xml");

    auto store = std::make_unique<PluginLoadTimeStore> (times);
    store->recordLoadTime (a, 20);
    check ("A quick plugin is not recorded", ! times.exists() && ! eligible (*store, a));
    store->recordLoadTime (a, 9400);
    check ("A slow plugin is recorded", eligible (*store, a) && recordedMs (*store, a) == 9400.0);
    store->recordLoadTime (a, 500);
    check ("A quick second creation keeps the record", recordedMs (*store, a) == 9400.0);

    store.reset();
    store = std::make_unique<PluginLoadTimeStore> (times);
    check ("The record survives a restart", eligible (*store, a));
    store->markBlocked (a);
    check ("A blocked module is never opened early", ! eligible (*store, a) && recordedMs (*store, a) == 9400.0);
    store->recordLoadTime (a, 8000);
    check ("A new measurement keeps the block", ! eligible (*store, a));
    store = std::make_unique<PluginLoadTimeStore> (times);
    check ("The block survives a restart", ! eligible (*store, a));

    if (! fixtureModuleFile (pluginsFolder, "A").replaceWithText ("an updated module", false, false, nullptr))
        throw std::runtime_error ("Cannot rewrite A.vst3");
    const auto updated = store->find (a);
    check ("An updated file starts over", ! eligible (*store, a) && (! updated || updated->ms == 0.0));
    store->recordLoadTime (a, 3000);
    check ("An updated file may be recorded again", eligible (*store, a));

    const auto broken = file ("broken.xml");
    if (! broken.replaceWithText ("<PluginLoadTimes><Module path=", false, false, nullptr))
        throw std::runtime_error ("Cannot write broken.xml");
    const PluginLoadTimeStore damaged (broken);
    check ("A damaged record is ignored", ! eligible (damaged, a));
}

void PluginLoadSuite::preopenMarker()
{
    const auto a = pathOf ("A");
    const auto marker = file ("opening.txt");
    if (! marker.replaceWithText (a, false, false, nullptr))
        throw std::runtime_error ("Cannot write opening.txt");
    auto store = std::make_unique<PluginLoadTimeStore> (file ("times.xml"));
    auto worker = std::make_unique<ModulePreopenWorker> (marker, *store);
    check ("An opening that never finished blocks that module", ! eligible (*store, a) && ! marker.exists());
    worker->start ({ a });
    check ("A blocked module starts no worker", workerIdle (*worker));
    worker->stop();
    worker.reset();
    store.reset();
}

void PluginLoadSuite::preopening()
{
    const auto b = pathOf ("B");
    const auto c = pathOf ("C");
    const auto marker = file ("opening2.txt");
    auto store = std::make_unique<PluginLoadTimeStore> (file ("times2.xml"));
    store->recordLoadTime (b, 5000);
    auto worker = std::make_unique<ModulePreopenWorker> (marker, *store);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    worker->start ({ c, b });
    const auto deadline = started + 5000.0;
    const bool idle = waitIdle (*worker, deadline);
    check ("A file that is not a module is skipped safely",
           idle && ! holdsModule (*worker, b) && ! marker.exists() && eligible (*store, b));
    worker->stop();
    worker->stop();
    check ("Release can be repeated", workerIdle (*worker));

    if (plugin.isNotEmpty())
    {
        platform::LoadedModule resident;
        const bool loaded = resident.openResident (findVst3ModuleBinary (plugin));
        check ("A module that is not loaded is not eligible", ! loaded || ! isPlainVst3Module (resident));
        resident.close();

        store->recordLoadTime (plugin, 5000);
        worker->start ({ plugin });
        const bool pluginIdle = waitIdle (*worker, deadline + 10000.0);
        check ("A module with InitDll is left to the host", pluginIdle && ! holdsModule (*worker, plugin));
    }
    worker.reset();
    store.reset();
}

void PluginLoadSuite::preloadAndReuse()
{
    auto engine = makeHostEngine (report, "host-preload");
    auto& host = engine->getVstHost();
    auto project = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("B", "two"), makeFixtureRow ("A", "three") });

    loadEffectsCreated = 0;
    collectProjectPluginFiles (*engine, *project);
    const auto planned = host.getStagedLoadProgress();
    check ("Three plugins are planned in order", planned.total == 3 && planned.done == 0 && planned.currentName == "A");
    host.loadNextStagedEffect();
    check ("One plugin is created per step", loadEffectsCreated == 1);
    const auto steps = runStagedLoad (host);
    check ("The rest follow", steps == 2 && loadEffectsCreated == 3 && host.getPreloadedNodes().size() == 3
                                  && selftest::viewChain (host, voiceChain).empty());

    const auto restored = engine->restoreProject (*project);
    require ("Project opens: " + restored.getErrorMessage(), restored.wasOk());
    check ("Every plugin is reused, none is created twice", loadEffectsCreated == 3 && host.getPreloadedNodes().empty());
    auto voice = selftest::viewChain (host, voiceChain);
    check ("Two copies keep their own state", voice.size() == 3 && hasFixtureState (voice[0], "one")
                                                  && hasFixtureState (voice[1], "two") && hasFixtureState (voice[2], "three"));
    check ("Latency is taken over", ! voice.empty() && voice[0].node->latency.load() == 64);

    bool announced = false;
    if (! voice.empty() && voice[0].instance != nullptr)
    {
        const auto before = host.getChainToken (voiceChain).revision;
        voice[0].instance->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
        announced = voice[0].node->stateChangeCount.load() == 1 && host.getChainToken (voiceChain).revision >= before;
    }
    check ("Plugin notifications reach the live row", announced);
    voice.clear(); // the views share the instances

    host.cancelStagedLoad();
    check ("Nothing is left over", loadEffectsAlive == 3);
    project.reset();
    engine.reset();
    check ("Plugins go with the engine", loadEffectsAlive == 0);
}

void PluginLoadSuite::mismatchedPreload()
{
    auto engine = makeHostEngine (report, "host-mismatch");
    auto& host = engine->getVstHost();
    auto one = makeFixtureProject ({ makeFixtureRow ("A", "one") });
    auto two = makeFixtureProject ({ makeFixtureRow ("A", "other") });

    loadEffectsCreated = 0;
    collectProjectPluginFiles (*engine, *one);
    runStagedLoad (host);
    require ("A different project opens", engine->restoreProject (*two).wasOk());
    const auto voice = selftest::viewChain (host, voiceChain);
    check ("A preloaded plugin with another state is not reused",
           loadEffectsCreated == 2 && host.getPreloadedNodes().size() == 1 && ! voice.empty() && hasFixtureState (voice[0], "other"));
    host.cancelStagedLoad();
    check ("An unclaimed plugin is discarded", loadEffectsAlive == 1);

    collectProjectPluginFiles (*engine, *one);
    runStagedLoad (host);
    host.prepareToPlay (44100.0, 256);
    collectProjectPluginFiles (*engine, *one);
    host.loadNextStagedEffect();
    check ("A device rate change starts the preload over", host.getPreloadedNodes().size() == 1);
    host.cancelStagedLoad();
    one.reset();
    two.reset();
    engine.reset();
}
} // namespace rvl::pluginload
