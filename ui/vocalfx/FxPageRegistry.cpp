#include "ui/vocalfx/FxPageRegistry.h"

#include "ui/vocalfx/AirPage.h"
#include "ui/vocalfx/CompPage.h"
#include "ui/vocalfx/DeEssPage.h"
#include "ui/vocalfx/DelayPage.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/NoisePage.h"
#include "ui/vocalfx/ReverbPage.h"
#include "ui/vocalfx/WarmthPage.h"

namespace rvl
{
std::vector<std::unique_ptr<FxPage>> createEffectPages (AudioEngine& e, VelquistLookAndFeel& laf)
{
    // One line per page, in the rail's order.
    std::vector<std::unique_ptr<FxPage>> pages;
    pages.push_back (std::make_unique<EqPage> (e, laf));
    pages.push_back (std::make_unique<CompPage> (e, laf));
    pages.push_back (std::make_unique<DeEssPage> (e, laf));
    pages.push_back (std::make_unique<NoisePage> (e, laf));
    pages.push_back (std::make_unique<WarmthPage> (e, laf));
    pages.push_back (std::make_unique<AirPage> (e, laf));
    pages.push_back (std::make_unique<ReverbPage> (e, laf));
    pages.push_back (std::make_unique<DelayPage> (e, laf));
    return pages;
}
} // namespace rvl
