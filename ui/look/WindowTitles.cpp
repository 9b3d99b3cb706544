/*
 * Keeps each registered window's name, and the native title behind it, in step with an English
 * source text that may be translated. A static map holds one listener per window. Registering, or
 * refreshing all titles, sets the component name, and the listener's callbacks pass that name on
 * to the platform. An entry lasts until its window is deleted.
 */
#include "ui/look/WindowTitles.h"

#include "platform/NativeWindowHints.h"
#include "ui/look/Translation.h"

#include <map>
#include <memory>

namespace rvl
{
namespace
{
class TitleKeeper final : private juce::ComponentListener
{
public:
    TitleKeeper (juce::Component& w, const juce::String& english, bool translate_)
        : window (w)
        , englishTitle (english)
        , translate (translate_)
    {
        window.addComponentListener (this);
    }
    ~TitleKeeper() override { window.removeComponentListener (this); }

    void setEnglish (const juce::String& english, bool translate_)
    {
        englishTitle = english;
        translate = translate_;
        apply();
    }

    void apply()
    {
        const auto shown = translate ? tr (englishTitle) : englishTitle;
        // Setting an equal name triggers no callback, so the native title is then handed over
        // directly.
        if (window.getName() != shown)
            window.setName (shown); // tells the peer through componentNameChanged
        else
            giveNativeTitle();
    }

private:
    void giveNativeTitle()
    {
        // A window not yet on the desktop has no peer; the hierarchy and visibility callbacks try
        // again later.
        if (auto* peer = window.getPeer())
            platform::setNativeWindowTitle ((std::uintptr_t)peer->getNativeHandle(), window.getName().toStdString());
    }

    void componentNameChanged (juce::Component&) override { giveNativeTitle(); }
    void componentParentHierarchyChanged (juce::Component&) override { giveNativeTitle(); }
    void componentVisibilityChanged (juce::Component&) override { giveNativeTitle(); }
    void componentBeingDeleted (juce::Component&) override;

    juce::Component& window;
    juce::String englishTitle;
    bool translate;
};

std::map<juce::Component*, std::unique_ptr<TitleKeeper>>& keepers()
{
    static std::map<juce::Component*, std::unique_ptr<TitleKeeper>> all;
    return all;
}

void TitleKeeper::componentBeingDeleted (juce::Component& c)
{
    // Nothing may touch a member after this line. The window still exists here, so the destructor
    // can unregister from it.
    keepers().erase (&c); // deletes this
}
} // namespace

void keepShownTitle (juce::Component& window, const juce::String& englishTitle, bool translate)
{
    auto& all = keepers();
    auto found = all.find (&window);
    if (found == all.end())
        found = all.emplace (&window, std::make_unique<TitleKeeper> (window, englishTitle, translate)).first;
    // Needed for a new keeper too, since its constructor only stores the text and registers.
    found->second->setEnglish (englishTitle, translate);
}

void refreshShownTitles()
{
    for (auto& [window, keeper] : keepers())
        keeper->apply();
}
} // namespace rvl
