// Project session (the window): the review of a legacy project before conversion.

#include "ui/main/LegacyReviewDialog.h"

#include "dsp/VocalSettings.h"
#include "ui/look/Translation.h"

namespace rvl
{
namespace
{
// The escape bytes are the UTF-8 ellipsis. The constructor gives the button this caption and
// getSaveAsButton finds the button by it, so both have to go on using the same constant.
const juce::String saveAsText = juce::String::fromUTF8 ("Save As\xe2\x80\xa6");

// The index comes from the saved settings and is clamped to the five names: 7 reads as "Talk" and
// -1 as "Dry Voice", so an odd value cannot read past the array.
juce::String presetName (int index)
{
    const char* names[] = { "Dry Voice", "Normal", "Ballad", "Karaoke", "Talk" };
    return tr (names[juce::jlimit (0, 4, index)]);
}

// Writes one indented line for each row, in chain order, each with its own line end. The caller
// can go straight on with the next heading, also after an empty chain.
void appendChain (juce::String& text, const Vst3Payload& chain)
{
    if (chain.rows.empty())
    {
        text << "  " << tr ("No inserts") << "\n";
        return;
    }
    for (const auto& row : chain.rows)
        text << "  " << trWith (row.bypassed ? "{name} (bypassed)" : "{name} (enabled)", { { "name", row.description.name } }) << "\n";
}

/** A blocker line as the conversion describes it, with its kind of problem in the
    interface's language; names and paths stay as they are. */
juce::String shownBlocker (juce::String line)
{
    // The kind is looked for together with the dash before it and the space after it, so the same
    // word elsewhere in a name or path is left as it is.
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    for (const char* kind : { "missing:", "invalid state:", "unavailable:" })
        line = line.replace (dash + kind + " ", dash + tr (kind) + " ");
    // The chain's name is translated only where it opens the line and a dash follows. For "Vocal
    // VST3" the first 10 characters are swapped for the translation and the rest, from the dash
    // on, is kept. A line that opens with neither name keeps its start.
    for (const char* chain : { "Vocal VST3", "Stream VST3" })
        if (line.startsWith (juce::String (chain) + dash))
            return tr (chain) + line.substring ((int)std::strlen (chain));
    return line;
}
} // namespace

// Builds the whole text from the conversion and the blocker list alone and changes neither. Each
// sentence is translated separately, with the values filled in through placeholders.
juce::String buildLegacyReviewText (const LegacyProjectConversion& c, const juce::StringArray& blockers)
{
    const auto settings = decodeVocalSettings (c.builtInPayload.settings);
    const auto details = decodeVocalDetailSettings (c.builtInPayload.details);
    // The order must match the bits of stageMask, because the loop below uses the bit number as
    // the index. A mask of 5 has bits 0 and 2 set and lists "Low Cut, EQ".
    const char* stageNames[] = { "Low Cut", "Gate", "EQ", "Compressor", "De-Esser", "Reverb", "Delay" };
    juce::StringArray stages;
    for (int bit = 0; bit < 7; ++bit)
        if ((settings.stageMask & (1 << bit)) != 0)
            stages.add (tr (stageNames[bit]));

    juce::String text;
    text << trWith (juce::String::fromUTF8 ("{name}  \xe2\x80\xa2  Legacy Combined v{version}"),
                    { { "name", c.document.name }, { "version", juce::String (c.sourceVersion) } })
         << "\n"
         << c.source.getFullPathName() << "\n\n";
    text << tr (legacyConversionNotice()) << "\n\n";
    text << trWith (settings.effectsOn ? "Built-in bank: {preset} (enabled)" : "Built-in bank: {preset} (globally bypassed)",
                    { { "preset", presetName (settings.voicePreset) } })
         << "\n";
    text << "  " << trWith ("Enabled stages: {stages}", { { "stages", stages.isEmpty() ? tr ("none") : stages.joinIntoString (", ") } }) << "\n";
    text << "  "
         << trWith ("Tone {tone}, dynamics {dynamics}, low cut {hz} Hz",
                    { { "tone", juce::String (settings.tone) }, { "dynamics", juce::String (settings.compression) }, { "hz", juce::String (details.lowCutHz) } })
         << "\n";
    // The sentence names the headphones first, so reverbSendB comes before reverbSendA here.
    text << "  "
         << trWith ("Reverb: headphones {headphones}%, stream {stream}% ({link})",
                    { { "headphones", juce::String (settings.reverbSendB) },
                      { "stream", juce::String (settings.reverbSendA) },
                      { "link", tr (settings.reverbSendsLinked ? "linked" : "separate") } })
         << "\n";
    text << "  " << trWith ("Shared delay: {level}%, {time} ms", { { "level", juce::String (settings.echoLevel) }, { "time", juce::String (settings.echoTimeMs) } })
         << "\n";
    // The banks are compared with a default-constructed set, so a single differing value is enough
    // to report saved settings.
    text << "  "
         << tr (c.builtInPayload.fx != VoiceFxParameters {} ? "Custom EQ/compressor banks contain saved settings." : "Custom EQ/compressor banks use defaults.")
         << "\n\n";
    text << tr ("Vocal VST3 bank") << "\n";
    appendChain (text, c.vocalChain);
    text << "\n"
         << tr ("Stream VST3 (separate from your voice mode)") << "\n";
    appendChain (text, c.streamChain);
    text << "\n"
         << tr ("Choose the active voice mode for the new project. The other bank will be kept inactive. This review uses "
                "the last saved file, so unsaved mixer edits are excluded. Audio preview is unavailable.")
         << "\n\n";
    // An empty list is also one of the two conditions under which the dialog offers a mode and the
    // save button, so this closing text and the controls agree.
    if (! blockers.isEmpty())
    {
        juce::StringArray shown;
        for (const auto& line : blockers)
            shown.add (shownBlocker (line));
        text << tr ("Conversion blocked until these entries can be preserved and restored:") << "\n"
             << shown.joinIntoString ("\n");
    }
    else
        text << tr ("No missing or invalid plugin entries found. Vendor state is checked by the host when the copy is opened.");
    return text;
}

// The base class is constructed before shownMessage exists, so the message is chosen once for the
// window and once more for the copy that getShownMessage returns. Both choices must stay the same.
LegacyReviewDialog::LegacyReviewDialog (const LegacyProjectConversion& conversion, const juce::StringArray& blockers,
                                        bool ready, juce::Component& mainComponent)
    : juce::AlertWindow (tr ("Convert to Vocal Preset Project"),
                         tr (ready ? "Review the saved Legacy project before creating a new copy."
                                   : "Review only. Stop audio with the microphone muted before saving a copy."),
                         juce::MessageBoxIconType::NoIcon, &mainComponent)
    , shownMessage (tr (ready ? "Review the saved Legacy project before creating a new copy."
                              : "Review only. Stop audio with the microphone muted before saving a copy."))
{
    // The text box stays 100 pixels narrower than the main window within 360 to 580: a width of
    // 600 gives 500, while 1200 gives 580.
    review.setSize (juce::jlimit (360, 580, mainComponent.getWidth() - 100), 260);
    review.setMultiLine (true, true);
    review.setReadOnly (true);
    review.setScrollbarsShown (true);
    review.setTitle ("Legacy project and proposed conversion");
    review.setText (buildLegacyReviewText (conversion, blockers), false);
    review.setCaretPosition (0);
    // The window only shows the editor; the editor remains a member of this class, which is why
    // the destructor has to take it out again.
    addCustomComponent (&review);

    // Without both conditions the dialog has only its text and "Cancel", and getChosenMode and
    // getSaveAsButton return 0 and null.
    if (ready && blockers.isEmpty())
    {
        addComboBox ("mode", { tr ("Built-in active / Vocal VST3 inactive"), tr ("VST3 active / Built-in inactive") },
                     tr ("Voice processing in the new project"));
        auto* mode = getComboBoxComponent ("mode");
        // The alert window preselects the first entry of a new combo box. Clearing it forces a
        // deliberate choice, and 0 then means that none was made.
        mode->setSelectedId (0, juce::dontSendNotification);
        mode->setTextWhenNothingSelected (tr ("Choose the active mode"));
        addButton (tr (saveAsText), 1);
        auto* save = getSaveAsButton();
        save->setEnabled (false);
        // The raw pointers are to children this window owns, and the handler is stored in one of
        // them. Going back to no selection disables saving again.
        mode->onChange = [mode, save]
        {
            save->setEnabled (mode->getSelectedId() != 0);
        };
    }
    addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
}

LegacyReviewDialog::~LegacyReviewDialog()
{
    // The editor is destroyed before the base class, so it is taken out of the base's list while
    // it still exists. It is the only custom component, hence index 0.
    removeCustomComponent (0);
}

int LegacyReviewDialog::getChosenMode() const
{
    auto* mode = getComboBoxComponent ("mode");
    return mode != nullptr ? mode->getSelectedId() : 0;
}

juce::Button* LegacyReviewDialog::getSaveAsButton() const
{
    // The match is on the translated caption, so it holds while the interface language is the one
    // in which the button was added.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == tr (saveAsText))
            return button;
    return nullptr;
}
} // namespace rvl
