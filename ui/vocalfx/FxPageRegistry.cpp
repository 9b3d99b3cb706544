/*
 * Builds the editor's pages in a fixed order and hands their ownership to the caller.
 */
#include "ui/vocalfx/FxPageRegistry.h"

#include "ui/vocalfx/AirPage.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/WarmthPage.h"

namespace rvl
{
// A position in the vector is not a stage id: Noise has id 1 but sits at index 3, so find a page
// through its descriptor. FxPage keeps references to the engine and the look-and-feel, which must
// outlive the pages.
std::vector<std::unique_ptr<FxPage>> createEffectPages (AudioEngine& e, VelquistLookAndFeel& laf)
{
    // One line per page: a page that gets its controls replaces its descriptor page here.
    std::vector<std::unique_ptr<FxPage>> pages;
    pages.push_back (std::make_unique<EqPage> (e, laf));
    pages.push_back (std::make_unique<DescriptorPage> (e, laf, fxpages::compressor));
    pages.push_back (std::make_unique<DescriptorPage> (e, laf, fxpages::deEsser));
    pages.push_back (std::make_unique<DescriptorPage> (e, laf, fxpages::noise));
    pages.push_back (std::make_unique<WarmthPage> (e, laf));
    pages.push_back (std::make_unique<AirPage> (e, laf));
    pages.push_back (std::make_unique<DescriptorPage> (e, laf, fxpages::reverb));
    pages.push_back (std::make_unique<DescriptorPage> (e, laf, fxpages::delay));
    return pages;
}
} // namespace rvl
