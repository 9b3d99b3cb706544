// Media panels room: one music or sound effects panel.

#include "ui/main/MediaPanel.h"

#include "ui/look/ChildWindows.h"
#include "ui/look/ChooserFolders.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"

/*  Implementation notes
    The panel never edits the engine's library in place: it takes a copy, edits it and
    hands it back through applyLibrary, so every edit passes the engine's validation.
    Callbacks that outlive a click (menus, choosers, the rename window) hold a SafePointer
    and do nothing once the panel is gone. */

namespace rvl
{
namespace
{
const char* const startAudioFirst = "Start audio first. Mic stays muted.";
const char* const optionsHint = " Right-click or Shift+F10 for sound options.";
} // namespace

void PadButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu();
        return;
    }
    juce::TextButton::mouseDown (e);
}

bool PadButton::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
    {
        if (onMenu)
            onMenu();
        return true;
    }
    return juce::TextButton::keyPressed (key);
}

MediaPanel::MediaPanel (MediaEngine& engineToUse, bool music, bool dark)
    : engine (&engineToUse)
    , musicMode (music)
{
    lookAndFeel.applyPalette (dark);
    setLookAndFeel (&lookAndFeel);
    for (auto& view : meterViews)
        view.applyPalette (dark);

    statusLabel.setColour (juce::Label::textColourId, lookAndFeel.getPalette().mutedText);
    statusLabel.setFont (makeUiFont (11.5f, false));
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setTitle (musicMode ? "BGM status" : "Sound effects status");
    addAndMakeVisible (statusLabel);

    if (musicMode)
    {
        trackBox.setTitle ("BGM playlist");
        trackBox.onChange = [this]
        {
            shownTrackId = -1; // a choice the engine does not take is put back
            engine->selectTrack (trackBox.getSelectedId() - 1);
            if (onChange)
                onChange();
        };
        previousButton.onClick = [this]
        {
            engine->skipTrack (-1);
            if (onChange)
                onChange();
        };
        nextButton.onClick = [this]
        {
            engine->skipTrack (1);
            if (onChange)
                onChange();
        };
        playButton.onClick = [this]
        {
            clickPlay();
        };
        stopButton.onClick = [this]
        {
            engine->stopMusic();
        };
        optionsButton.setTooltip ("Loop, fade and remove selected track");
        optionsButton.onClick = [this]
        {
            openOptionsMenu();
        };
        timeLabel.setJustificationType (juce::Justification::centredLeft);
        for (auto* c : std::initializer_list<juce::Component*> { &trackBox, &timeLabel, &previousButton, &playButton, &stopButton, &nextButton, &optionsButton })
            addAndMakeVisible (c);
    }
    else
    {
        for (int i = 0; i < 3; ++i)
        {
            padButtons[(size_t)i].onClick = [this, i]
            {
                clickPad (i);
            };
            padButtons[(size_t)i].onMenu = [this, i]
            {
                openPadMenu (i);
            };
            addAndMakeVisible (padButtons[(size_t)i]);
        }
        stopAllButton.onClick = [this]
        {
            engine->stopAllSounds();
        };
        addAndMakeVisible (stopAllButton);
    }

    for (int i = 0; i < 2; ++i)
    {
        auto& fader = faders[(size_t)i];
        fader.setSliderStyle (juce::Slider::LinearHorizontal);
        fader.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 22);
        fader.setRange (0.0, 100.0, 0.01);
        fader.setSkewFactorFromMidPoint (25.0);
        usePercentFaderText (fader, true, 1);
        const auto title = juce::String (musicMode ? "BGM " : "Sound ") + (i == 0 ? "Headphone volume" : "Stream volume");
        fader.setTitle (title);
        setFaderResetValue (fader, i == 0 ? 50.0 : 65.0);
        fader.onValueChange = [this, i]
        {
            const auto value = faders[(size_t)i].getValue() / 100.0;
            if (std::isfinite (value))
                storeGain (engine->getLevel (levelOf (i)).getWord(), (float)juce::jlimit (0.0, 1.0, value));
            if (onChange)
                onChange();
        };
        addAndMakeVisible (fader);

        auto& mute = muteButtons[(size_t)i];
        mute.setButtonText ("Mute");
        mute.onClick = [this, i]
        {
            auto& word = engine->getLevel (levelOf (i)).getWord();
            setGainMuted (word, ! isGainMuted (word.load()));
            if (onChange)
                onChange();
        };
        addAndMakeVisible (mute);

        auto& view = meterViews[(size_t)i];
        view.setTitle (title + " sample peak");
        view.setTooltip (i == 0 ? "After this Headphones fader, before Headphones protection."
                                : "After this Stream fader, before the master gain and limiter.");
        addAndMakeVisible (view);
    }

    setLanguageTexts();
    timerCallback();
    tick.start (100);
}

void MediaPanel::setLanguageTexts()
{
    if (musicMode)
        trackBox.setTextWhenNothingSelected (tr ("Add a music file"));
}

void MediaPanel::refreshTexts()
{
    // The tick re-sets a caption only when what it shows changed, so a new language has to
    // forget what was shown, and the playlist's "Missing" marks are built again.
    padLook = {};
    muteLook = {};
    shownMusic.reset();
    seenCommitRevision = seenLibraryRevision = -1;
    setLanguageTexts();
    timerCallback();
    repaint();
    mixStrip.repaint();
}

void MediaPanel::applyTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    for (auto& view : meterViews)
    {
        view.applyPalette (dark);
        view.repaint();
    }
    statusLabel.setColour (juce::Label::textColourId, lookAndFeel.getPalette().mutedText);
    sendLookAndFeelChange();
    if (compact)
        mixStrip.sendLookAndFeelChange();
    repaint();
    mixStrip.repaint();
}

MediaPanel::~MediaPanel()
{
    tick.stop();
    attachCompactControls (nullptr);
    setLookAndFeel (nullptr);
}

MediaEngine::Level MediaPanel::levelOf (int fader) const noexcept
{
    if (musicMode)
        return fader == 0 ? MediaEngine::musicToPhones : MediaEngine::musicToStream;
    return fader == 0 ? MediaEngine::padsToPhones : MediaEngine::padsToStream;
}

void MediaPanel::clickPlay()
{
    if (engine->getTransport() == 1)
    {
        engine->pauseMusic();
        return;
    }
    message = engine->playMusic() ? juce::String() : juce::String (startAudioFirst);
    timerCallback();
}

void MediaPanel::clickPad (int pad)
{
    if (cachedLibrary.pads[(size_t)pad].path.isEmpty())
    {
        chooseMediaFile (pad);
        return;
    }
    if (! engine->padHasSampleAt (pad))
    {
        openPadMenu (pad);
        return;
    }
    message = engine->triggerPad (cachedLibrary.pads[(size_t)pad].id) ? juce::String() : juce::String (startAudioFirst);
    timerCallback();
}

void MediaPanel::applyEdit (const MediaLibrary& edited)
{
    const auto result = engine->applyLibrary (edited);
    message = result.failed() ? result.getErrorMessage() : juce::String();
    if (result.wasOk() && onChange)
        onChange();
}

juce::PopupMenu MediaPanel::makePadMenu (int pad) const
{
    const bool running = engine->isRunning();
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Play"), running && engine->padHasSampleAt (pad));
    menu.addItem (2, tr ("Stop"), running && engine->isPadPlaying (pad));
    menu.addItem (3, tr ("Rename"), cachedLibrary.pads[(size_t)pad].path.isNotEmpty());
    menu.addItem (4, tr ("Replace sound..."));
    menu.addItem (5, tr ("Remove assignment"));
    return menu;
}

void MediaPanel::openPadMenu (int pad)
{
    juce::Component::SafePointer<MediaPanel> safe (this);
    makePadMenu (pad).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&padButtons[(size_t)pad]),
                                     [safe, pad] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->handlePadMenuResult (pad, result);
                                     });
}

void MediaPanel::handlePadMenuResult (int pad, int result)
{
    const auto id = cachedLibrary.pads[(size_t)pad].id;
    if (result == 1)
    {
        if (engine->triggerPad (id))
            message = {};
    }
    else if (result == 2)
    {
        engine->stopPad (id);
    }
    else if (result == 3)
    {
        openRenameDialog (pad);
    }
    else if (result == 4)
    {
        chooseMediaFile (pad);
    }
    else if (result == 5)
    {
        auto edited = engine->getLibrary();
        edited.pads[(size_t)pad].name = {};
        edited.pads[(size_t)pad].path = {};
        applyEdit (edited);
    }
    timerCallback();
}

juce::PopupMenu MediaPanel::makeOptionsMenu() const
{
    const auto library = engine->getLibrary();
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Loop off"), true, library.loop == 0);
    menu.addItem (2, tr ("Loop one"), true, library.loop == 1);
    menu.addItem (3, tr ("Loop playlist"), true, library.loop == 2);
    menu.addItem (4, tr ("Fade playback / pause / stop (500 ms)"), true, library.fade);
    menu.addSeparator();
    menu.addItem (5, tr ("Remove selected track"), ! library.playlist.empty());
    menu.addItem (6, tr ("Supported formats: ") + engine->getSupportedFormatNames(), false);
    return menu;
}

void MediaPanel::openOptionsMenu()
{
    juce::Component::SafePointer<MediaPanel> safe (this);
    makeOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                     [safe] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->handleOptionsResult (result);
                                     });
}

void MediaPanel::handleOptionsResult (int result)
{
    const auto library = engine->getLibrary();
    if (result >= 1 && result <= 3)
        engine->setLoopAndFade (result - 1, library.fade);
    else if (result == 4)
        engine->setLoopAndFade (library.loop, ! library.fade);
    if (result >= 1 && result <= 4 && onChange)
        onChange();

    if (result == 5 && ! library.playlist.empty())
    {
        auto edited = library;
        const auto at = juce::jlimit (0, (int)edited.playlist.size() - 1, edited.selected);
        edited.playlist.erase (edited.playlist.begin() + at);
        edited.selected = juce::jlimit (0, juce::jmax (0, (int)edited.playlist.size() - 1), edited.selected);
        applyEdit (edited);
    }
    timerCallback();
}

void MediaPanel::chooseMediaFile (int padIndex)
{
    const auto library = engine->getLibrary();
    if (musicMode && (int)library.playlist.size() >= MediaLibrary::maxTracks)
    {
        message = "Playlist full (32 tracks). Remove a track first.";
        timerCallback();
        return;
    }

    juce::Component::SafePointer<MediaPanel> safe (this);
    const bool firstFree = ! musicMode && padIndex < 0;
    if (firstFree)
    {
        for (int i = 0; i < 3 && padIndex < 0; ++i)
            if (library.pads[(size_t)i].path.isEmpty())
                padIndex = i;
        if (padIndex < 0)
        {
            juce::PopupMenu menu;
            for (int i = 0; i < 3; ++i)
                menu.addItem (i + 1, tr ("Replace") + " " + library.pads[(size_t)i].name + "...");
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                [safe] (int choice)
                                {
                                    if (safe != nullptr && choice > 0)
                                        safe->chooseMediaFile (choice - 1);
                                });
            return;
        }
    }

    const juce::String englishTitle = musicMode ? "Add music files" : "Assign a short sound (up to 10 seconds)";
    const auto title = tr (englishTitle);
    if (fileChoiceHook)
    {
        fileChoiceHook (title, musicMode, [safe, padIndex, firstFree] (const juce::Array<juce::File>& files)
                        {
                            if (safe != nullptr)
                                safe->useChosenFiles (files, padIndex, firstFree);
                        });
        return;
    }
    const auto kind = musicMode ? ChooserKind::music : ChooserKind::pads;
    fileChooser = makeFileChooser (englishTitle, chooserStartFolder (kind), engine->getSupportedWildcard());
    auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    if (musicMode)
        chooserFlags |= juce::FileBrowserComponent::canSelectMultipleItems;
    fileChooser->launchAsync (chooserFlags, [safe, padIndex, firstFree, kind] (const juce::FileChooser& chooser)
                              {
                                  rememberChooserChoice (kind, chooser.getResult(), false);
                                  if (safe != nullptr)
                                      safe->useChosenFiles (chooser.getResults(), padIndex, firstFree);
                              });
}

void MediaPanel::useChosenFiles (const juce::Array<juce::File>& files, int padIndex, bool forFirstFreePad)
{
    if (files.isEmpty())
        return;
    auto edited = engine->getLibrary();
    if (musicMode)
    {
        for (const auto& file : files)
        {
            if ((int)edited.playlist.size() >= MediaLibrary::maxTracks)
                break;
            MediaItem item;
            item.name = file.getFileNameWithoutExtension();
            item.path = file.getFullPathName();
            edited.playlist.push_back (item);
        }
    }
    else
    {
        const auto& pads = edited.pads;
        if (forFirstFreePad && std::all_of (pads.begin(), pads.end(), [] (const MediaItem& p)
                                            {
                                                return p.path.isNotEmpty();
                                            }))
        {
            message = "All pads assigned. Right-click a pad to replace it.";
            timerCallback();
            return;
        }
        if (padIndex < 0 || padIndex > 2)
            return;
        edited.pads[(size_t)padIndex].path = files.getFirst().getFullPathName();
        edited.pads[(size_t)padIndex].name = files.getFirst().getFileNameWithoutExtension();
    }
    applyEdit (edited);
    timerCallback();
}

void MediaPanel::openRenameDialog (int pad)
{
    const auto info = engine->getPadRenameInfo (pad);
    if (! info.has_value())
        return;
    auto* window = new juce::AlertWindow (tr ("Rename sound"), tr ("Existing shortcuts will keep working."),
                                          juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", info->name, tr ("Name"));
    window->addButton (tr ("Save"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<MediaPanel> safe (this);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    presentChildWindow (*window, this, true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, safeWindow, info] (int result)
                                                                        {
                                                                            auto* self = safe.getComponent();
                                                                            auto* dialog = safeWindow.getComponent();
                                                                            if (result != 1 || self == nullptr || dialog == nullptr)
                                                                                return;
                                                                            const auto text = dialog->getTextEditorContents ("name").substring (0, 128);
                                                                            const auto renamed = self->engine->renamePad (*info, text);
                                                                            self->message = renamed.failed() ? renamed.getErrorMessage() : juce::String();
                                                                            self->timerCallback();
                                                                            if (renamed.wasOk() && text != info->name && self->onChange)
                                                                                self->onChange();
                                                                        }),
                             true);
}
} // namespace rvl
