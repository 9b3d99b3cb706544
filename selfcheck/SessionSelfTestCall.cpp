// The session groups 4 and 5: the cables and the call's applications, the call feed's thread.

#include "selfcheck/SessionSuite.h"

namespace rvl::sessionsuite
{
// Looks for a word anywhere in the name, ignoring case, so one hit is enough. "Speakers
// (Realtek(R) Audio)" does not match, since "Audio" alone is not in the list.
bool SessionSuite::namesCable (const juce::String& name)
{
    for (const auto* word : { "CABLE", "VB-Audio", "Voicemeeter", "Virtual" })
        if (name.containsIgnoreCase (word))
            return true;
    return false;
}

void SessionSuite::cablesAndCallApps()
{
    // Kept in a member because callFeedThread() takes its real cable from this list; runGroups()
    // therefore has to call this group first.
    cables = CallFeed::findVirtualCables();
    // Stays true on a machine without virtual cables, so that case passes. The fixed names checked
    // at the end test the rule whatever hardware is present.
    bool allGood = true;
    juce::StringArray names;
    for (const auto& cable : cables)
    {
        allGood = allGood && cable.id.isNotEmpty() && namesCable (cable.name);
        names.add (cable.name);
    }
    setNumber ("virtualEndpoints", names.joinIntoString (" | "));

    const auto recognised = [&]
    {
        if (detectCallApplication ("C:\\Users\\a\\Discord.exe") != "Discord")
            return false;
        for (const auto* path : { "C:\\x\\DiscordCanary.exe", "C:\\x\\ms-teams.exe", "C:\\x\\LINE.exe" })
            if (detectCallApplication (path).isEmpty())
                return false;
        // These must not be taken for call applications. "Online Player.exe" contains "line", so a
        // plain substring search for LINE would wrongly accept it, and an empty path must give an
        // empty answer.
        for (const auto* path : { "C:\\x\\Spotify.exe", "C:\\x\\msedge.exe", "C:\\x\\Online Player.exe", "" })
            if (detectCallApplication (path).isNotEmpty())
                return false;
        return true;
    }();
    log.record ("Call apps are recognised as a loop risk", recognised);
    log.record ("Only virtual cables are offered", allGood && ! namesCable ("Speakers (Realtek(R) Audio)")
                                                       && ! CallFeed::isVirtualCableName ("Speakers (Scarlett Solo USB)")
                                                       && CallFeed::isVirtualCableName ("CABLE Input (VB-Audio Virtual Cable)"));
}

void SessionSuite::callFeedThread()
{
    // Declared before the feed that is built on it, so the feed is destroyed first.
    CallFeedTap tap;
    tap.setSampleRate (48000);
    CallFeed feed (tap);

    feed.start ({});
    log.record ("No endpoint, no stream", ! feed.hasThread() && feed.getStatus().state == CallFeedStatus::noCable);

    feed.start ({ "{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}", {} });
    // The loop that follows ends at once in any state but opening, so this pause first gives the
    // new thread time to get going. Both waits together last about 5.2 s at most.
    sleepMs (200);
    // On a loaded machine the sound server may not have answered the first attempt yet;
    // what is checked is where that attempt ends.
    for (int i = 0; i < 500 && feed.getStatus().state == CallFeedStatus::opening; ++i)
        sleepMs (10);
    log.record ("A missing cable waits instead of failing the app",
                feed.hasThread() && feed.getStatus().state == CallFeedStatus::retrying && ! tap.isActive());

    // The feed is in its retrying state here, so the 400 ms limit also shows that stop() does not
    // sit out a long wait between attempts.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    feed.stop();
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;
    log.record ("Stopping is quick", took < 400.0 && feed.getStatus().state == CallFeedStatus::off);

    if (callSilence && ! cables.empty())
    {
        const auto& cable = cables.front();
        feed.start (cable);
        // Feeds zeros for about two seconds, one reader block per pass, and only while the tap is
        // active. The suite is the ring's producer, and silence keeps the real device quiet.
        for (int i = 0; i < 200; ++i)
        {
            if (tap.isActive())
                for (int k = 0; k < readerBlock; ++k)
                    tap.getRing()->push ({ 0.0f, 0.0f });
            sleepMs (10);
        }
        const auto status = feed.getStatus();
        setNumber ("callSilenceEndpoint", cable.name);
        setNumber ("callSilenceState", status.state);
        setNumber ("callSilenceInterruptions", (juce::int64) (status.underruns + status.resyncs));
        log.record ("A real cable accepts the stream: " + status.message, status.state == CallFeedStatus::sending);

        // Setting the rate again, even to the same value, stands in for a mixer restart. The feed
        // then has 700 ms to attach and send again.
        tap.setSampleRate (48000);
        sleepMs (700);
        log.record ("It reopens after the mixer restarts", feed.getStatus().state == CallFeedStatus::sending && tap.isActive());

        feed.stop();
        log.record ("and closes", ! tap.isActive() && ! feed.hasThread());
    }
    // The feed has already been stopped on either path, so stop() must accept being called again.
    feed.stop();
}
} // namespace rvl::sessionsuite
