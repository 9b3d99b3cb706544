/*
 * Fetches a release description over HTTPS, parses it strictly and compares its version with the
 * installed one, and also reads and writes the small file that remembers past checks.
 * fetchLatestRelease drives the network path: it follows redirects, passes the body to
 * parseReleaseJson and lets evaluateRelease turn that into a status and message. Links are
 * accepted only under the current base URL, so changing the base also changes which releases parse
 * as valid. The base URL and the CA file are process-wide, each behind its own mutex. Failures
 * come back as status 4, not as exceptions thrown here.
 */
#include "ui/settings/UpdateCheck.h"

#include "platform/HttpGet.h"
#include "storage/AtomicFile.h"
#include "storage/StateFile.h"
#include "storage/StrictJson.h"
#include "storage/StrictXml.h"

#include <mutex>

// Implementation notes: redirects are followed here, not by the HTTP layer, so that each
// hop can be checked against the first URL's origin before it is requested; an untrusted
// hop reads as an unreadable answer, as an untrusted release link does.

namespace rvl::update
{
namespace
{
constexpr int stateFileLimit = 16384;
constexpr int bodyLimit = 524288;
constexpr int notesLimit = 4000;
constexpr int connectionTimeoutMs = 8000;
constexpr int redirectLimit = 3;
const juce::String unreadableText = "The release information could not be read.";

std::mutex baseLock;
juce::String baseUrl = defaultUpdateBaseUrl;

std::mutex caLock;
juce::File trustedCaFile;

// Quotes, angle brackets, backslashes and white space could end or alter a link where it is later
// used, so a URL holding one of them is refused outright, not escaped.
bool hasUnsafeCharacter (const juce::String& url)
{
    return url.containsAnyOf (" \"'<>\\\r\n\t");
}

/** "scheme://host:port" of an absolute URL, or empty. */
juce::String originOf (const juce::String& url)
{
    // The text is compared as written apart from letter case: a host with an explicit default port
    // and the same host without one count as different origins.
    const auto schemeEnd = url.indexOf ("://");
    if (schemeEnd <= 0)
        return {};
    const auto rest = url.substring (schemeEnd + 3);
    const auto hostEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = hostEnd < 0 ? rest : rest.substring (0, hostEnd);
    // Text before an @ is user information, not the host, and could make a foreign address look
    // familiar; such URLs get an empty origin.
    if (authority.isEmpty() || authority.containsChar ('@'))
        return {};
    return url.substring (0, schemeEnd).toLowerCase() + "://" + authority.toLowerCase();
}
} // namespace

bool setUpdateBaseUrl (const juce::String& base)
{
    // The final slash matters to isTrustedDownloadUrl: without it, a plain prefix test would also
    // accept a longer host name that merely begins with the base's host.
    if (! base.startsWith ("https://") || ! base.endsWith ("/") || hasUnsafeCharacter (base) || originOf (base).isEmpty())
        return false;
    const std::lock_guard<std::mutex> hold (baseLock);
    baseUrl = base;
    return true;
}

juce::String getUpdateBaseUrl()
{
    const std::lock_guard<std::mutex> hold (baseLock);
    return baseUrl;
}

juce::String getReleaseUrl() { return getUpdateBaseUrl() + "latest.json"; }

VersionNumber parseVersion (const juce::String& text)
{
    auto t = text.trim();
    if (t.startsWithIgnoreCase ("v"))
        t = t.substring (1);
    t = t.upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("+", false, false);

    VersionNumber v;
    if (t.isEmpty())
        return v;
    juce::StringArray pieces;
    pieces.addTokens (t, ".", "");
    if (pieces.size() < 1 || pieces.size() > 3)
        return v;
    int numbers[3] = { 0, 0, 0 };
    for (int i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        // Six digits cap a part at 999999, which fits an int, so getIntValue cannot overflow. The
        // digit test also rules out signs and inner spaces.
        if (piece.length() < 1 || piece.length() > 6 || ! piece.containsOnly ("0123456789"))
            return v;
        numbers[i] = piece.getIntValue();
    }
    v.major = numbers[0];
    v.minor = numbers[1];
    v.patch = numbers[2];
    v.valid = true;
    return v;
}

bool isTrustedDownloadUrl (const juce::String& url)
{
    const auto base = getUpdateBaseUrl();
    // The comparison is case-sensitive, and the link is tested against the base as it is now, not
    // as it was when the release was fetched.
    return base.startsWith ("https://") && url.startsWith (base) && url.length() < 1024 && ! hasUnsafeCharacter (url);
}

ReleaseInfo parseReleaseJson (const juce::String& json)
{
    return parseReleaseJson (json.toRawUTF8(), json.getNumBytesAsUTF8());
}

ReleaseInfo parseReleaseJson (const void* utf8, size_t numBytes)
{
    ReleaseInfo info;
    juce::var root;
    if (parseStrictJson (utf8, numBytes, root, { .maxBytes = (size_t)bodyLimit }).failed())
        return info;
    auto* object = root.getDynamicObject();
    if (object == nullptr || root.isArray())
        return info;
    const auto flag = [object] (const char* key)
    {
        // Only a JSON true counts; a missing key or the string "true" reads as false.
        const auto value = object->getProperty (key);
        return value.isBool() && (bool)value;
    };
    const auto text = [] (const juce::var& value)
    {
        return value.isString() ? value.toString() : juce::String();
    };
    // Returning here leaves valid false, so a draft or prerelease ends up as status 4 in
    // evaluateRelease, not as "up to date".
    if (flag ("draft") || flag ("prerelease"))
        return info;
    const auto v = parseVersion (text (object->getProperty ("tag_name")));
    if (! v.valid)
        return info;
    const auto page = text (object->getProperty ("html_url"));
    if (! isTrustedDownloadUrl (page))
        return info;

    // Rebuilt from the parsed numbers, so a tag "v1.2" is stored as "1.2.0". shouldShowUpdate
    // compares versions as text and relies on this one spelling.
    info.version = juce::String (v.major) + "." + juce::String (v.minor) + "." + juce::String (v.patch);
    info.pageUrl = page;
    // Line breaks are converted before the cut, so the 4000 characters are counted on the final
    // text.
    info.notes = text (object->getProperty ("body")).replace ("\r\n", "\n").substring (0, notesLimit);
    // Assets are optional. The first .exe with a trusted link wins; without one installerUrl stays
    // empty and openReleaseDownload falls back to the release page.
    if (const auto* assets = object->getProperty ("assets").getArray())
    {
        for (const auto& asset : *assets)
        {
            const auto name = text (asset.getProperty ("name", {}));
            const auto link = text (asset.getProperty ("browser_download_url", {}));
            if (name.endsWithIgnoreCase (".exe") && isTrustedDownloadUrl (link))
            {
                info.installerUrl = link;
                break;
            }
        }
    }
    info.valid = true;
    return info;
}

Result evaluateRelease (const ReleaseInfo& info, const juce::String& installed)
{
    Result result;
    if (! info.valid)
    {
        result.status = 4;
        result.message = unreadableText;
        return result;
    }
    result.version = info.version;
    result.pageUrl = info.pageUrl;
    result.installerUrl = info.installerUrl;
    result.notes = info.notes;
    const auto release = parseVersion (info.version);
    const auto have = parseVersion (installed);
    const int releaseParts[] = { release.major, release.minor, release.patch };
    const int haveParts[] = { have.major, have.minor, have.patch };
    bool newer = false;
    // The first part that differs decides: 1.2.0 against 1.1.9 is newer at the second part, and
    // the 0 against 9 is never looked at. Equal or older releases give status 2. An installed text
    // that does not parse counts as 0.0.0.
    for (int i = 0; i < 3; ++i)
        if (releaseParts[i] != haveParts[i])
        {
            newer = releaseParts[i] > haveParts[i];
            break;
        }
    result.status = newer ? 3 : 2;
    return result;
}

CheckState readCheckState (const juce::File& file)
{
    CheckState state;
    juce::String text;
    // An unreadable, oversized or malformed file gives the defaults: automatic checks on, no last
    // check and nothing skipped.
    if (! readStateFile (file, stateFileLimit - 1, text).wasOk())
        return state;
    std::unique_ptr<juce::XmlElement> root;
    if (! parseStrictXml (text, stateFileLimit - 1, root).wasOk() || root == nullptr || ! root->hasTagName ("UpdateCheck"))
        return state;

    if (root->hasAttribute ("automatic"))
    {
        // An absent attribute keeps the default of on, but one that is present and blank reads as
        // off, because its first character is then the terminating zero.
        const auto first = root->getStringAttribute ("automatic").trimStart()[0];
        state.automatic = first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
    }
    const auto last = root->getStringAttribute ("lastCheck").trimStart();
    // Only the leading digits are used: "123abc" reads as 123, while "-5" has none and becomes 0,
    // which means never checked.
    const auto digits = last.initialSectionContainingOnly ("0123456789");
    // At most 18 digits: the number fits in 64 bits; a longer text is not a time we wrote.
    state.lastCheck = digits.isNotEmpty() && digits.length() <= 18 ? digits.getLargeIntValue() : 0;
    const auto skipped = root->getStringAttribute ("skipped");
    // Text that is not a version is dropped, so a damaged entry cannot suppress an update.
    if (parseVersion (skipped).valid)
        state.skipped = skipped.substring (0, 20);
    return state;
}

bool writeCheckState (const CheckState& state, const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;
    juce::XmlElement root ("UpdateCheck");
    root.setAttribute ("version", 1);
    root.setAttribute ("automatic", state.automatic ? 1 : 0);
    // Milliseconds since 1970 exceed a 32-bit int, so the time is stored as text and read back
    // digit by digit.
    root.setAttribute ("lastCheck", juce::String (state.lastCheck));
    if (state.skipped.isNotEmpty())
        root.setAttribute ("skipped", state.skipped);
    return writeFileAtomically (file, root.toString(), true).wasOk();
}

void setTrustedCaFile (const juce::File& caFile)
{
    const std::lock_guard<std::mutex> hold (caLock);
    trustedCaFile = caFile;
}

Result fetchLatestRelease (const juce::String& releaseUrl)
{
    Result result;
    // Every hop is compared with the origin of the first URL, not with that of the previous hop.
    const auto origin = originOf (releaseUrl);
    const juce::StringArray headers { "Accept: application/json", "Cache-Control: no-cache",
                                      juce::String ("User-Agent: Ravelinthorpe/") + installedVersion };
    juce::File caFile;
    {
        // The path is copied once, so all hops use the same CA file and the lock is not held
        // during a blocking request.
        const std::lock_guard<std::mutex> hold (caLock);
        caFile = trustedCaFile;
    }
    auto address = releaseUrl;
    for (int hop = 0;; ++hop)
    {
        const auto answer = platform::httpGet (address, headers, connectionTimeoutMs, (size_t)bodyLimit, caFile);
        const auto status = answer.status;
        result.responseCode = status;
        if (status == 0)
        {
            result.status = 4;
            result.message = "Could not reach the update server.";
            return result;
        }
        // Redirects are followed at hops 0, 1 and 2, which makes four requests at most. A redirect
        // at hop 3 falls through and is reported as an ordinary answer, for example 302.
        if (status >= 300 && status < 400 && hop < redirectLimit)
        {
            auto location = answer.location;
            // A path such as "/x" is completed with the first origin. "//host/x" names another
            // host and is left alone; having no scheme, it yields an empty origin and fails the
            // match below, as does a relative "x".
            if (location.startsWith ("/") && ! location.startsWith ("//"))
                location = origin + location;
            if (location.isEmpty() || originOf (location) != origin || hasUnsafeCharacter (location))
            {
                result.status = 4;
                result.message = unreadableText;
                return result;
            }
            address = location;
            continue;
        }
        if (status == 404)
        {
            result.status = 4;
            result.message = "No release has been published yet.";
            return result;
        }
        if (status != 200)
        {
            result.status = 4;
            result.message = "The update server answered " + juce::String (status) + ".";
            return result;
        }
        const auto& body = answer.body;
        const auto evaluated = evaluateRelease (parseReleaseJson (body.getData(), body.getSize()), installedVersion);
        // evaluateRelease returns a fresh Result without a response code, so the code is kept
        // aside and put back after the assignment.
        const auto code = result.responseCode;
        result = evaluated;
        result.responseCode = code;
        return result;
    }
}
} // namespace rvl::update
