// Captured applications: the section of the mixer that captures application audio.

#include "ui/main/CapturedAppsSection.h"

#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/Translation.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/AppCard.h"
#include "ui/main/AppChooser.h"
#include "ui/main/MainControls.h"

#include <algorithm>
#include <cmath>

// Implementation notes: a lane change closes the lane's gate and may start a capture, so it
// runs on the device worker, never here, except while a project is applied. The slot shows
// the new application at once and stays busy until the worker's answer comes back; a
// refused change puts the old application back. Paths compare exactly: executables on
// this system are case-sensitive.

namespace rvl
{
// Keeps four application slots in step with the engine's capture lanes and with the mixer controls
// that show them. A choice goes from the chooser through toggleMusicApp to assignMusicApp, which
// changes the slot at once and queues the lane change; finishAssignment takes the answer on the
// message thread. setState changes the lanes directly instead. Refreshes bring the running
// applications and route states from the engine into the slots, the chooser and the cards. These
// paths share slots, busy and running, and raise slotsRevision so that others can notice a change.
juce::String gainToDecibelText (double gain)
{
    // The negated test also catches NaN, so log10 below only gets positive gains.
    if (! (gain > 0.0))
        return juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");
    // A gain of 0.5 gives 20 * log10 (0.5) = -6.02, shown as "-6.0 dB".
    return juce::String (20.0 * std::log10 (gain), 1) + " dB";
}

std::optional<double> decibelTextToGain (const juce::String& text)
{
    // Matches anywhere in the text and whatever the sign, so the text written for a zero gain
    // reads back as 0.0.
    if (text.containsChar ((juce::juce_wchar)0x221e) || text.containsIgnoreCase ("inf"))
        return 0.0;
    const auto trimmed = text.trimStart(); // the pointer below reads this string
    auto p = trimmed.getCharPointer();
    double sign = 1.0;
    // Accepts the typographic minus U+2212 beside the ASCII one. One sign is taken and the number
    // must follow it directly: "- 6" stops at the space and yields nothing.
    if (*p == '+' || *p == '-' || *p == (juce::juce_wchar)0x2212)
    {
        sign = *p == '+' ? 1.0 : -1.0;
        ++p;
    }
    double value = 0.0, scale = 0.1;
    bool digits = false, fraction = false;
    // Reads digits with a point as the decimal mark, whatever the locale, and stops at the first
    // other character. "-6.02 dB" gives the value 6.02 with sign -1, hence a gain of about 0.5.
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
        {
            digits = true;
            if (fraction)
            {
                value += (c - '0') * scale;
                scale *= 0.1;
            }
            else
                value = value * 10.0 + (c - '0');
        }
        else if (c == '.' && ! fraction)
            fraction = true;
        else
            break;
    }
    if (! digits)
        return std::nullopt;
    const double gain = std::pow (10.0, sign * value / 20.0);
    // A huge number such as "9999" overflows to infinity and is refused like text without a
    // number. Finite results are not limited here: "40" gives 100.
    if (! std::isfinite (gain))
        return std::nullopt;
    return gain;
}

void AppLevelMemory::remember (const MusicAppSelection& levels)
{
    // Dropping the path's earlier entry first keeps paths unique and moves a path remembered again
    // to the young end of the list.
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const MusicAppSelection& e)
                                   {
                                       return e.path == levels.path;
                                   }),
                   entries.end());
    // Makes room before the new entry goes in: with 16 other paths stored, the oldest goes, 15
    // stay and the push brings the list back to 16.
    while (entries.size() > capacity - 1)
        entries.erase (entries.begin());
    entries.push_back (levels);
}

MusicAppSelection AppLevelMemory::recall (const juce::String& path) const
{
    // Paths are unique, so the first match is the only one. Reading does not renew an entry's age;
    // only remember() does.
    for (const auto& e : entries)
        if (e.path == path)
            return e;
    return {};
}

CapturedAppsSection::CapturedAppsSection (MainServices& s)
    : services (s)
{
    auto& c = services.controls;
    c.chooseApps.setExplicitFocusOrder (2);
    c.chooseApps.setTooltip ("Choose up to four applications. The mixer captures each selected process tree.");
    // On this way out engine, cards and selector stay null and no click handler is set. The other
    // methods test these pointers, so the section stays usable as an inert one.
    if (services.engine == nullptr || services.designPreview)
    {
        c.chooseApps.setEnabled (false);
        return;
    }
    engine = services.engine;

    cards = std::make_unique<MusicCards> (
        *engine, services.lookAndFeel, [this]
        {
            ++edits;
        },
        [this] (int slot)
        {
            services.actions.showAppInsertChain (slot);
        });
    // Added hidden; layOut shows the cards once a slot is filled.
    c.mixerCanvas.addChildComponent (*cards);
    selector = std::make_unique<MusicSelector> ([this] (const MusicApplication& app)
                                                {
                                                    toggleMusicApp (app);
                                                },
                                                [this]
                                                {
                                                    hideSelector (true);
                                                });
    c.setupCanvas.addChildComponent (*selector);
    c.chooseApps.onClick = [this]
    {
        clickChooseApps();
    };
    c.mutes[1].onClick = [this]
    {
        clickMusicMonitor();
    };
}

CapturedAppsSection::~CapturedAppsSection()
{
    // Both handlers capture this, while the buttons belong to the services, so they must be
    // cleared before the section goes.
    services.controls.chooseApps.onClick = nullptr;
    services.controls.mutes[1].onClick = nullptr;
}

int CapturedAppsSection::getChosenCount() const noexcept
{
    return (int)std::count_if (slots.begin(), slots.end(), [] (const MusicApplication& s)
                               {
                                   return ! s.isEmpty();
                               });
}

bool CapturedAppsSection::isSectionEnabled() const { return ! services.projectPending && ! services.status.busy; }

void CapturedAppsSection::clickChooseApps()
{
    if (selector == nullptr)
        return;
    if (selector->isVisible())
    {
        hideSelector (true);
        return;
    }
    // Must come before the refresh, which fills the list only while the chooser is visible. The
    // refresh may hide it again if the section is disabled.
    selector->setVisible (true);
    refreshCapturedApps();
    selector->toFront (false);
    selector->getList().grabKeyboardFocus();
}

void CapturedAppsSection::hideSelector (bool focusButton)
{
    if (selector == nullptr || ! selector->isVisible())
        return;
    selector->setVisible (false);
    // Focus returns to the button when the user closes the chooser; callers that hide it for a
    // layout, a disabled section or a restored project pass false and leave the focus alone.
    if (focusButton && services.controls.chooseApps.isShowing())
        services.controls.chooseApps.grabKeyboardFocus();
}

void CapturedAppsSection::toggleMusicApp (const MusicApplication& application)
{
    if (engine == nullptr || services.controller == nullptr || services.projectPending || services.status.busy)
        return;
    // All slots are searched for the instance before a free one is sought. With slot 0 empty and
    // the application in slot 1, a click must clear slot 1, not try to fill slot 0.
    for (int n = 0; n < numSlots; ++n)
        if (slots[(size_t)n].isSameInstance (application))
        {
            assignMusicApp (n, {});
            return;
        }
    for (int n = 0; n < numSlots; ++n)
        if (slots[(size_t)n].isEmpty())
        {
            assignMusicApp (n, application);
            return;
        }
    services.actions.setStatusMessage ("Four apps are already selected. Uncheck one to add another.");
}

void CapturedAppsSection::assignMusicApp (int n, const MusicApplication& a)
{
    // A slot with a change under way refuses another until finishAssignment clears its busy flag,
    // so at most one assignment made here is pending per slot. Assigning what the slot already
    // holds does nothing.
    if (n < 0 || n >= numSlots || services.closing || engine == nullptr || services.controller == nullptr || services.projectPending
        || busy[(size_t)n] != 0 || a == slots[(size_t)n])
        return;

    if (! a.isEmpty())
    {
        auto* source = engine->getLaneSource (0);
        for (int other = 0; other < numSlots; ++other)
        {
            const auto& held = slots[(size_t)other];
            if (other == n || held.isEmpty())
                continue;
            // Equal paths are enough to refuse, so two instances of one executable cannot take two
            // slots. Slot n itself is skipped above, which lets it change to another instance of
            // its own application.
            const bool same = held.executablePath == a.executablePath || (source != nullptr && source->isSameMonitoredApplication (held, a));
            if (same)
            {
                services.actions.setStatusMessage ("This application or its audio process tree is already selected.");
                return;
            }
        }
    }

    const auto old = slots[(size_t)n];
    if (! old.isEmpty())
    {
        auto& control = engine->getLaneControl (n);
        // The trim word is loaded once so that gain and mute come from the same value. The levels
        // are read here, before the queued task hands the lane those of the next application.
        const auto trimWord = control.trim.getWord().load();
        memory.remember ({ old.executablePath, old.displayName, gainOf (trimWord), control.streamLevel.load().level,
                           control.headphonesLevel.load().level, isGainMuted (trimWord) });
    }
    // Recalled after the remember above: replacing an instance by another of the same executable
    // in this slot carries its current levels over.
    const auto values = memory.recall (a.executablePath);
    services.actions.rememberAppReturnSends (n, old.executablePath);

    slots[(size_t)n] = a;
    if (n == 0)
        mirror = a;
    busy[(size_t)n] = 1;
    ++slotsRevision;

    // The section may be gone before the answer arrives. The worker only passes the weak reference
    // on; it is dereferenced in the posted message, on the message thread. The engine is captured
    // as a plain pointer and must outlive the queued task.
    juce::WeakReference<CapturedAppsSection> weak (this);
    auto* e = engine;
    services.controller->enqueueTask ([e, n, a, values, old, weak]
                                      {
                                          const bool accepted = e->setApplicationSource (n, a, &values);
                                          juce::MessageManager::callAsync ([weak, n, accepted, old]
                                                                           {
                                                                               auto* section = weak.get();
                                                                               if (section == nullptr || section->services.closing)
                                                                                   return;
                                                                               section->finishAssignment (n, accepted, old);
                                                                           });
                                      });

    ++edits;
    services.actions.refreshStatus();
    followChosenCount();
    services.window.repaint();
}

void CapturedAppsSection::finishAssignment (int n, bool accepted, const MusicApplication& old)
{
    // Cleared for either answer, so that a refused change does not leave the slot locked.
    busy[(size_t)n] = 0;
    ++slotsRevision;
    if (! accepted)
    {
        // The slot already shows the refused application, so the one to restore travelled with the
        // task.
        slots[(size_t)n] = old;
        if (n == 0)
            mirror = old;
        services.actions.setStatusMessage ("Application selection was not changed. " + engine->getVstHost().getStatusText());
    }
    // Reads the slot after a possible rollback, so the sends asked for belong to the application
    // that ended up in it.
    services.actions.applyAppReturnSends (n, slots[(size_t)n]);
    services.actions.refreshStatus();
    followChosenCount();
}

void CapturedAppsSection::setSlotsForTest (const std::array<MusicApplication, 4>& applications)
{
    slots = applications;
    mirror = slots[0];
    ++slotsRevision;
    followChosenCount();
}

void CapturedAppsSection::followChosenCount()
{
    const int count = getChosenCount();
    services.actions.layOutForChosenApps (count);
}

void CapturedAppsSection::refreshCapturedApps (bool withControls)
{
    if (engine == nullptr)
        return;
    // The route monitor reads the processes on its own thread; the list is its last.
    if (auto* source = engine->getLaneSource (0))
    {
        auto fresh = source->copyAppSnapshot();
        // The stream name too, which the applications' own equality leaves out.
        if (! std::equal (fresh.begin(), fresh.end(), running.begin(), running.end(), [] (const auto& a, const auto& b)
                          {
                              return a == b && a.streamName == b.streamName;
                          }))
        {
            // Replaced only on a difference, which keeps slotsRevision still while nothing
            // changes.
            running = std::move (fresh);
            ++slotsRevision;
        }
    }
    for (int k = 0; k < numSlots; ++k)
    {
        auto& slot = slots[(size_t)k];
        if (slot.isEmpty())
            continue;
        // The lane may be capturing another process than the slot names. If the slot holds process
        // 100 and the lane reports 200, the slot takes over the running entry for 200, provided
        // its path is the same. An application restored by path alone, with process 0, gets its
        // process this way too.
        const auto pid = engine->getLaneRouteState (k).targetProcessId;
        if (pid == 0 || pid == slot.processId)
            continue;
        for (const auto& app : running)
            if (app.processId == pid && app.executablePath == slot.executablePath)
            {
                slot = app;
                ++slotsRevision;
                break;
            }
    }
    mirror = slots[0];
    if (withControls)
        refreshAppMusicControls();
}

std::array<CaptureStatus, 4> CapturedAppsSection::laneRoutes() const
{
    std::array<CaptureStatus, 4> routes {};
    // Without an engine the loop does not run and the default states are returned.
    for (int k = 0; engine != nullptr && k < numSlots; ++k)
        routes[(size_t)k] = engine->getLaneRouteState (k);
    return routes;
}

void CapturedAppsSection::refreshAppMusicControls()
{
    auto& c = services.controls;
    const int count = getChosenCount();
    // Texts are written when what they say changes, not on every tick.
    const bool vietnamese = vietnameseUi().load();
    // The optional starts empty and so differs from any pair: the first pass writes the text,
    // later ones only when the count or the language changes.
    if (wordedCount != std::pair { count, vietnamese })
    {
        wordedCount = std::pair { count, vietnamese };
        ++wordings;
        c.chooseApps.setButtonText (count == 0 ? tr ("Choose apps")
                                               : trWith (count == 1 ? "{count} app selected" : "{count} apps selected", { { "count", juce::String (count) } }));
    }
    if (engine == nullptr || cards == nullptr || selector == nullptr)
        return;

    const bool enabled = isSectionEnabled();
    const auto routes = laneRoutes();
    const auto& lane0 = routes[0];
    // Lane 0 answers for the whole section: its status code 5 turns off the chooser button and
    // list, while the monitor button follows enabled alone.
    const bool supported = lane0.statusCode != 5;
    c.chooseApps.setEnabled (enabled && supported);
    if (! enabled)
        hideSelector (false);

    if (selector->isVisible())
    {
        // The list is locked while any slot waits for its answer. A slot being cleared already
        // reads as empty, so toggleMusicApp could pick it and assignMusicApp would drop the click
        // without a message.
        const bool anyBusy = std::any_of (busy.begin(), busy.end(), [] (std::uint8_t b)
                                          {
                                              return b != 0;
                                          });
        selector->update (running, slots, enabled && supported && ! anyBusy, services.lookAndFeel.getPalette());
    }
    cards->update (slots, busy, running, routes, enabled, services.dark);
    c.faders[2].setEnabled (enabled);

    const bool held = lane0.holdState == routeword::holdMusicHeld;
    auto& monitor = c.mutes[1];
    if (wordedPause != std::pair { held, vietnamese })
    {
        wordedPause = std::pair { held, vietnamese };
        ++wordings;
        monitor.setButtonText (tr (held ? "Resume" : "Pause"));
        monitor.setTitle (held ? "Resume automatic music monitoring" : "Pause captured music in headphones");
        monitor.setTooltip ("Pause or resume all captured music in headphones. Per-app settings and Stream are preserved.");
        c.capturedMusicLabel.setText (tr (held ? "Paused" : "Total Phones"), juce::dontSendNotification);
        c.capturedMusicLabel.setTooltip ("Overall captured music in headphones. Each app shows whether its route is safe.");
    }
    setPrimaryToggle (monitor, held, {});
    monitor.setEnabled (enabled);
}

void CapturedAppsSection::clickMusicMonitor()
{
    if (engine == nullptr)
        return;
    // The direction comes from the engine's hold state, which the button text also follows, not
    // from the button's own toggle state.
    if (engine->getLaneRouteState (0).holdState == routeword::holdMusicHeld)
        engine->setMusicMonitorAutomatic();
    else
        engine->setMusicMonitorDirect();
    services.actions.refreshStatus();
}

void CapturedAppsSection::layOut (juce::Rectangle<int> cardsArea, juce::Rectangle<int> labelArea, juce::Rectangle<int> chooserArea,
                                  bool setupCollapsed)
{
    if (cards == nullptr || selector == nullptr)
        return;
    services.controls.capturedMusicLabel.setBounds (labelArea);
    cards->setBounds (cardsArea);
    cards->setVisible (getChosenCount() > 0);
    if (setupCollapsed)
        hideSelector (false);
    selector->setBounds (chooserArea);
    selector->toFront (false);
}

void CapturedAppsSection::applyPalette (bool)
{
    // The chooser takes its palette through its update, so when it is visible the full refresh
    // runs, which updates the cards as well; otherwise updating the cards is enough.
    if (selector != nullptr && selector->isVisible())
        refreshAppMusicControls();
    else if (cards != nullptr)
        cards->update (slots, busy, running, laneRoutes(), isSectionEnabled(), services.dark);
}

void CapturedAppsSection::updateMeters (double nowSeconds)
{
    if (cards == nullptr)
        return;
    // The engine needs no test of its own: cards exist only if the constructor had an engine.
    const bool audioRunning = engine->isDeviceOpen() && ! engine->isStopped();
    cards->updateMeters (audioRunning, services.metersStereo, busy, nowSeconds);
}

CapturedAppsState CapturedAppsSection::getState() const
{
    CapturedAppsState state;
    for (int k = 0; k < numSlots; ++k)
    {
        const auto& slot = slots[(size_t)k];
        // An empty slot keeps its default entry, so the index in the state remains the lane
        // number.
        if (slot.isEmpty() || engine == nullptr)
            continue;
        auto& control = engine->getLaneControl (k);
        const auto trimWord = control.trim.getWord().load();
        state.apps[(size_t)k] = { slot.executablePath, slot.displayName, gainOf (trimWord), control.streamLevel.load().level,
                                  control.headphonesLevel.load().level, isGainMuted (trimWord) };
    }
    // False when no slot is filled; setState then takes slot 0's application from the mirror.
    state.hasApps = getChosenCount() > 0;
    return state;
}

void CapturedAppsSection::setState (const CapturedAppsState& state)
{
    if (engine == nullptr)
        return;
    hideSelector (false);
    memory.clear();
    // All lanes are emptied before any is filled. Going from A, B to B, A one lane at a time would
    // otherwise have both lanes on B midway.
    for (int lane = 0; lane < numSlots; ++lane)
        engine->setApplicationSource (lane, {});

    for (int k = 0; k < numSlots; ++k)
    {
        auto selection = state.apps[(size_t)k];
        // Only the path and name come from the mirror; the levels remain those of the state's
        // first entry.
        if (k == 0 && ! state.hasApps)
        {
            selection.path = mirror.executablePath;
            selection.name = mirror.displayName;
        }
        MusicApplication app { 0, 0, selection.path, selection.name };
        // The mirror is used whole because it can carry the process details that a path and a name
        // lack.
        if (k == 0 && ! mirror.isEmpty() && selection.path == mirror.executablePath)
            app = mirror;
        // Runs in place, without the worker or a busy phase. An empty application is not passed
        // on, and a refused one leaves its slot empty.
        const bool accepted = ! app.isEmpty() && engine->setApplicationSource (k, app, &selection);
        slots[(size_t)k] = accepted ? app : MusicApplication {};
        busy[(size_t)k] = 0;
    }
    ++slotsRevision;
    mirror = slots[0];
    refreshCapturedApps();
    followChosenCount();
}

void CapturedAppsSection::applyProjectApps (const ProjectDocument& document)
{
    CapturedAppsState state;
    state.apps = document.musicApps;
    // Must be set here, as the state's default of true would keep slot 0 from falling back on the
    // mirror.
    state.hasApps = hasAppMusic (document);
    setState (state);
}
} // namespace rvl
