/*  Fuzz target over the update check's release description: the body of the server's
    answer as the worker reads it, through the release reader and the evaluation against
    the installed version. The same entry point is replayed over the seed corpus by a
    normal test.

    Invariants checked beyond "no crash": the strict reader's (see StrictJsonFuzz.h); every
    outcome is up to date, newer, or the failure with status 4 and its sentence; a readable
    description has a valid version, a trusted page, an installer link that is empty or
    trusted, and notes of at most 4,000 characters.
*/

#include "storage/fuzz/StrictJsonFuzz.h"
#include "ui/settings/UpdateCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    using namespace rvl::update;
    constexpr size_t bodyLimit = 524288; // what the check reads of an answer
    if (size > bodyLimit)
        return 0;

    juce::var parsed;
    rvl::fuzz::checkStrictJson (data, size, parsed, { .maxBytes = bodyLimit });

    const auto info = parseReleaseJson (data, size);
    const auto result = evaluateRelease (info, installedVersion);
    if (! info.valid)
    {
        if (result.status != 4 || result.message != "The release information could not be read.")
            std::abort();
        return 0;
    }
    if (parsed.getDynamicObject() == nullptr || parsed.isArray())
        std::abort();
    if ((result.status != 2 && result.status != 3) || result.message.isNotEmpty() || ! parseVersion (info.version).valid
        || ! isTrustedDownloadUrl (info.pageUrl) || (info.installerUrl.isNotEmpty() && ! isTrustedDownloadUrl (info.installerUrl))
        || info.notes.length() > 4000)
        std::abort();
    return 0;
}
