/*
 * Hands app lanes from one application to another and keeps each application's chain as text in a
 * bank. setAppInsertOwner stores the lane's live chain under its old owner, builds nodes from the
 * new owner's text and swaps them in, all as one operation of runChainChange. captureAppInsertBank
 * goes through the same storeLaneInBank but fills a copy for the caller. The two getters only try
 * the chain mutex, so they can return false for a busy host instead of waiting.
 */
#include "dsp/ThreadRole.h"
#include "plugins/VstHost.h"

#include "plugins/VstHostNode.h"
#include "storage/AppInsertChecks.h"
#include "storage/ChainTextChecks.h"
#include "storage/ProjectVstChain.h"
#include "storage/StrictXml.h"
#include "storage/VocalProcessingPayload.h"

#include <algorithm>

/*  Implementation notes

    Each app lane belongs to one application, and the bank remembers the chain of every
    application a lane has had (at most 32, never evicted), so choosing an application
    again brings its chain back. A lane's live chain is the truth for its owner: it is
    stored into the bank before the lane changes hands and whenever the bank is captured.
*/

namespace rvl
{
namespace
{
// One bit for each of lanes 0 to 3, in the form runChainChange takes: lane 2 is 1u << 2, or 4. A
// lane numbered 4 or higher would need a wider mask.
constexpr std::uint32_t allLanes = 0xf;

// The result points into the bank itself, so look the owner up again after adding an entry.
AppInsertOwner* findOwner (AppInsertOwnerBank& bank, const juce::String& identity)
{
    for (auto& owner : bank)
        if (isSameAppInsertIdentity (owner.path, identity))
            return &owner;
    return nullptr;
}

// Text that does not parse counts as not empty, so captureAppInsertBank keeps it rather than
// dropping it.
bool isEmptyChainText (const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> root;
    return parseStrictXml (text, maxChainTextBytes, root).wasOk() && root->getNumChildElements() == 0;
}
} // namespace

// Must run inside a chain change, because serialiseChain walks the live nodes and asks the plugins
// for their state. An unowned lane succeeds without storing anything. An owner already in the bank
// is overwritten, so it does not get a second entry.
juce::Result VstHost::storeLaneInBank (int lane, AppInsertOwnerBank& bank)
{
    if (lane < 0 || lane >= numAppLanes)
        return juce::Result::fail ("Invalid app insert owner");

    const auto& identity = appLaneIdentity[(size_t)lane];
    if (identity.isEmpty())
        return juce::Result::ok();

    juce::String text;
    if (const auto serialised = serialiseChain (appInsert1 + lane, text); serialised.failed())
        return serialised;

    const AppInsertOwner stored { identity, appLaneName[(size_t)lane], std::move (text) };
    if (auto* owner = findOwner (bank, identity))
        *owner = stored;
    else
        bank.push_back (stored);
    return juce::Result::ok();
}

// All lanes are closed together, so the stored chains belong to the same moment. The caller's bank
// is written only at the end and stays as it was after a failure.
juce::Result VstHost::captureAppInsertBank (AppInsertOwnerBank& out)
{
    AppInsertOwnerBank copy;
    const auto captured = runChainChange ([this, &copy]
                                          {
                                              copy = appInsertBank;
                                              for (int lane = 0; lane < numAppLanes; ++lane)
                                                  if (const auto stored = storeLaneInBank (lane, copy); stored.failed())
                                                      return stored;
                                              return validateAppInsertBank (copy);
                                          },
                                          false, allLanes);
    if (captured.failed())
        return captured;

    // Owners without effects are left out of the result only; the host's own bank still remembers
    // them.
    copy.erase (std::remove_if (copy.begin(), copy.end(), [] (const AppInsertOwner& owner)
                                {
                                    return isEmptyChainText (owner.chainXml);
                                }),
                copy.end());
    out = std::move (copy);
    return juce::Result::ok();
}

juce::Result VstHost::setAppInsertOwner (int lane, const juce::String& identity, const juce::String& displayName)
{
    // A name with a line break could never be saved in the bank, so it is refused here too.
    if (lane < 0 || lane >= numAppLanes || (identity.isNotEmpty() && ! isValidAppInsertIdentity (identity))
        || ! isValidAppInsertName (displayName))
        return juce::Result::fail ("Invalid app insert owner");

    NodeList previous; // destroyed once the lane runs again
    return runChainChange ([this, lane, &identity, &displayName, &previous]
                           {
                               const int chain = appInsert1 + lane;
                               auto& nodes = chains[(size_t)chain];
                               if (anyEditorOpen (nodes))
                                   return juce::Result::fail ("Close the app plugin editor before changing application");

                               // Two lanes with the same owner would share one bank entry, and the
                               // lane stored later would overwrite the chain of the other.
                               if (identity.isNotEmpty())
                                   for (int other = 0; other < numAppLanes; ++other)
                                       if (other != lane && isSameAppInsertIdentity (appLaneIdentity[(size_t)other], identity))
                                           return juce::Result::fail ("Application already owns another capture slot");

                               const auto& current = appLaneIdentity[(size_t)lane];
                               // An empty identity means no owner and is compared apart, so
                               // clearing an unowned lane also lands here. The same owner keeps
                               // its nodes and revision; its plugins are only reset and prepared
                               // again, and the display name passed in is not stored.
                               if (identity.isEmpty() ? current.isEmpty() : isSameAppInsertIdentity (current, identity))
                               {
                                   for (auto& node : nodes)
                                       if (node->instance != nullptr)
                                       {
                                           node->instance->reset();
                                           prepareEffect (*node);
                                       }
                                   laneNeedsReprepare[(size_t)lane].store (false);
                                   return juce::Result::ok();
                               }

                               // Storing, checking and adding happen on a copy, so a failure
                               // further down leaves the host's bank unchanged.
                               auto bank = appInsertBank;
                               if (const auto stored = storeLaneInBank (lane, bank); stored.failed())
                                   return stored;
                               if (const auto checked = validateAppInsertBank (bank); checked.failed())
                                   return checked;

                               NodeList built;
                               if (identity.isNotEmpty())
                               {
                                   auto* owner = findOwner (bank, identity);
                                   if (owner == nullptr)
                                   {
                                       // The limit applies only to an application not yet in the
                                       // bank. With 32 remembered, choosing one of them still
                                       // works, while a 33rd is refused.
                                       if (bank.size() >= 32)
                                           return juce::Result::fail ("32 remembered app owners reached; save project before choosing another app. Nothing evicted.");
                                       bank.push_back ({ identity, displayName, writeVstChainXml (Vst3Payload {}) });
                                       owner = &bank.back();
                                   }
                                   if (const auto made = buildAppLaneNodes (owner->chainXml, built, isRecoveryModeActive()); made.failed())
                                       return made;
                               }

                               // buildAppLaneNodes leaves this link null, so it is set here, once
                               // the whole chain has been built.
                               for (auto& node : built)
                                   node->generationLink = &generation;
                               // From here on no step returns a failure, so nodes, bank, identity
                               // and counters change together. After the swap, built holds the old
                               // nodes; with an empty identity the lane ends up without any.
                               std::swap (nodes, built);
                               previous = std::move (built);
                               appInsertBank = std::move (bank);
                               appLaneIdentity[(size_t)lane] = identity;
                               appLaneName[(size_t)lane] = displayName;
                               // Chain tokens compare the owner generation and the revision, so
                               // tokens taken under the old owner are refused from now on.
                               ++appOwnerGeneration[(size_t)lane];
                               ++revision[(size_t)chain];
                               laneNeedsReprepare[(size_t)lane].store (false);
                               return juce::Result::ok();
                           },
                           true, 1u << lane);
}

// Gives the bank as last stored, without the newest state of the live lanes; captureAppInsertBank
// includes that. On false, out is not touched.
bool VstHost::copyAppInsertBank (AppInsertOwnerBank& out) const
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    out = appInsertBank;
    return true;
}

// True with an empty identity means the lane has no owner, while false means a bad lane number or
// a busy host.
bool VstHost::getAppLaneOwner (int lane, juce::String& identity, juce::String& displayName) const
{
    if (lane < 0 || lane >= numAppLanes)
        return false;
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    identity = appLaneIdentity[(size_t)lane];
    displayName = appLaneName[(size_t)lane];
    return true;
}
} // namespace rvl
