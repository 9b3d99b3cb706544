/*
 * Holds the update check to its rules by feeding fixed texts and two state files to the parsing,
 * deciding and storing functions and recording each answer as a named check. One run takes
 * versions, release texts, schedule and service in turn into a single log, which then becomes the
 * results. The release text is built from the site address the application itself reports, so the
 * link checks follow that address when it changes. Schedule and service keep separate files in the
 * report folder, so neither sees the other's saved choices.
 */
#include "selfcheck/UpdateSelfTest.h"

#include "selfcheck/SuiteFrame.h"
#include "ui/settings/UpdateCheck.h"
#include "ui/settings/UpdateDialog.h"
#include "ui/settings/UpdateService.h"

/*  Implementation notes
    The release fixture is written compactly ("draft":false), so that the draft and
    pre-release variants are plain text replacements of it. The suite's own service gets an
    https address under the reserved ".invalid" domain and no check is ever started on it:
    nothing here can reach the network. */

namespace rvl
{
namespace
{
using selftest::CheckLog;

// 24 x 60 x 60 x 1000; the schedule checks place the last check just under one day back and one
// full day ahead.
constexpr std::int64_t dayMs = 86400000;
const char* const unreachableReleaseUrl = "https://updates.ravelinthorpe.invalid/latest.json";

const selftest::SuitePolicy& updatePolicy()
{
    // Built by the lambda on the first call and shared afterwards, so the returned reference stays
    // valid for the rest of the run.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--update-selftest";
        p.resultFile = "update-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions.form = selftest::ExceptionPolicy::Form::none;
        p.failedWriteExitCode = 1;
        return p;
    }();
    return policy;
}

// The base has to end in a slash, as file names are appended to it directly. The notes file stands
// before the installer, so a reader that simply takes the first asset picks the wrong link. The
// doubled backslashes keep the line break escaped in the JSON text; it becomes a real one only in
// parsing.
juce::String releaseFixture (const juce::String& base)
{
    return "{\"tag_name\":\"v1.0.1\",\"html_url\":\"" + base + "\",\n        \"draft\":false,\"prerelease\":false,"
           + "\"body\":\"Fixes.\\r\\nMore.\",\"assets\":[{\"name\":\"notes.txt\",\"browser_download_url\":\"" + base
           + "notes.txt\"},\n        {\"name\":\"Ravelinthorpe-1.0.1-x64-Setup.exe\",\"browser_download_url\":\"" + base
           + "download/Ravelinthorpe-1.0.1-x64-Setup.exe\"}]}";
}

/** a is a later version than b, by their three numbers in order. */
bool newer (const juce::String& a, const juce::String& b)
{
    const auto x = update::parseVersion (a), y = update::parseVersion (b);
    const int left[] = { x.major, x.minor, x.patch }, right[] = { y.major, y.minor, y.patch };
    // The first number that differs decides: v1.10.0 is later than 1.9.9 because 10 beats 9 in
    // second place, where comparing the texts would order them the other way.
    for (int i = 0; i < 3; ++i)
        if (left[i] != right[i])
            return left[i] > right[i];
    return false;
}

// Formats the three numbers alone, so a suffix such as -beta in the parsed text cannot come back.
juce::String writtenBack (const update::VersionNumber& v)
{
    return juce::String (v.major) + "." + juce::String (v.minor) + "." + juce::String (v.patch);
}

void checkVersions (CheckLog& log)
{
    // The expected version is written out here, so it has to be raised together with the version
    // the application reports.
    log.record ("Running version is 1.0.1", juce::String (update::installedVersion) == "1.0.1");

    const auto base = update::getUpdateBaseUrl();
    // The slash matters because addresses are made by plain joining, here base plus "latest.json".
    log.record ("Update site is https and ends in a slash",
                base.startsWith ("https://") && base.endsWith ("/") && base + "latest.json" == update::getReleaseUrl());

    // Covers a leading v, a two-digit number and a version of one number, then the two refusals:
    // equal is not newer, and a lower first number loses.
    log.record ("Version order", newer ("1.0.1", "1.0.0") && newer ("v1.10.0", "1.9.9") && newer ("2", "1.99.99")
                                     && ! newer ("1.0.0", "1.0.0") && ! newer ("0.9.0", "1.0.0"));

    const auto beta = update::parseVersion ("1.2.3-beta");
    // Can only fall from true to false, so one accepted junk text fails the check whatever the
    // others give.
    bool junkRefused = true;
    for (const auto* junk : { "", "1.x", "1.2.3.4", "latest", "1..2" })
        junkRefused = junkRefused && ! update::parseVersion (junk).valid;
    log.record ("Suffixes ignored, junk refused",
                beta.valid && beta.major == 1 && beta.minor == 2 && beta.patch == 3 && writtenBack (beta) == "1.2.3" && junkRefused);
}

void checkReleases (CheckLog& log)
{
    const auto base = update::getUpdateBaseUrl();
    const auto fixture = releaseFixture (base);
    const auto release = update::parseReleaseJson (fixture);
    const auto notesAsset = base + "notes.txt";
    // The tag's leading v is gone from the version, the installer is chosen although it is the
    // second asset, and the notes' CR LF has become a single LF.
    log.record ("Release read", release.valid && release.version == "1.0.1" && release.installerUrl.endsWith ("Setup.exe")
                                    && release.installerUrl != notesAsset && release.notes == "Fixes.\nMore.");

    // Status 3 stands for an offered release; the next check expects 2 for the same or an older
    // one, and an unreadable reply gives 4.
    log.record ("Newer release is offered", update::evaluateRelease (release, "1.0.0").status == 3);
    log.record ("Same or older release is not",
                update::evaluateRelease (release, "1.0.1").status == 2 && update::evaluateRelease (release, "2.0.0").status == 2);

    // A replacement whose pattern is absent returns the text unchanged. The check therefore
    // compares both variants with the fixture first, or a change in its spacing would leave the
    // plain release under test.
    const auto draft = fixture.replace ("\"draft\":false", "\"draft\":true");
    const auto prerelease = fixture.replace ("\"prerelease\":false", "\"prerelease\":true");
    log.record ("Draft and pre-release ignored", draft != fixture && prerelease != fixture && ! update::parseReleaseJson (draft).valid
                                                     && ! update::parseReleaseJson (prerelease).valid);

    const auto installerLink = base + "download/Ravelinthorpe-1.0.1-x64-Setup.exe";
    // The closing quote after the base limits this to the page link; the asset links start with
    // the same base but run on past it.
    const auto foreignPage = fixture.replace ("\"html_url\":\"" + base + "\"", "\"html_url\":\"https://elsewhere.example.org/release\"");
    const auto foreignInstaller = fixture.replace (installerLink, "http://elsewhere.example.org/Ravelinthorpe-1.0.1-x64-Setup.exe");
    const auto withForeignInstaller = update::parseReleaseJson (foreignInstaller);
    // The two links fail differently: a foreign page makes the whole release invalid, while a
    // foreign installer leaves it valid with an empty installer link. The site's own address is
    // refused as well when it uses http or contains a space.
    log.record ("Links outside the download site refused",
                foreignPage != fixture && ! update::parseReleaseJson (foreignPage).valid && foreignInstaller != fixture
                    && withForeignInstaller.valid && withForeignInstaller.installerUrl.isEmpty()
                    && ! update::isTrustedDownloadUrl (base.replace ("https://", "http://"))
                    && ! update::isTrustedDownloadUrl (base + "a b"));

    // An empty array is well-formed JSON but not a release object. A failed parse may be passed
    // straight on to the evaluation, which answers 4 instead of "up to date".
    log.record ("Broken JSON fails quietly", ! update::parseReleaseJson ("not json").valid && ! update::parseReleaseJson ("[]").valid
                                                 && update::evaluateRelease (update::parseReleaseJson ("not json"), "1.0.1").status == 4);
}

void checkSchedule (CheckLog& log, const juce::File& folder)
{
    const auto stateFile = folder.getChildFile ("update-check.xml");
    // With no file present, the read has to supply the defaults that the first-launch check
    // expects.
    stateFile.deleteFile();
    auto state = update::readCheckState (stateFile);
    const auto now = juce::Time::currentTimeMillis();
    log.record ("First launch is due", state.automatic && state.lastCheck == 0 && state.skipped.isEmpty()
                                           && update::isAutomaticCheckDue (state, now));

    // One minute short of a day: 86400000 - 60000 = 86340000 ms ago, which is still too early.
    state.lastCheck = now - (dayMs - 60000);
    log.record ("Not again within a day", ! update::isAutomaticCheckDue (state, now));
    // A last check in the future gives a negative elapsed time; a plain "has a day passed" test
    // would refuse until the clock caught up.
    state.lastCheck = now + dayMs;
    log.record ("A clock set back still allows a check", update::isAutomaticCheckDue (state, now));

    update::CheckState off;
    off.automatic = false;
    // Zero would be due at once with the switch on, so only the switch can cause the refusal.
    off.lastCheck = 0;
    log.record ("Off means never automatic", ! update::isAutomaticCheckDue (off, now));

    off.skipped = "1.0.1";
    const bool written = update::writeCheckState (off, stateFile);
    const auto saved = update::readCheckState (stateFile);
    log.record ("Choices are saved", written && ! saved.automatic && saved.skipped == "1.0.1");

    // The entities read back as <x>, which is no version, and "abc" is no number, so both fields
    // have to return to their empty defaults.
    const bool oddWritten = stateFile.replaceWithText ("<UpdateCheck automatic=\"1\" skipped=\"&lt;x&gt;\" lastCheck=\"abc\"/>");
    const auto odd = update::readCheckState (stateFile);
    log.record ("Odd saved values fall back", oddWritten && odd.skipped.isEmpty() && odd.lastCheck == 0);
}

void checkService (CheckLog& log, const juce::File& folder)
{
    const auto serviceFile = folder.getChildFile ("service.xml");
    // A fetcher that answers without a request; the service never starts a check anyway.
    update::Service service (serviceFile, unreachableReleaseUrl, [] (const juce::String&)
                             {
                                 update::Result unread;
                                 unread.status = 4;
                                 return unread;
                             });
    // The result is put in by hand and judged against 1.0.0, so that 1.0.1 counts as newer without
    // a check being run.
    service.result = update::evaluateRelease (update::parseReleaseJson (releaseFixture (update::getUpdateBaseUrl())), "1.0.0");
    log.record ("Available is worth telling", service.result.status == 3 && service.result.version != service.state.skipped
                                                  && update::shouldShowUpdate (service.result, false, service.state.skipped));

    service.state.skipped = "1.0.1";
    const bool skipWritten = update::writeCheckState (service.state, service.stateFile);
    // The two calls differ only in the middle argument: true shows the skipped version all the
    // same, false keeps it quiet.
    log.record ("Skipped version stays quiet unless asked",
                skipWritten && service.result.status == 3 && service.result.version == service.state.skipped
                    && update::shouldShowUpdate (service.result, true, service.state.skipped)
                    && ! update::shouldShowUpdate (service.result, false, service.state.skipped));

    service.state.automatic = false;
    const bool offWritten = update::writeCheckState (service.state, service.stateFile);
    // Read back from the path given to the constructor, not from the service's memory, so it shows
    // that the switch reached the disk.
    log.record ("Service keeps the switch", offWritten && ! update::readCheckState (serviceFile).automatic);
}
} // namespace

int runUpdateSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (updatePolicy(), tokens, [] (selftest::SuiteRun& run)
                               {
                                   auto& log = run.getLog();
                                   checkVersions (log);
                                   checkReleases (log);
                                   checkSchedule (log, run.getReportFolder());
                                   checkService (log, run.getReportFolder());

                                   auto results = run.startResults();
                                   // Taken after the last group, so the array holds the checks of
                                   // all four.
                                   results.getDynamicObject()->setProperty ("checks", juce::var (log.getChecks()));
                                   return run.finish (results);
                               });
}
} // namespace rvl
