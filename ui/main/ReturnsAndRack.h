// Returns and rack room: the Shared FX Returns and the embedded rack in the window.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
class EmbeddedRack;
class ReturnsSection;
struct MainServices;
struct MusicApplication;
struct ProjectDocument;

/** The Shared FX Returns and the embedded rack of the main window: the Returns section, the
    effects area's source tabs and rack, and what the window and the project ask of them.
    Both parts exist only with an engine outside the design preview. [message thread] */
class ReturnsAndRack
{
public:
    explicit ReturnsAndRack (MainServices& services);
    ~ReturnsAndRack();

    /** Makes the Returns section and the embedded rack (once, with an engine only). */
    void create();
    /** Destroys the rack, then the Returns (the window's own children go after them). */
    void destroy();

    void addSharedFxReturn();
    void removeSharedFxReturn (int slot, int dialogResult);
    void refreshReturnStrips();
    void applySharedReturns (const ProjectDocument& document);
    juce::Result captureSharedReturns (ProjectDocument& document);
    void applyAppReturnSends (int appSlot, const MusicApplication& application);
    void rememberAppReturnSends (int appSlot, const juce::String& path);
    void openReturnFx (int slot);
    void showReturnChain (int slot);
    void showAppInsertChain (int appSlot);
    void resetEmbeddedRack();
    void refreshEmbeddedRack();
    /** A project waits, or a vocal switch is requested or running. */
    bool isDocumentOperationPending() const;
    /** The main window's own dialog slot is taken. */
    bool isModalPromptOpen() const;
    /** The vocal preset controls show only for the Vocal source. */
    void followEffectsSource (bool vocalSource);
    /** How many Returns the window makes room for. */
    int getActiveReturns() const noexcept { return activeReturns; }
    void setActiveReturns (int count) noexcept { activeReturns = count; }

    ReturnsSection* getReturnsSection() const noexcept { return returnsSection.get(); }
    EmbeddedRack* getEmbeddedRack() const noexcept { return embeddedRack.get(); }

private:
    MainServices& services;
    std::unique_ptr<ReturnsSection> returnsSection;
    std::unique_ptr<EmbeddedRack> embeddedRack;
    int activeReturns = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReturnsAndRack)
};
} // namespace rvl
