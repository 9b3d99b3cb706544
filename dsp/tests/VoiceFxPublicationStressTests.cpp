/*
 * Runs one publishing thread against one reading thread to check that effect settings can be
 * handed over word by word without a lock. Each published block is built from a counter that is
 * hidden in several of its fields, so the reader can tell from a snapshot whether a group's later
 * words are at least as new as its first. The publishing thread also logs the words it stores, and
 * after the reader has been joined each kept snapshot is checked against that log. The main loop
 * waits for the reader at intervals, because the cyclic counters can be compared only while the
 * reader's lag is short.
 */
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

namespace
{
using namespace rvl;
using P = VoiceFxParameters;
using PF = PublishedVoiceFx;

constexpr std::uint64_t bit (int i) { return std::uint64_t { 1 } << i; }
constexpr std::uint64_t enable = bit (63);

// Generations are written into fields of several groups so that a reader can tell which
// publication a word came from. Each group's generation cycles with its field's span.
constexpr int eqSpan = 361; // EQ header output field 0..360
constexpr int delaySpan = 1996; // delay time field 0..1995
constexpr int studioSpan = 381; // band 0 frequency 20..400 Hz, as the EQ low cut

// Builds the block for generation g from g alone. Each value stays inside its field's limits,
// since the test requires every block to be valid before publishing it. The switches use small
// moduli such as 2, 3 and 5, so on and off states meet in changing combinations.
VoiceFxParameters blockFor (int g)
{
    auto b = makeDefaultVoiceFx();
    const auto studio = g % studioSpan;
    b.words[0] = encodeEqBandWord ({ 20.0 + studio, 0.71, 0.0 }) | (g % 3 != 0 ? enable : 0);
    for (int k = 1; k < 4; ++k)
        b.words[(size_t)k] = encodeEqBandWord ({ 1000.0 * k + studio, 0.8, (double)(g % 7) });
    b.words[P::studioCompressor] = encodeStudioCompressorWord ({ -(double)(g % 60), 3.0, 10.0, 100.0 }) | (g % 2 ? enable : 0);
    b.words[P::voiceColor] = (std::uint64_t) ((g % 2001 - 1000) & 0xfff) | (g % 2 ? enable : 0);
    b.words[P::voiceNoise] = encodeVoiceNoiseWord ({ 1 + g % 100, 80, 160, 12 }) | (g % 5 ? enable : 0);

    fx2::EqState eq;
    eq.enabled = g % 2 == 0;
    // The field counts tenths from -18 dB, so the stored number is g % 361 itself: g = 0 gives -18
    // dB and field 0.
    eq.outputDb = (double)(g % eqSpan - 180) / 10.0;
    eq.bands = fx2::makeDefaultEqBands();
    // Band 0 keeps its default and carries no generation, so the reader's check starts at band 1
    // as well.
    for (std::size_t i = 1; i < 6; ++i)
        eq.bands[i].frequencyHz = 1000.0 * (double)i + g % eqSpan;
    b.setGroup (P::voiceEq, encodeEqWords (eq));

    fx2::CompState comp;
    comp.enabled = g % 3 == 0;
    comp.releaseMs = 5.0 + g % 996;
    comp.rangeDb = 1.0 + g % 40;
    b.setGroup (P::voiceComp, encodeCompWords (comp));

    fx2::DeEssState deEss;
    deEss.enabled = g % 2 == 1;
    deEss.sensitivityPercent = g % 101;
    b.words[P::voiceDeEss] = encodeDeEssWord (deEss);

    fx2::DenoiseState dn;
    dn.enabled = true;
    dn.learnedProfile = g % 4 != 0;
    dn.profileDb.fill (-20.0f - (float)(g % 100));
    b.setGroup (P::voiceDenoise, encodeDenoiseWords (dn));

    b.words[P::voiceWarmth] = encodeWarmthWord ({ (double)(g % 101), 40.0, 25.0, 2600.0, 0.0, true });
    b.words[P::voiceAir] = encodeAirWord ({ 35.0, (double)(g % 101), 25.0, 75.0, 5000.0, 10000.0, 0.0, g % 2 == 0 });

    fx2::ReverbState rv;
    rv.enabled = g % 2 == 1;
    rv.preDelayMs = g % 201;
    b.setGroup (P::voiceReverb, encodeReverbWords (rv));

    fx2::DelayState dl;
    dl.enabled = g % 2 == 0;
    // Time is stored as milliseconds above 5 and tempo as tenths above 40, so both words of the
    // delay group hold the same number, g % 1996.
    dl.timeMs = 5.0 + g % delaySpan;
    dl.tempoBpm = 40.0 + (double)(g % delaySpan) / 10.0;
    b.setGroup (P::voiceDelay, encodeDelayWords (dl));
    return b;
}

// These helpers undo the offsets used in blockFor and give back the generation within its cycle. A
// changed offset there has to be changed here too.
int studioGeneration (std::uint64_t w) { return (int)(w & 0xffff) - 20; }
int studioBandGeneration (std::uint64_t w, int k) { return (int)(w & 0xffff) - 1000 * k; }
int eqHeaderGeneration (std::uint64_t w) { return (int)(w & 0x1ff); }
int eqBandGeneration (std::uint64_t w, int i) { return (int)(w & 0xffff) - 1000 * i; }
int delayGeneration (std::uint64_t first) { return (int)(first & 0x7ff); }
int delayTempoGeneration (std::uint64_t second) { return (int)((second >> 14) & 0x7ff); }

/** A word stored after the group's first word must not be older than it: the
    generation difference, taken around the cycle, must be small and non-negative. */
bool notOlder (int later, int first, int span)
{
    // In C++ the remainder of a negative number is negative, so the span is added before the
    // second modulo. With span 1996, later 3 and first 1994 give 5, which passes; swapped, they
    // give 1991, which is past 998 and counts as older. A true lead of half a span or more would
    // be misread.
    return ((later - first) % span + span) % span < span / 2;
}

// Filled by the publishing thread alone, so it needs no lock.
struct Log
{
    std::array<std::vector<std::uint64_t>, P::numWords> published; // by engine position
    std::vector<std::uint64_t> settings, details;
};

TEST (VoiceFxPublicationStress, readerOnlySeesWrittenWordsAndEnablesLandLast)
{
    constexpr int iterations = 30000;
    constexpr int publicationsPerSnapshot = 4; // bounds the reader's lag well inside every span

    VocalControls controls;
    Log log;
    for (auto& v : log.published)
        v.reserve (iterations * 3 + 64);
    log.settings.reserve (iterations * 2 + 2);
    log.details.reserve (iterations * 2 + 2);

    // What the block held before the run is also legitimate.
    for (std::size_t i = 0; i < P::numWords; ++i)
        log.published[i].push_back (controls.published.words[i].load());
    log.settings.push_back (controls.vocalSettings.load());
    log.details.push_back (controls.vocalDetailSettings.load());

    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> snapshots { 0 };
    std::vector<VoiceFxParameters> seen;
    std::vector<std::uint64_t> seenSettings, seenDetails;
    seen.reserve (20000);
    seenSettings.reserve (20000);
    seenDetails.reserve (20000);
    // Plain integers are enough because the reader alone changes them and the test reads them
    // after join, as with the snapshot vectors.
    int orderFaults = 0, studioFaults = 0, canonicalFaults = 0;

    std::thread reader ([&]
                        {
                            VoiceFxParameters snapshot;
                            while (! done.load (std::memory_order_acquire))
                            {
                                // Engine order, as the audio thread reads: first words before the rest.
                                readPublishedVoiceFx (controls.published, snapshot);
                                const auto settings = controls.vocalSettings.load (std::memory_order_acquire);
                                const auto details = controls.vocalDetailSettings.load (std::memory_order_acquire);
                                // Counted after the loads, so the publishing thread can wait for a
                                // completed snapshot.
                                snapshots.fetch_add (1, std::memory_order_release);

                                const auto& w = snapshot.words;
                                if (! notOlder (delayTempoGeneration (w[P::voiceDelay + 1]), delayGeneration (w[P::voiceDelay]), delaySpan))
                                    ++orderFaults;
                                // With header and bands all zero, band 3 would yield -3000, which
                                // wraps to 249 in a span of 361 and would be counted as a fault.
                                if (w[P::voiceEq] != 0) // the default block before the first publication has no generations
                                    for (int i = 1; i < 6; ++i)
                                        if (! notOlder (eqBandGeneration (w[P::voiceEq + 1 + (size_t)i], i), eqHeaderGeneration (w[P::voiceEq]), eqSpan))
                                            ++orderFaults;
                                // Old bands are allowed while the switch is off; the promise is
                                // only that a reader who sees it on also sees bands at least that
                                // new.
                                if ((w[0] & enable) != 0)
                                    for (int k = 1; k < 4; ++k)
                                        if (! notOlder (studioBandGeneration (w[(size_t)k], k), studioGeneration (w[0]), studioSpan))
                                            ++studioFaults;
                                // A word that changes when decoded and encoded again was not in
                                // canonical form. This covers the raw random words stored through
                                // the host functions.
                                if (encodeVocalSettings (decodeVocalSettings (settings)) != settings
                                    || encodeVocalDetailSettings (decodeVocalDetailSettings (details)) != details)
                                    ++canonicalFaults;

                                // Stopping at the reserved capacity avoids reallocating during the
                                // race. Later snapshots still go through the order checks above
                                // but not the comparison with the log.
                                if (seen.size() < seen.capacity())
                                {
                                    seen.push_back (snapshot);
                                    seenSettings.push_back (settings);
                                    seenDetails.push_back (details);
                                }
                            }
                        });

    std::mt19937_64 rng (5);
    // Appends just the words that changed. It has to run after each step that may alter the
    // published block, or the reader could hold a value missing from the log. Relaxed loads
    // suffice because this same thread does the storing.
    auto logPublished = [&]
    {
        for (std::size_t i = 0; i < P::numWords; ++i)
            if (log.published[i].back() != controls.published.words[i].load (std::memory_order_relaxed))
                log.published[i].push_back (controls.published.words[i].load (std::memory_order_relaxed));
    };

    for (int g = 0; g < iterations; ++g)
    {
        const auto block = blockFor (g);
        ASSERT_TRUE (block.isValid()) << g;
        // The first position is briefly stored without its enable bit.
        log.published[0].push_back (block.words[0] & ~enable);
        ASSERT_TRUE (publishVoiceFx (controls.published, block));
        logPublished();

        switch (g % 4)
        {
            case 1:
                controls.setSimpleKnob (g % 5, (double)(rng() % 1001) / 10.0);
                logPublished();
                break;
            // The host functions receive arbitrary 64-bit values. The log below therefore records
            // what the controls hold afterwards, not what was passed in.
            case 3:
                storeHostSettingsWord (controls, rng());
                storeHostDetailsWord (controls, rng());
                break;
            default:
                // Knob values run from -20 to 119.
                controls.storeVocalSettingsKnob ((int)(rng() % 6), (int)(rng() % 140) - 20);
                controls.clearDetailOverrides ((int)(rng() % 64));
                break;
        }
        log.settings.push_back (controls.vocalSettings.load());
        log.details.push_back (controls.vocalDetailSettings.load());

        if (g % publicationsPerSnapshot == 0)
        {
            // Waits until one more snapshot has been completed, which keeps the generations seen
            // by the reader close together and guarantees that it makes progress.
            const auto before = snapshots.load (std::memory_order_acquire);
            while (snapshots.load (std::memory_order_acquire) < before + 1)
                std::this_thread::yield();
        }
    }
    done.store (true, std::memory_order_release);
    reader.join();

    EXPECT_EQ (orderFaults, 0) << "a group's first word landed before its other words";
    EXPECT_EQ (studioFaults, 0) << "studio tone was on while its bands were stale";
    EXPECT_EQ (canonicalFaults, 0);
    // The 30000 / 4 = 7500 waits each needed a new snapshot.
    EXPECT_GT (snapshots.load(), (std::uint64_t)iterations / publicationsPerSnapshot);

    std::array<std::unordered_set<std::uint64_t>, P::numWords> written;
    for (std::size_t i = 0; i < P::numWords; ++i)
        written[i].insert (log.published[i].begin(), log.published[i].end());
    const std::unordered_set<std::uint64_t> settingsWritten (log.settings.begin(), log.settings.end());
    const std::unordered_set<std::uint64_t> detailsWritten (log.details.begin(), log.details.end());

    // Without any kept snapshot the count below would be zero and prove nothing.
    ASSERT_FALSE (seen.empty());
    int foreign = 0;
    for (std::size_t s = 0; s < seen.size(); ++s)
    {
        // The log is indexed by engine position and the snapshot by document position, so the
        // table translates between them. This finds values that were not stored at that position;
        // stale but genuine ones are left to the order checks.
        for (std::size_t i = 0; i < P::numWords; ++i)
            if (written[i].count (seen[s].words[engineToDocument[i]]) == 0)
                ++foreign;
        foreign += settingsWritten.count (seenSettings[s]) == 0 ? 1 : 0;
        foreign += detailsWritten.count (seenDetails[s]) == 0 ? 1 : 0;
    }
    EXPECT_EQ (foreign, 0) << "the reader saw a word nobody wrote";
}
} // namespace
