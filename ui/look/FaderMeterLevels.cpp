#include "ui/look/FaderMeterView.h"
#include "ui/look/MixerFader.h"
#include "ui/look/PeakReadout.h"
#include "ui/look/WindowVisibility.h"

#include <cmath>
#include <cstring>

// Implementation notes: the pending word is taken with one exchange between two reads of
// the sequence, like a seqlock reader; a read that saw a reset counts as silence for that
// frame. Bar meters repaint only the bands that changed, so one refresh of a busy mixer
// touches a few rows per meter.

namespace rvl
{
namespace
{
int roundHalfEven (double x) { return (int)std::nearbyint (x); } // default rounding mode: ties to even
} // namespace

bool FaderMeterView::isShownAndScrolledIntoView() const
{
    // Asked for every meter on every frame: one walk up the parents tests each for being
    // visible and clips the meter to it, where the framework's conversion walks the whole
    // chain again at each step.
    auto area = getLocalBounds();
    const juce::Component* child = this;
    if (! isVisible())
        return false;
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (! parent->isVisible())
            return false;
        area = (child->isTransformed() ? parent->getLocalArea (child, area) : area + child->getPosition())
                   .getIntersection (parent->getLocalBounds());
        if (area.isEmpty())
            return false;
        child = parent;
    }
    auto* peer = child->getPeer();
    return peer != nullptr && ! isWindowOutOfSight (*peer);
}

void FaderMeterView::resetChannels()
{
    channels = {};
}

bool FaderMeterView::setLevels (PeakMeter& record, bool running, bool stereoWanted, double now)
{
    // A silent meter at rest whose record holds nothing but silence stays as it is drawn,
    // seen or not: most meters of a busy window, every frame. Told from the record's words
    // alone, before the walk up the parents and without taking the pending word (a silent
    // one left there changes nothing the next take gives). Coming back into sight it would
    // start over at the same rest.
    if (running && ! textMeter && initialised && lastRunning && &record == lastRecord)
    {
        const auto s = record.getSequence();
        const auto pending = record.getMaxWord();
        if (s == sequence && s == ballisticsSequence && (pending == PeakMeter::emptyPair || pending == 0) && record.getLastWord() == 0
            && isAtRest ({}, stereoWanted && (s & 2u) == 0))
        {
            lastTime = now;
            levelL = levelR = 0.0f;
            clipFlags = 0;
            return false;
        }
    }

    // 1. Hidden meters cost one visibility test and start over when they come back.
    if (! isShownAndScrolledIntoView())
    {
        initialised = lastRunning = false;
        return false;
    }

    // 2. Reset test.
    const bool reset = ! initialised || ! lastRunning || &record != lastRecord;
    if (reset)
    {
        resetChannels();
        lastTime = 0.0;
        ballisticsSequence = 0;
    }
    initialised = true;
    lastRunning = running;

    // 3. Snapshot.
    MeterSnapshot snap;
    if (running)
    {
        const auto s = record.getSequence();
        snap.sequence = s;
        if ((s & 1u) == 0)
        {
            const auto taken = record.exchangeMaxWord();
            const bool nothingNew = taken == PeakMeter::emptyPair;
            const auto source = nothingNew || reset ? record.getLastWord() : taken;
            if (record.getSequence() == s)
                snap = unpackMeterWord (source, s, ! nothingNew);
        }
    }
    else
    {
        snap.sequence = record.getSequence();
    }

    // 4. A new record or a restarted one forgets its clip latches.
    if (&record != lastRecord || snap.sequence != sequence)
        clipLatch[0] = clipLatch[1] = false;
    lastRecord = &record;
    sequence = snap.sequence;

    // A silent meter at rest stays as it is drawn: most meters of a busy window, every frame.
    if (running && ! textMeter && snap.sequence == ballisticsSequence && isAtRest (snap, stereoWanted && (snap.sequence & 2u) == 0))
    {
        lastTime = now;
        levelL = levelR = 0.0f;
        clipFlags = 0;
        return false;
    }

    // 5. Ballistics.
    if (! running)
    {
        snap.levelL = snap.levelR = 0.0f;
        snap.clipFlags = 0;
        resetChannels();
        lastTime = now;
        ballisticsSequence = snap.sequence;
    }
    else
    {
        if (snap.sequence != ballisticsSequence)
        {
            resetChannels();
            lastTime = now;
            ballisticsSequence = snap.sequence;
        }
        stepMeterChannel (channels[0], snap.levelL, (snap.clipFlags & 1u) != 0, lastTime, now);
        stepMeterChannel (channels[1], snap.levelR, (snap.clipFlags & 2u) != 0, lastTime, now);
        lastTime = now;
        if (snap.clipFlags != 0)
            lastClipTime = now;
    }
    levelL = snap.levelL;
    levelR = snap.levelR;
    clipFlags = snap.clipFlags;

    // 6. Peak readout.
    updateReadout (running, now);

    // 7. Drawn state.
    const bool stereoShown = stereoWanted && (snap.sequence & 2u) == 0;
    const auto bars = barBounds (stereoShown);
    const bool vertical = getHeight() > getWidth();
    int newFill[2] = { 0, 0 }, newPeak[2] = { 0, 0 };
    bool newClip[2] = { false, false };
    for (int c = 0; c < (stereoShown ? 2 : 1); ++c)
    {
        const auto& ch = channels[(size_t)c];
        const float db = stereoShown ? ch.displayDb : juce::jmax (channels[0].displayDb, channels[1].displayDb);
        const float peakDb = stereoShown ? ch.peakDb : juce::jmax (channels[0].peakDb, channels[1].peakDb);
        const double clipUntil = stereoShown ? ch.clipUntil : juce::jmax (channels[0].clipUntil, channels[1].clipUntil);
        const auto bar = bars[(size_t)c];
        const int extent = vertical ? bar.getHeight() : bar.getWidth();
        newFill[c] = roundHalfEven (extent * (double)barProportion (db, textMeter));
        newPeak[c] = roundHalfEven (extent * (double)barProportion (peakDb, textMeter));
        const bool clipActive = now < clipUntil;
        if (textMeter)
            newClip[c] = clipActive;
        else
        {
            if (clipActive)
                clipLatch[c] = true;
            newClip[c] = clipLatch[c];
        }
    }

    // 8. Text of text meters, built only when what it says changed: the level's digits are
    // written on the stack and compared with those shown.
    auto newText = text;
    if (textMeter)
    {
        const bool clipShown = newClip[0] || newClip[1];
        const int textState = ! running ? 0 : clipShown ? 1
                                                        : 2;
        char digits[sizeof (textDigits)];
        size_t length = 0;
        if (textState == 2)
            length = writePeakDecibels (juce::jmax (levelL, levelR), digits, sizeof (digits));
        if (textState != shownTextState || length != textDigitsLength || std::memcmp (digits, textDigits, length) != 0
            || textName != getName())
        {
            shownTextState = textState;
            textDigitsLength = length;
            std::memcpy (textDigits, digits, length);
            textName = getName();
            if (textState == 0)
                newText = textName + "  Offline";
            else if (textState == 1)
                newText = textName + "  CLIP";
            else
                newText = textName + "  " + juce::String (digits, length) + " dBFS";
        }
    }

    // 9. Repaint only what changed.
    if (newFill[0] == fill[0] && newFill[1] == fill[1] && newPeak[0] == peak[0] && newPeak[1] == peak[1]
        && newClip[0] == clip[0] && newClip[1] == clip[1] && newText == text && stereoShown == stereo)
        return false;

    const int oldFill[2] = { fill[0], fill[1] }, oldPeak[2] = { peak[0], peak[1] };
    const bool oldClip[2] = { clip[0], clip[1] };
    const auto oldText = text;
    const bool oldStereo = stereo;
    for (int c = 0; c < 2; ++c)
    {
        fill[c] = newFill[c];
        peak[c] = newPeak[c];
        clip[c] = newClip[c];
    }
    text = newText;
    stereo = stereoShown;
    repaint (repaintArea (oldFill, oldPeak, oldClip, oldText, oldStereo));
    return true;
}

bool FaderMeterView::isAtRest (const MeterSnapshot& snap, bool stereoShown) const
{
    if (snap.levelL != 0.0f || snap.levelR != 0.0f || snap.clipFlags != 0 || stereoShown != stereo)
        return false;
    for (int c = 0; c < 2; ++c)
    {
        const auto& ch = channels[(size_t)c];
        if (ch.displayDb > -60.0f || ch.peakDb > -60.0f || lastTime < ch.clipUntil || fill[c] != 0 || peak[c] != 0
            || clip[c] != clipLatch[c])
            return false;
    }
    return peakReadout == nullptr || (peakReadout->valueDb <= -60.0f && peakReadout->text.isEmpty() && ! peakReadout->clip);
}

void FaderMeterView::updateReadout (bool running, double now)
{
    if (peakReadout == nullptr)
        return;
    auto& r = *peakReadout;
    if (! running)
    {
        r.valueDb = -60.0f;
        r.holdUntil = 0.0;
    }
    else
    {
        const float louder = juce::jmax (levelL, levelR);
        const float db = louder > 0.0f ? 20.0f * std::log10 (louder) : -std::numeric_limits<float>::infinity();
        if (db >= r.valueDb || now > r.holdUntil)
        {
            r.valueDb = db;
            r.holdUntil = now + 2.0;
        }
    }
    // The held value moves by hundredths every frame; its text, shown to a tenth, rarely.
    const float shownDb = running ? r.valueDb : -60.0f;
    const bool newClip = running && r.valueDb > -0.1f;
    const bool sameText = shownDb > r.sameTextAbove && shownDb < r.sameTextBelow;
    if ((! sameText && ! isPeakReadoutText (r.text, shownDb)) || newClip != r.clip)
    {
        r.text = peakReadoutText (shownDb);
        r.clip = newClip;
        r.repaint();
    }
    if (! sameText)
    {
        // Every value within 0.049 of the shown tenth rounds to it; around zero the sign
        // of the text depends on the value's, so there is no such band.
        const auto shown = r.text.getDoubleValue();
        const bool band = r.text.isNotEmpty() && std::abs (shown) > 0.05;
        r.sameTextAbove = band ? juce::jmax (-60.0f, (float)(shown - 0.049)) : 1.0f;
        r.sameTextBelow = band ? (float)(shown + 0.049) : -1.0f;
    }
}

juce::Rectangle<int> FaderMeterView::repaintArea (const int oldFill[2], const int oldPeak[2], const bool oldClip[2],
                                                  const juce::String& oldText, bool oldStereo) const
{
    const auto whole = getLocalBounds();
    if (textMeter || oldStereo != stereo || oldText != text || getWidth() >= getHeight())
        return whole;

    const auto bars = barBounds (stereo);
    juce::Rectangle<int> area;
    auto add = [&area] (juce::Rectangle<int> r)
    {
        if (r.isEmpty())
            return;
        area = area.isEmpty() ? r : area.getUnion (r);
    };
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        const auto bar = bars[(size_t)c];
        const int low = juce::jmin (oldFill[c], fill[c]), high = juce::jmax (oldFill[c], fill[c]);
        add (juce::Rectangle<int> (bar.getX(), bar.getBottom() - high, bar.getWidth(), high - low).getIntersection (bar));
        if (stereo && ((oldFill[c] > 13) != (fill[c] > 13)))
            add ({ bar.getX() - 1, bar.getBottom() - 14, bar.getWidth() + 2, 14 });
        if (oldPeak[c] != peak[c])
            for (const int p : { oldPeak[c], peak[c] })
                if (p > 0)
                {
                    const int top = juce::jmax (p, 2);
                    add ({ bar.getX(), bar.getBottom() - top, bar.getWidth(), 2 });
                }
        if (oldClip[c] != clip[c])
            add (bar.withHeight (juce::jmin (4, bar.getHeight())));
    }
    return area.isEmpty() ? whole : area;
}
} // namespace rvl
