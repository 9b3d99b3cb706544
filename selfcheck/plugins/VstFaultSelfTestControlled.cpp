// The VST fault suite's controlled scenario: queries and destruction over the fault fixture.

#include "selfcheck/plugins/VstFaultSuite.h"

namespace rvl::vstfault
{
// Renders fixture nodes on a bare host from the calling thread and, after each chain edit,
// compares the host's fault summary with the nodes that survive it. A reader thread queries the
// same summary throughout. The steps build on each other: a thrown error on one node comes first,
// then two-node and quiescent commits, a thousand replacements under the reader, and last the
// Stream chain. The closing checks rest on counters collected along the way.
void FaultSuite::controlledScenario()
{
    // Declared before the holder so that it outlives it: node destructors that run in ~Controlled
    // still count into this object.
    FaultControl control;
    struct Controlled
    {
        std::unique_ptr<VstHost> host;
        FaultQueryReader reader;
        std::uint64_t* queries = nullptr;
        ~Controlled()
        {
            // The reader queries the host, so it stops before the graph is cleared and the host
            // goes; its count is final only from here.
            reader.stop();
            if (queries != nullptr)
                *queries = reader.getCount();
            if (host != nullptr)
                (void)clearFaultGraphs (*host);
            host.reset();
        }
    } scenario;
    // Set before the host is made, so an early exit still stores the count.
    scenario.queries = &controlledQueries;
    scenario.host = std::make_unique<VstHost> (folder.getChildFile ("controlled-host").getFullPathName());
    auto& host = *scenario.host;
    scenario.reader.start (host);
    const auto faulted = [&host]
    {
        return host.hasFaultedVocalEffect();
    };

    require ("Empty Vocal graph is not faulted", ! faulted());
    require ("Owned controlled processor installed", installFaultGraph (host, makeFaultNodes (host, control, 1)).wasOk());
    host.setVoiceHold (false);

    std::array<float, blockFrames> left {}, right {};
    const auto render = [&] (int chain)
    {
        left.fill (0.1f);
        right.fill (0.1f);
        host.processChain (chain, left.data(), right.data(), blockFrames);
    };
    render (voiceChain);
    // Rendering is in place: 0.1 goes in and the unfaulted fixture must leave 0.05. Testing the
    // last sample shows that processing reached the end of the block.
    record ("Unfaulted processing PCM unchanged", std::abs (left[blockFrames - 1] - 0.05f) <= 1.0e-6f && ! faulted());

    control.throwArmed.exchange (true);
    render (voiceChain);
    {
        auto& voice = host.getChainNodes (voiceChain);
        require ("Caught processBlock error publishes fault before getter", faulted() && ! voice.empty() && voice.front()->faulted.load());
    }
    // The edits from here to the removal leave the failed node in its chain, so the summary has to
    // stay set through each of them.
    require ("Bypass retains failed-node semantics", host.setEffectBypassed (voiceChain, 0, true).wasOk() && faulted());
    require ("Unbypass/reset does not clear processing failure", host.setEffectBypassed (voiceChain, 0, false).wasOk() && faulted());
    require ("Stopped prepare retains existing failed-node semantics", host.prepareToPlay (48000.0, blockFrames) && faulted());
    host.serviceDeferredWork();
    record ("Latency-only service retains published fault", faulted());
    require ("App-owner operation cannot clear Vocal fault", host.clearChain (appInsert1).wasOk() && faulted());
    // The chain holds one node, so row 9 does not exist; the refused edit must leave the published
    // fault as it was.
    record ("Rejected control change retains existing graph fault", host.removeEffect (voiceChain, 9).failed() && faulted());
    host.setVoiceHold (true);
    host.serviceDeferredWork();
    record ("Mute reset retains failed-node fault", faulted());
    host.setVoiceHold (false);
    require ("Removing last failed node clears summary", host.removeEffect (voiceChain, 0).wasOk() && ! faulted());
    // One fixture has existed so far, so both counters must be exactly 1: one destruction, and one
    // query made from that destructor.
    record ("Getter can run with control held and retired node destroyed", control.destroyed.load() == 1 && control.destructorQueries.load() == 1);

    {
        // std::mutex is not recursive, so the getter has to work without taking this lock for the
        // loop to finish.
        std::lock_guard<std::mutex> held (host.getChainMutex());
        for (int i = 0; i < 10000; ++i)
            (void)host.hasFaultedVocalEffect();
    }

    require ("Two-node graph installed", installFaultGraph (host, makeFaultNodes (host, control, 2)).wasOk());
    {
        const bool first = markFaultRow (host, 0).wasOk();
        require ("Both failures published under control", first && markFaultRow (host, 1).wasOk());
    }
    // The second node moves up to row 0 and still carries its own fault, so the summary must
    // follow the nodes left in the chain.
    require ("Removing one failed node keeps other fault", host.removeEffect (voiceChain, 0).wasOk() && faulted());
    commitQuiescentGraph (host, makeFaultNodes (host, control, 1), false);
    record ("Quiescent Vocal commit clears retired graph failure", ! faulted());
    require ("New graph failure published", markFaultRow (host, 0).wasOk());
    commitQuiescentGraph (host, makeFaultNodes (host, control, 1), true);
    record ("Quiescent Project commit clears retired graph failure", ! faulted());
    require ("Failure before partial control exception published", markFaultRow (host, 0).wasOk());
    // The last argument makes the install fail partway. It must report the failure, yet the
    // summary has to describe the nodes now in the chain, which are not faulted.
    record ("Partial control failure republishes actual surviving graph",
            installFaultGraph (host, makeFaultNodes (host, control, 1), true).failed() && ! faulted());

    bool allOk = true;
    bool readerRuns = true; // a reader that stopped fails its check below instead of holding the run
    for (int i = 0; i < 1000; ++i)
    {
        // At least one query before, between and after the replacements, however the threads are scheduled.
        readerRuns = readerRuns && scenario.reader.waitForQueryAfter (scenario.reader.getCount());
        // The install stands left of && so that it runs even after an earlier failure. Sizes cycle
        // through 1, 2 and 3: i = 0 installs one node, i = 1 two, i = 2 three, 1999 nodes over the
        // whole loop.
        allOk = installFaultGraph (host, makeFaultNodes (host, control, i % 3 + 1)).wasOk() && allOk;
        // Marks a fault at i = 0, 8, 16 and so on, 125 times, so the following replacement retires
        // a faulted graph under the reader.
        if (i % 8 == 0)
            allOk = markFaultRow (host, 0).wasOk() && allOk;
    }
    if (readerRuns)
        scenario.reader.waitForQueryAfter (scenario.reader.getCount());
    require ("Controlled replacements complete with concurrent query reader", allOk);
    require ("Final graph removal succeeds", installFaultGraph (host, VstHost::NodeList {}).wasOk());

    {
        auto streamNodes = makeFaultNodes (host, control, 1);
        const auto installed = host.runChainChange ([&host, &streamNodes]
                                                    {
                                                        auto& stream = host.getChainNodes (streamChain);
                                                        stream.clear();
                                                        stream = std::move (streamNodes);
                                                        return juce::Result::ok();
                                                    },
                                                    true, 0);
        require ("Controlled Stream processor installed", installed.wasOk());
    }
    control.throwArmed.exchange (true);
    render (streamChain);
    {
        auto& stream = host.getChainNodes (streamChain);
        record ("Stream processing exception does not fault Vocal summary", ! stream.empty() && stream.front()->faulted.load() && ! faulted());
    }
    require ("Stream fault fixture removed", host.removeEffect (streamChain, 0).wasOk());
    record ("No controlled processor destroyed during processing",
            control.destroyedWhileProcessing.load() == 0 && control.destructorQueries.load() == control.destroyed.load());
    // The replacement loop alone made 1999 nodes and the empty install retired the last of them,
    // so more than 1000 destructions are due.
    record ("All destroyed nodes leave getter safe and fault clear", ! faulted() && control.destroyed.load() > 1000);
    // One awaited query per replacement and the final wait add up to at least 1001.
    record ("Concurrent getter reader actually executed", scenario.reader.getCount() > 1000);
}
} // namespace rvl::vstfault
