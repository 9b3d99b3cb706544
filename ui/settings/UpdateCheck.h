#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl::update
{
/** The version this build reports to the update site and compares releases with. */
inline constexpr const char* installedVersion = "1.0.1";

/** The update site's base URL unless a setting names another. */
inline constexpr const char* defaultUpdateBaseUrl = "https://updates.ravelinthorpe.app/";

/** Sets the update site's base URL for this process. Refused (false, base unchanged) unless
    it begins with "https://", ends with "/", has a host and holds no white space or quote,
    so that the trusted-link prefix always ends at a path boundary. [any thread] */
bool setUpdateBaseUrl (const juce::String& base);
juce::String getUpdateBaseUrl();

/** The release description the main window's check asks for: the base URL + "latest.json". */
juce::String getReleaseUrl();

struct VersionNumber
{
    int major = 0, minor = 0, patch = 0;
    bool valid = false;
};

struct CheckState
{
    bool automatic = true;
    std::int64_t lastCheck = 0; // ms since 1970 of the last started check; 0 = never
    juce::String skipped;
};

struct ReleaseInfo
{
    juce::String version, pageUrl, installerUrl, notes;
    bool valid = false;
};

/** One check's outcome. status: 0 no check in this run, 1 checking, 2 up to date, 3 newer
    release available, 4 failure. */
struct Result
{
    int status = 0;
    juce::String version, pageUrl, installerUrl, notes, message;
    int responseCode = 0;
};

VersionNumber parseVersion (const juce::String& text);
ReleaseInfo parseReleaseJson (const juce::String& json);

/** The release description as it came from the server: refused (not valid) unless it is
    strict UTF-8 JSON within the body's cap and 64 levels of nesting. [any thread] */
ReleaseInfo parseReleaseJson (const void* utf8, size_t numBytes);
Result evaluateRelease (const ReleaseInfo& info, const juce::String& installed);

/** True for an https link under the update site's base URL, shorter than 1,024 characters,
    with no space, quote, angle bracket, backslash or control break. */
bool isTrustedDownloadUrl (const juce::String& url);

CheckState readCheckState (const juce::File& file);
bool writeCheckState (const CheckState& state, const juce::File& file);

/** Makes caFile the only authority the release check trusts in this process; an empty file
    goes back to the system's store. Only tests call it: they trust a CA they made. [any thread] */
void setTrustedCaFile (const juce::File& caFile);

/** One GET of the release description, following at most 3 redirects that stay on the same
    scheme, host and port. Blocks for up to about 8 s per request. [worker thread] */
Result fetchLatestRelease (const juce::String& releaseUrl);
} // namespace rvl::update
