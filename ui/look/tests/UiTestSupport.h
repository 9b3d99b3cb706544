#pragma once

#include "platform/X11Atoms.h"
#include "ui/look/Translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace rvl::test
{
/** JUCE's GUI side for the whole test process, with this thread as the message thread. It is
    never shut down: JUCE's shutdown run from a static destructor would meet lists that other
    static destructors have already taken apart. */
inline void ensureJuceGui()
{
    static auto* gui = [] {
        platform::ensureWindowManagerAtoms(); // the tests' X server has no window manager
        return new juce::ScopedJuceInitialiser_GUI();
    }();
    juce::ignoreUnused (gui);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

/** Sets the interface language for one test and puts the previous one back. */
struct ScopedUiLanguage
{
    explicit ScopedUiLanguage (bool vietnamese)
        : previous (vietnameseUi().load())
    {
        vietnameseUi() = vietnamese;
    }
    ~ScopedUiLanguage() { vietnameseUi() = previous; }

    const bool previous;
};

/** A GUI test: JUCE initialised, English interface unless the test switches it. */
class UiTest : public ::testing::Test
{
protected:
    UiTest() { ensureJuceGui(); } // before the members of derived fixtures are built

    ScopedUiLanguage language { false };
};
} // namespace rvl::test
