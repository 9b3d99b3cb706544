// Returns and rack room: the Shared FX Returns, their adding, removing and saving.

#include "ui/main/ReturnsSection.h"

#include "engine/AudioEngine.h"
#include "storage/ProjectDocument.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/LiveMode.h"
#include "ui/look/UiFonts.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainLayout.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MainServices.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/rack/VstRackPanel.h"

// A removed Return keeps its chain until its lane has faded: the chain is cleared on a
// later tick, and the slot stays taken until then, so no tail is cut off.

namespace rvl
{
namespace
{
// Keeps the list of present Returns in display order and joins three things for each: its engine
// lane, its plug-in chain and its saved settings. Adding claims a free slot, while removing hides
// the strip at once and leaves the chain to a later refresh(). Loading fills the settings and
// pushes app sends into the lanes; capture() starts from the settings and overwrites them with
// live lane values. App sends are remembered by program path, since an app may sit in a different
// capture slot next time.
constexpr int firstReturnChain = 2;
// Sources 1 to 4 are the captured app slots, see getSendControl().
constexpr int sourceVocal = 0, sourceBgm = 5, sourceSounds = 6;

juce::String letterOf (int slot) { return juce::String::charToString ((juce::juce_wchar) ('A' + slot)); }

// A muted word counts even at gain 0, because being switched off is itself a state worth saving.
bool wordIsLive (std::uint64_t word) { return gainOf (word) > 0.0f || isGainMuted (word); }
} // namespace

// Needs a valid engine, since strips and rows bind directly to its lanes. All four strips and
// three rows are built once and hidden; later work only shows, hides and rebinds them by slot.
ReturnsSection::ReturnsSection (MainServices& s, ReturnsAndRack& owner)
    : services (s)
    , room (owner)
{
    auto& c = services.controls;
    auto* engine = services.engine;
    c.returnsViewport.setTitle ("Shared FX Returns horizontal strip");
    c.returnsViewport.setScrollBarsShown (false, false);
    for (int i = 0; i < numSlots; ++i)
    {
        strips[(size_t)i] = std::make_unique<ReturnStrip> (engine->getReturnLane (i), i);
        auto& strip = *strips[(size_t)i];
        strip.setComponentID ("returnStrip" + juce::String (i));
        strip.onChange = [this]
        {
            changed();
        };
        strip.onNameChanged = [this, i]
        {
            // The typed name goes into the settings first, because refresh() and capture() read it
            // from there and not from the editor.
            settings[(size_t)i].name = strips[(size_t)i]->name.getText();
            changed();
            if (room.getEmbeddedRack() != nullptr)
                room.getEmbeddedRack()->refresh();
        };
        strip.onOpenFx = [this, i]
        {
            openFx (i);
        };
        strip.onRemove = [this, i]
        {
            askToRemove (i);
        };
        c.returnsCanvas.addChildComponent (strip);
    }
    c.addReturn.onClick = [this]
    {
        add();
        // The order can still be empty if add() was refused, and back() needs an element.
        if (order.empty())
            return;
        // Every enclosing viewport scrolls just enough to show the newest strip.
        auto& newest = *strips[(size_t)order.back()];
        for (auto* p = newest.getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (p))
                if (auto* viewed = viewport->getViewedComponent())
                {
                    const auto b = viewed->getLocalArea (&newest, newest.getLocalBounds());
                    const auto view = viewport->getViewArea();
                    auto x = view.getX();
                    // Scrolls right only if the strip's right edge is hidden: with a view of 0 to
                    // 400 and a strip at 420 to 600, x becomes 200. The next test lets the left
                    // edge win when the strip is wider than the view.
                    if (b.getRight() > view.getRight())
                        x = b.getRight() - view.getWidth();
                    if (b.getX() < x)
                        x = b.getX();
                    viewport->setViewPosition (x, view.getY());
                }
    };

    const std::pair<int, const char*> sources[] = { { sourceVocal, "Vocal" }, { sourceBgm, "BGM" }, { sourceSounds, "Sound FX" } };
    for (size_t r = 0; r < 3; ++r)
    {
        const auto [source, name] = sources[r];
        std::array<GainWord*, 4> words {};
        for (int i = 0; i < numSlots; ++i)
            words[(size_t)i] = &getSendControl (i, source);
        rows[r] = std::make_unique<SourceSendKnobs> (name, words);
        rows[r]->setComponentID (juce::String (name).removeCharacters (" ") + "Sends");
        rows[r]->onChange = [this]
        {
            changed();
        };
        c.mixerCanvas.addChildComponent (*rows[r]);
    }

    auto& legacy = c.legacySendsLabel;
    legacy.setComponentID ("legacySends");
    legacy.setTitle ("Legacy app Return sends compatibility");
    legacy.setFont (makeUiFont (11.5f, false));
    legacy.setText ("Legacy app sends retained", juce::dontSendNotification);
    legacy.setTooltip ("Saved per-app sends remain before Insert FX, with their original gain and on/off state. Application "
                       "FX edits only the Insert chain; no app Send knobs are added.");
}

// The rows are children of a canvas that this section does not own, so they are taken off it
// before being destroyed.
ReturnsSection::~ReturnsSection()
{
    for (auto& row : rows)
        if (row != nullptr && row->getParentComponent() != nullptr)
            row->getParentComponent()->removeChildComponent (row.get());
}

juce::Label& ReturnsSection::getLegacyLabel() { return services.controls.legacySendsLabel; }

// Maps a source number to its word in the lane: 3 gives appSend[2]. A number with no match falls
// through to the vocal send.
GainWord& ReturnsSection::getSendControl (int slot, int source) const
{
    auto& lane = services.engine->getReturnLane (slot);
    if (source >= 1 && source <= 4)
        return lane.appSend[(size_t)(source - 1)].getWord();
    if (source == sourceBgm)
        return lane.musicSend.getWord();
    if (source == sourceSounds)
        return lane.padsSend.getWord();
    return lane.vocalSend.getWord();
}

bool ReturnsSection::isBlocked() const { return services.projectPending || services.status.busy; }

// A removed lane may still be sounding, so with audio running it must also report idle. With audio
// stopped, being absent is enough.
bool ReturnsSection::isReusable (int slot) const
{
    auto& lane = services.engine->getReturnLane (slot);
    const bool running = services.audioRunning || runningForTest;
    return lane.present.load() == 0 && (! running || lane.idle.load() != 0);
}

void ReturnsSection::changed() { services.actions.noteProjectEdit(); }

void ReturnsSection::layOutWindow()
{
    room.setActiveReturns ((int)order.size());
    services.actions.preferredSizeMayHaveChanged();
    services.actions.layOut();
    services.window.repaint();
}

// Takes the lowest reusable slot. The chain is emptied before the lane is added, so a new Return
// cannot start with effects left by an earlier one; a failed clear stops the process with nothing
// added.
void ReturnsSection::add()
{
    if (services.engine == nullptr || isBlocked())
        return;
    int slot = -1;
    for (int i = 0; i < numSlots && slot < 0; ++i)
        if (isReusable (i))
            slot = i;
    if (slot < 0)
    {
        services.actions.setStatusMessage ("Four Returns are available. Wait for a removed Return to fade before adding another.");
        return;
    }
    if (const auto cleared = services.engine->getVstHost().clearChain (firstReturnChain + slot); cleared.failed())
    {
        services.actions.setStatusMessage (cleared.getErrorMessage());
        return;
    }
    // The chain has just been cleared here, so a waiting clear is dropped; otherwise it would stay
    // marked for this slot.
    pendingClear[(size_t)slot] = false;
    auto& lane = services.engine->getReturnLane (slot);
    // The argument tells the lane whether audio is stopped. If it refuses, settings, strip and
    // order are still untouched.
    if (! lane.tryAdd (! (services.audioRunning || runningForTest)))
        return;

    settings[(size_t)slot] = {};
    settings[(size_t)slot].name = "Return " + letterOf (slot);
    auto& strip = *strips[(size_t)slot];
    strip.setNameSilently (settings[(size_t)slot].name);
    strip.setVisible (true);
    // New Returns go last whatever their slot: after removing slot 0 from 0, 1, 2 and adding again
    // once it has faded, the order is 1, 2, 0.
    order.push_back (slot);
    changed();
    refresh();
    layOutWindow();
}

void ReturnsSection::askToRemove (int slot)
{
    ConfirmRequest request { "Remove FX Return?", "The Return and its plugin chain will be removed from this project.", "Remove", {}, "Cancel" };
    // The answer arrives later, when the window or the section may be gone. The callback therefore
    // checks the window first and then asks the room for the section instead of holding on to this
    // one.
    showConfirmDialog (services.window, request,
                       [safe = juce::Component::SafePointer<juce::Component> (&services.window), &owner = room, slot] (int result)
                       {
                           // The room lives as long as the window.
                           if (safe != nullptr && owner.getReturnsSection() != nullptr)
                               owner.getReturnsSection()->remove (slot, result);
                       });
}

// Only answer 1 confirms. Since time passes between question and answer, the project state, the
// slot and Live mode are all checked again here.
void ReturnsSection::remove (int slot, int answer)
{
    if (answer != 1 || services.projectPending || slot < 0 || slot >= numSlots)
        return;
    if (std::find (order.begin(), order.end(), slot) == order.end())
        return;
    if (liveModeFlag().load())
    {
        services.actions.setStatusMessage ("Locked while Live is on. Turn Live off first.");
        return;
    }
    auto* rack = room.getEmbeddedRack();
    // Noted before the order changes, because the rack must move to another chain only if it was
    // showing this one.
    const bool shown = rack != nullptr && rack->getSelectedReturn() == slot;
    if (shown && rack->getRack() != nullptr)
        rack->getRack()->dismissWindows();

    // The chain stays until the lane's output has faded.
    services.engine->getReturnLane (slot).remove();
    // The slot leaves the order now, but this mark makes finishRemovals() empty its chain once the
    // lane is reusable.
    pendingClear[(size_t)slot] = true;
    order.erase (std::find (order.begin(), order.end(), slot));
    strips[(size_t)slot]->setVisible (false);

    if (shown)
    {
        // Picks the first Return in display order with a higher slot number, or else the last one.
        // Removing 1 from 0, 1, 3 selects 3; removing 3 selects 1. With none left the rack shows
        // the vocal chain.
        int next = EmbeddedRack::none;
        for (int s : order)
            if (s > slot)
            {
                next = s;
                break;
            }
        if (next == EmbeddedRack::none && ! order.empty())
            next = order.back();
        if (next != EmbeddedRack::none)
            rack->showReturnChain (next);
        else
            rack->showVocal();
    }
    changed();
    layOutWindow();
}

// Called from each refresh(). The mark is dropped only after a successful clear, so a lane still
// fading or a failed clear is tried again next time.
void ReturnsSection::finishRemovals()
{
    if (isBlocked())
        return;
    for (int i = 0; i < numSlots; ++i)
        if (pendingClear[(size_t)i] && isReusable (i)
            && services.engine->getVstHost().clearChain (firstReturnChain + i).wasOk())
            pendingClear[(size_t)i] = false;
}

// Looks at both the saved entries and the live words, as a saved app may not be captured at the
// moment and a live word may not have been remembered yet.
bool ReturnsSection::hasLegacyAppSends (int slot) const
{
    for (const auto& send : settings[(size_t)(slot & 3)].sends)
        if (send.gain > 0.0f || ! send.on)
            return true;
    auto& lane = services.engine->getReturnLane (slot);
    for (auto& send : lane.appSend)
        if (wordIsLive (send.getWord().load()))
            return true;
    return false;
}

// An entry with gain 0 that is switched on carries no information and does not count as
// remembered.
bool ReturnsSection::remembersAppSend (const juce::String& path) const
{
    if (path.isEmpty())
        return false;
    for (int slot : order)
        for (const auto& send : settings[(size_t)slot].sends)
            if (send.path == path && (send.gain > 0.0f || ! send.on))
                return true;
    return false;
}

// The regular update for rows, label, rack and strips. It also completes removals, so those depend
// on it being called repeatedly.
void ReturnsSection::refresh()
{
    if (services.engine == nullptr || services.designPreview)
        return;
    const bool enabled = ! isBlocked();
    std::array<juce::String, 4> names; // the rows word only their shown Returns' names
    for (int slot : order)
        names[(size_t)slot] = settings[(size_t)slot].name;
    const auto& p = services.lookAndFeel.getPalette();
    for (auto& row : rows)
        row->updateReturns (order, names, enabled, p);

    auto& legacy = getLegacyLabel();
    bool legacyShown = false;
    for (int slot : order)
        legacyShown = legacyShown || hasLegacyAppSends (slot);
    // Set only on a change: setColour looks its property name up in the string pool.
    if (legacyColour != p.mutedText)
    {
        legacyColour = p.mutedText;
        legacy.setColour (juce::Label::textColourId, p.mutedText);
    }
    // The label takes room in the window, so a layout is requested, but only when its visibility
    // really changes.
    if (legacy.isVisible() != legacyShown)
    {
        legacy.setVisible (legacyShown);
        if (services.controls.mainViewport.getParentComponent() != nullptr)
            services.actions.layOut();
    }

    finishRemovals();

    // Tests only the number of present Returns. A slot that is still fading leaves the button
    // enabled, and add() then explains the wait.
    services.controls.addReturn.setEnabled (enabled && order.size() < (size_t)numSlots);
    if (room.getEmbeddedRack() != nullptr)
        room.getEmbeddedRack()->refresh();

    bool anyBusy = false;
    if (auto* apps = services.actions.getCapturedApps())
        for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
            anyBusy = anyBusy || apps->isBusy (k);
    auto& host = services.engine->getVstHost();
    for (int slot : order)
    {
        auto& strip = *strips[(size_t)slot];
        // One busy app slot disables all strips, since any Return can carry sends from any app.
        strip.setEnabled (enabled && ! anyBusy);
        strip.refresh (services.dark, p, host);
    }
}

// Replaces the whole set of Returns. Saved entries take slots from 0 upwards, so slot and position
// are equal after a load.
void ReturnsSection::apply (const ProjectDocument& document)
{
    order.clear();
    // Forgets removals from before the load, so a later refresh() does not clear a chain on their
    // behalf.
    pendingClear.fill (false);
    const auto count = (int)document.sharedReturns.size();
    for (int j = 0; j < numSlots; ++j)
    {
        strips[(size_t)j]->setVisible (j < count);
        settings[(size_t)j] = j < count ? document.sharedReturns[(size_t)j] : SharedReturnSettings {};
        if (j < count)
        {
            order.push_back (j);
            strips[(size_t)j]->setNameSilently (settings[(size_t)j].name);
        }
    }
    // Must follow the loop above, because applyAppSends() reads the new order and settings.
    if (auto* apps = services.actions.getCapturedApps())
        for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
            applyAppSends (k, apps->getSlots()[(size_t)k]);
    refresh();
    layOutWindow();
}

// Sets one app slot's send in every present Return from the entry saved for its path. An app with
// no entry gets gain 0 and unmuted, which stops it from inheriting the levels of the app that held
// the slot before.
void ReturnsSection::applyAppSends (int k, const MusicApplication& application)
{
    if (k < 0 || k >= CapturedAppsSection::numSlots)
        return;
    for (int slot : order)
    {
        const ReturnAppSend* entry = nullptr;
        // An empty path never matches, so a vacant slot always ends with no entry. If a path were
        // listed twice, the later entry would win.
        for (const auto& send : settings[(size_t)slot].sends)
            if (application.executablePath.isNotEmpty() && send.path == application.executablePath)
                entry = &send;
        auto& word = services.engine->getReturnLane (slot).appSend[(size_t)k].getWord();
        storeGain (word, entry != nullptr ? entry->gain : 0.0f);
        if (entry != nullptr && ! entry->on)
            word.fetch_or (gainWordMuteBit);
        else
            word.fetch_and (~gainWordMuteBit);
    }
}

// Copies one app slot's live sends into the settings under its path, the reverse of
// applyAppSends().
void ReturnsSection::rememberAppSends (int k, const juce::String& path)
{
    if (path.isEmpty() || k < 0 || k >= CapturedAppsSection::numSlots)
        return;
    for (int slot : order)
    {
        const auto word = services.engine->getReturnLane (slot).appSend[(size_t)k].getWord().load();
        auto& sends = settings[(size_t)slot].sends;
        auto it = std::find_if (sends.begin(), sends.end(), [&] (const ReturnAppSend& s)
                                {
                                    return s.path == path;
                                });
        // A known path is updated even to gain 0, so turning a send down is remembered too. A new
        // path is added only if its word is live and the list has room.
        if (it != sends.end())
            *it = { path, gainOf (word), ! isGainMuted (word) };
        else if (wordIsLive (word) && sends.size() < (size_t)SharedReturnSettings::maxSends)
            sends.push_back ({ path, gainOf (word), ! isGainMuted (word) });
    }
}

// Writes the present Returns in display order. On failure it returns early, and the document then
// holds only the Returns finished before the failing one.
juce::Result ReturnsSection::capture (ProjectDocument& document)
{
    document.sharedReturns.clear();
    auto& host = services.engine->getVstHost();
    for (int slot : order)
    {
        auto& lane = services.engine->getReturnLane (slot);
        // Works on a copy, so the live app sends merged below go into the document without
        // changing the settings.
        auto record = settings[(size_t)slot];
        record.enabled = lane.enabled.load() != 0;
        record.mix = lane.returnLevel.load().level;
        record.vocal = lane.vocalSend.load().level;
        record.stream = lane.streamLevel.load().level;
        record.headphones = lane.headphonesLevel.load().level;
        record.bgm = lane.musicSend.load().level;
        record.sounds = lane.padsSend.load().level;
        record.vocalOn = ! lane.vocalSend.load().muted;
        record.bgmOn = ! lane.musicSend.load().muted;
        record.soundsOn = ! lane.padsSend.load().muted;

        if (auto* apps = services.actions.getCapturedApps())
            for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
            {
                const auto& path = apps->getSlots()[(size_t)k].executablePath;
                if (path.isEmpty())
                    continue;
                const auto word = lane.appSend[(size_t)k].getWord().load();
                auto it = std::find_if (record.sends.begin(), record.sends.end(), [&] (const ReturnAppSend& s)
                                        {
                                            return s.path == path;
                                        });
                if (it != record.sends.end())
                {
                    *it = { path, gainOf (word), ! isGainMuted (word) };
                }
                else if (wordIsLive (word))
                {
                    // Unlike rememberAppSends(), a full list is an error here: the save reports it
                    // rather than dropping a live send.
                    if (record.sends.size() >= (size_t)SharedReturnSettings::maxSends)
                        return juce::Result::fail ("Return has more than 32 remembered music apps");
                    record.sends.push_back ({ path, gainOf (word), ! isGainMuted (word) });
                }
            }

        if (const auto exported = host.exportChainXml (firstReturnChain + slot, record.chainXml); exported.failed())
            return exported;
        // The slot number is not stored, only the position. With the order 2, 0, the Return in
        // slot 2 is saved first and comes back in slot 0.
        document.sharedReturns.push_back (std::move (record));
    }
    return juce::Result::ok();
}

// Refuses a slot whose lane is not present, which includes a removed Return whose chain has not
// been cleared yet.
void ReturnsSection::openFx (int slot)
{
    if (services.projectPending || slot < 0 || slot >= numSlots || services.engine->getReturnLane (slot).present.load() == 0)
        return;
    if (services.project.presetSession == nullptr)
        services.actions.closeVoiceEffects();
    auto* rack = room.getEmbeddedRack();
    if (rack == nullptr)
        return;
    rack->showReturnChain (slot);
    services.controls.mainViewport.setViewPosition (0, 0);
    auto& tab = rack->getReturnTab (slot);
    // JUCE expects a component to be on screen before it takes keyboard focus.
    if (tab.isShowing())
        tab.grabKeyboardFocus();
}

// Areas are matched to Returns by display position, and the shorter list ends the loop. The row
// indexes follow the order in which the constructor built them: vocal, BGM, sounds.
void ReturnsSection::layOut (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> vocalRow,
                             juce::Rectangle<int> bgmRow, juce::Rectangle<int> soundsRow)
{
    for (size_t n = 0; n < order.size() && n < areas.size(); ++n)
        strips[(size_t)order[n]]->setBounds (areas[n]);
    rows[0]->setBounds (vocalRow);
    rows[1]->setBounds (bgmRow);
    rows[2]->setBounds (soundsRow);
}

void ReturnsSection::updateMeters (bool running, bool stereo, double now)
{
    for (int slot : order)
        strips[(size_t)slot]->updateMeters (running, stereo, now);
}

// refresh() reads the palette and the dark flag from the services, not from this argument, so
// those must be switched before this call.
void ReturnsSection::applyPalette (bool isDark)
{
    dark = isDark;
    refresh();
}
} // namespace rvl
