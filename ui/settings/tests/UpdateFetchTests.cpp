/*
 * Runs the update check from the request to the dialog: a fetch against a small HTTP server on
 * this machine, a service that fetches on a worker thread and delivers on the message thread, and
 * the dialog choices that follow. The server's handler turns a request and its index into an
 * answer; an empty answer leaves the client waiting. A result's status is 1 while a check runs, 2
 * for nothing newer, 3 for a newer release and 4 for a failure. The base address and link launcher
 * are process-wide, so tests that change them set them back.
 */
#include "ui/settings/UpdateCheck.h"
#include "ui/settings/UpdateDialog.h"
#include "ui/settings/UpdateService.h"
#include "ui/settings/tests/LoopbackHttpServer.h"

#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace rvl::update
{
namespace
{
using test::LoopbackHttpServer;

// Turns a raw request into a form that is easy to search: the request line is dropped, and the
// headers are sorted so that their order on the wire does not matter. Host: x followed by Accept:
// y becomes Accept: y|Host: x.
juce::String headerLines (const juce::String& head)
{
    juce::StringArray lines;
    lines.addLines (head.trim());
    lines.remove (0);
    lines.sort (true);
    return lines.joinIntoString ("|");
}
} // namespace

TEST (UpdateFetch, sendsTheThreeHeadersAndReadsAnHttpBasedAnswerAsUnreadable)
{
    // The page link is http: under an https base it is never trusted, so even a 200 answer
    // with a newer version reads as unreadable.
    const juce::String body = "{ \"tag_name\": \"9.0.0\", \"html_url\": \"http://127.0.0.1/r\" }";
    LoopbackHttpServer server ([&] (const juce::String&, int)
                               {
                                   return LoopbackHttpServer::answer (200, "OK", body);
                               });
    const auto r = fetchLatestRelease (server.url ("/rvl/latest.json"));
    EXPECT_EQ (r.status, 4);
    EXPECT_EQ (r.message, "The release information could not be read.");
    EXPECT_EQ (r.responseCode, 200);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].startsWith ("GET /rvl/latest.json HTTP/1.1\r\n")) << requests[0];
    const auto headers = headerLines (requests[0]);
    // The bar after the value pins its end, so a longer Accept value would not match. User-Agent
    // is tested without a bar because it may come last after sorting.
    EXPECT_TRUE (headers.contains ("Accept: application/json|")) << headers;
    EXPECT_TRUE (headers.contains ("Cache-Control: no-cache|")) << headers;
    EXPECT_TRUE (headers.contains ("User-Agent: Ravelinthorpe/1.0.1")) << headers;
    EXPECT_FALSE (headers.contains ("Accept: */*")) << headers;
}

TEST (UpdateFetch, everyFailureHasItsSentence)
{
    struct Case
    {
        const char* name;
        int status;
        const char* reason;
        const char* message;
    };
    const Case cases[] = {
        { "nothing published", 404, "Not Found", "No release has been published yet." },
        { "server trouble", 503, "Service Unavailable", "The update server answered 503." },
        { "teapot", 418, "I'm a teapot", "The update server answered 418." },
    };
    for (const auto& c : cases)
    {
        LoopbackHttpServer server ([&] (const juce::String&, int)
                                   {
                                       return LoopbackHttpServer::answer (c.status, c.reason, "x");
                                   });
        const auto r = fetchLatestRelease (server.url ("/latest.json"));
        EXPECT_EQ (r.status, 4) << c.name;
        EXPECT_EQ (r.message, c.message) << c.name;
        EXPECT_EQ (r.responseCode, c.status) << c.name;
    }

    // The block below yields the port of a server that is gone by the time of the fetch, so the
    // connection finds nobody listening. With no HTTP answer the response code stays 0.
    int port = 0;
    {
        LoopbackHttpServer gone ([] (const juce::String&, int)
                                 {
                                     return juce::String();
                                 });
        port = gone.port();
    }
    const auto r = fetchLatestRelease ("http://127.0.0.1:" + juce::String (port) + "/latest.json");
    EXPECT_EQ (r.status, 4);
    EXPECT_EQ (r.message, "Could not reach the update server.");
    EXPECT_EQ (r.responseCode, 0);
}

TEST (UpdateFetch, theBodyIsReadToItsCapSoAnOversizedDescriptionDoesNotParse)
{
    // The text before the closing quote is 524288 + 10 characters long, so a read that stops at
    // 524288 bytes ends inside the body string and leaves JSON without its closing quote and
    // brace.
    const juce::String prefix = "{ \"tag_name\": \"1.0.0\", \"html_url\": \"https://x/\", \"body\": \"";
    const auto body = prefix + juce::String::repeatedString ("a", 524288 - prefix.length() + 10) + "\" }";
    LoopbackHttpServer server ([&] (const juce::String&, int)
                               {
                                   return LoopbackHttpServer::answer (200, "OK", body);
                               });
    const auto r = fetchLatestRelease (server.url ("/latest.json"));
    EXPECT_EQ (r.status, 4);
    EXPECT_EQ (r.message, "The release information could not be read.");
}

namespace
{
/** A trusted base, and the status and message a description served over HTTP ends in. */
struct HostileRelease : ::testing::Test
{
    // With this base the page link in valid() is accepted, and v1.2 is newer than the installed
    // 1.0.1. An undisturbed description therefore ends in status 3, and a 4 can be put down to the
    // member a test adds.
    juce::String previous = getUpdateBaseUrl();
    void SetUp() override { ASSERT_TRUE (setUpdateBaseUrl ("https://updates.example.test/")); }
    void TearDown() override { setUpdateBaseUrl (previous); }

    static juce::String valid (const juce::String& extraMember)
    {
        return R"({ "tag_name": "v1.2", "html_url": "https://updates.example.test/r/1.2", "body": "notes")"
               + (extraMember.isEmpty() ? "" : ", " + extraMember) + " }";
    }

    static Result fetch (const juce::String& body)
    {
        LoopbackHttpServer server ([&] (const juce::String&, int)
                                   {
                                       return LoopbackHttpServer::answer (200, "OK", body);
                                   });
        return fetchLatestRelease (server.url ("/latest.json"));
    }
};
} // namespace

TEST_F (HostileRelease, aDescriptionOf100000BracketsOrNestedPast64LevelsIsAFailureWithStatus4)
{
    struct Case
    {
        const char* name;
        juce::String body;
    };
    // The outer object counts as the first level, so 64 arrays inside it make 65, one too many,
    // while the 63 in the check below make exactly 64. A parser that recursed without a limit
    // could exhaust its stack on the bodies with 100,000 levels.
    const Case cases[] = {
        { "100,000 open brackets", juce::String::repeatedString ("[", 100000) },
        { "100,000 open members", juce::String::repeatedString (R"({"a":)", 100000) },
        { "a deep member in a valid description", valid (R"("assets": )" + juce::String::repeatedString ("[", 100000)) },
        { "65 levels closed again", valid (R"("x": )" + juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64)) },
    };
    ASSERT_EQ (fetch (valid (R"("x": )" + juce::String::repeatedString ("[", 63) + juce::String::repeatedString ("]", 63))).status, 3)
        << "64 levels in all are read";
    for (const auto& c : cases)
    {
        const auto r = fetch (c.body);
        EXPECT_EQ (r.status, 4) << c.name;
        EXPECT_EQ (r.message, "The release information could not be read.") << c.name;
        EXPECT_EQ (r.responseCode, 200) << c.name;
    }
}

TEST_F (HostileRelease, aDescriptionWithANumberTooLargeFor64BitsOrAHugeExponentIsAFailureWithStatus4)
{
    struct Case
    {
        const char* name;
        const char* member;
    };
    // Both ids would wrap to 1 in 64-bit arithmetic: 2^64 + 1 leaves 1, and so does -(2^64 - 1).
    // 1e309 lies above the largest double, about 1.8e308.
    const Case cases[] = {
        { "an id of 2^64 + 1", R"("id": 18446744073709551617)" },
        { "its negative twin", R"("id": -18446744073709551615)" },
        { "a huge exponent", R"("score": 1e99999999999999999999)" },
        { "a double beyond the range", R"("score": 1e309)" },
    };
    ASSERT_EQ (fetch (valid (R"("id": 9223372036854775807)")).status, 3) << "the largest int64 is read";
    for (const auto& c : cases)
    {
        const auto r = fetch (valid (c.member));
        EXPECT_EQ (r.status, 4) << c.name;
        EXPECT_EQ (r.message, "The release information could not be read.") << c.name;
    }
}

TEST (UpdateFetch, threeSameOriginRedirectsAreFollowedAndAFourthOrOneElsewhereIsNot)
{
    struct Case
    {
        const char* name;
        int redirects;
        juce::String location; // empty: same origin
        int status;
        const char* message;
        int requests;
    };
    // Requests are numbered from 0. With three hops, requests 0 to 2 get a 302 and request 3 gets
    // the 404, which makes four. With four hops, request 3 gets a 302 as well, and that answer is
    // reported instead of followed. A redirect to another host or scheme ends after the first
    // request, with the sentence for unreadable information.
    const Case cases[] = {
        { "three hops", 3, {}, 4, "No release has been published yet.", 4 },
        { "four hops", 4, {}, 4, "The update server answered 302.", 4 },
        { "another host", 1, "http://localhost:1/latest.json", 4, "The release information could not be read.", 1 },
        { "another scheme", 1, "https://127.0.0.1/latest.json", 4, "The release information could not be read.", 1 },
    };
    for (const auto& c : cases)
    {
        // The handler needs the address of the server it is being passed to, so it goes through a
        // pointer that is filled in after construction. That must happen before the fetch, which
        // triggers the first request.
        LoopbackHttpServer* self = nullptr;
        LoopbackHttpServer server ([&] (const juce::String&, int index)
                                   {
                                       if (index < c.redirects)
                                           return LoopbackHttpServer::answer (302, "Found", "", "Location: " + (c.location.isNotEmpty() ? c.location : self->url ("/hop" + juce::String (index + 1))) + "\r\n");
                                       return LoopbackHttpServer::answer (404, "Not Found", "");
                                   });
        self = &server;
        const auto r = fetchLatestRelease (server.url ("/latest.json"));
        EXPECT_EQ (r.status, c.status) << c.name;
        EXPECT_EQ (r.message, c.message) << c.name;
        EXPECT_EQ (server.requests().size(), c.requests) << c.name;
    }
}

TEST (UpdateFetch, aServerThatNeverAnswersEndsTheCheckAfterTheTimeOut)
{
    LoopbackHttpServer server ([] (const juce::String&, int)
                               {
                                   return juce::String();
                               });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto r = fetchLatestRelease (server.url ("/latest.json"));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_EQ (r.status, 4);
    EXPECT_EQ (r.message, "Could not reach the update server.");
    // The lower bound shows that the client really waited instead of giving up at once; the upper
    // one leaves room for a slow machine.
    EXPECT_GE (waited, 7500.0);
    EXPECT_LT (waited, 20000.0);
}

namespace
{
struct ServiceTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse: the message manager is there
    // before and after the rest, and stateFile needs the path of the folder.
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    juce::File stateFile = juce::File (folder.path()).getChildFile ("update-check.xml");
};

Result newer (const juce::String& version)
{
    Result r;
    r.status = 3;
    r.version = version;
    return r;
}
} // namespace

TEST_F (ServiceTest, aCheckWritesItsStartTimeRunsOnceAtATimeAndDeliversOnTheMessageThread)
{
    // Holds the worker inside its fetch until the test lets it go, so the running state can be
    // examined without a race.
    std::atomic<bool> release { false };
    Service service (stateFile, "http://127.0.0.1:1/latest.json", [&] (const juce::String&)
                     {
                         while (! release.load())
                             juce::Thread::sleep (2);
                         return newer ("2.0.0");
                     });
    const auto threads = Service::threadsStarted();
    int calls = 0, lateCalls = 0;
    bool onMessageThread = false;
    const auto before = juce::Time::currentTimeMillis();
    service.checkNow (true, [&] (Result& r, bool manual)
                      {
                          ++calls;
                          onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                          EXPECT_TRUE (manual);
                          EXPECT_EQ (r.version, "2.0.0");
                      });
    EXPECT_EQ (service.result.status, 1);
    EXPECT_NE (service.alive, nullptr);
    EXPECT_GE (readCheckState (stateFile).lastCheck, before) << "written when the check starts";

    // A request made during a running check is dropped together with its callback. It is neither
    // queued nor attached to the first one, so lateCalls is still 0 at the end.
    service.checkNow (false, [&] (Result&, bool)
                      {
                          ++lateCalls;
                      });
    EXPECT_EQ (Service::threadsStarted() - threads, 1) << "no second thread while a check runs";

    release = true;
    // The result arrives as a message, so the loop must be pumped here; sleeping on this thread
    // would keep the callback from running.
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return calls == 1;
                                  },
                                  5000));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (lateCalls, 0);
    EXPECT_EQ (service.result.status, 3);
    EXPECT_EQ (service.alive, nullptr);
    EXPECT_EQ (service.shared, nullptr);
}

TEST_F (ServiceTest, aServiceDestroyedWhileItsWorkerRunsDropsTheLateResult)
{
    // These stand outside the block because the worker outlives the service and still uses them
    // through references.
    std::atomic<bool> release { false }, fetched { false };
    int calls = 0;
    {
        Service service (stateFile, "u", [&] (const juce::String&)
                         {
                             while (! release.load())
                                 juce::Thread::sleep (2);
                             fetched = true;
                             return newer ("2.0.0");
                         });
        service.checkNow (false, [&] (Result&, bool)
                          {
                              ++calls;
                          });
    }
    // A new service may take the same address; the old check's message must still be dropped.
    Service next (stateFile, "u", [] (const juce::String&)
                  {
                      return Result {};
                  });
    release = true;
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return fetched.load();
                                  },
                                  5000));
    // fetched is set before the fetch returns, so the worker may not have finished yet. The
    // predicate stays false on purpose and pumps for the full 200 ms, giving a message that was
    // not dropped time to arrive.
    test::pumpUntil ([]
                     {
                         return false;
                     },
                     200);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (next.result.status, 0);
}

TEST (UpdateSchedule, theDailyRuleAtItsBoundaryAndWithTheClockSetBack)
{
    struct Case
    {
        const char* name;
        bool automatic;
        std::int64_t lastCheck, now;
        bool due;
    };
    const std::int64_t t = 1800000000000;
    // A day is 24 * 60 * 60 * 1000 = 86400000 ms, and the boundary itself counts as due. A last
    // check in the future is due as well; otherwise a clock set back by a month would silence the
    // check for that month. The off switch wins even when no check was ever made.
    const Case cases[] = {
        { "exactly a day", true, t, t + 86400000, true },
        { "a millisecond short", true, t, t + 86399999, false },
        { "never checked", true, 0, t, true },
        { "clock set back", true, t, t - 1, true },
        { "automatic off", false, 0, t, false },
    };
    for (const auto& c : cases)
    {
        CheckState s;
        s.automatic = c.automatic;
        s.lastCheck = c.lastCheck;
        EXPECT_EQ (isAutomaticCheckDue (s, c.now), c.due) << c.name;
    }

    EXPECT_TRUE (shouldShowUpdate (newer ("1.2.0"), false, ""));
    EXPECT_FALSE (shouldShowUpdate (newer ("1.2.0"), false, "1.2.0")) << "a skipped version stays silent";
    EXPECT_TRUE (shouldShowUpdate (newer ("1.2.0"), true, "1.2.0")) << "a manual check still shows it";
    Result upToDate;
    upToDate.status = 2;
    EXPECT_FALSE (shouldShowUpdate (upToDate, true, ""));
    EXPECT_EQ (updateStatusLineText ("1.2.0"), "Ravelinthorpe 1.2.0 is available: Settings > About and updates.");
}

TEST_F (ServiceTest, theDialogsButtonsOpenTheTrustedLinkRememberASkipOrDoNothing)
{
    const auto previous = getUpdateBaseUrl();
    ASSERT_TRUE (setUpdateBaseUrl ("https://updates.example.test/"));
    juce::StringArray opened;
    // Takes the place of the browser and records the links. It refers to the local opened, so it
    // must be removed before the test returns.
    setReleaseLinkLauncher ([&] (const juce::String& url)
                            {
                                opened.add (url);
                            });
    Service service (stateFile, "u", [] (const juce::String&)
                     {
                         return Result {};
                     });
    auto r = newer ("1.2.0");
    r.pageUrl = "https://updates.example.test/r/1.2.0";
    r.installerUrl = "https://updates.example.test/Setup.exe";

    // 0 is Later, 1 opens the installer link, and 2 stores the version as skipped. The state file
    // must still be absent after 0, so that choice has to run before 2.
    completeUpdateDialog (0, service, r);
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_FALSE (stateFile.exists()) << "Later writes nothing";
    completeUpdateDialog (1, service, r);
    EXPECT_EQ (opened, juce::StringArray ("https://updates.example.test/Setup.exe"));
    completeUpdateDialog (2, service, r);
    EXPECT_EQ (readCheckState (stateFile).skipped, "1.2.0");

    opened.clear();
    // The return value is the link that was opened: the installer if it is accepted, else the
    // page, else an empty string.
    EXPECT_EQ (openReleaseDownload ("1.2.0", r.pageUrl, "https://elsewhere.test/Setup.exe"), r.pageUrl) << "installer elsewhere: the page";
    EXPECT_EQ (openReleaseDownload ("1.2.0", "https://elsewhere.test/r", "http://updates.example.test/Setup.exe"), "") << "nothing trusted: nothing";
    EXPECT_EQ (opened, juce::StringArray (r.pageUrl));

    const auto en = updateDialogTexts ("1.2.0", false);
    EXPECT_EQ (en.title, "Update available");
    EXPECT_EQ (en.message, "Ravelinthorpe 1.2.0 is available. You have 1.0.1.\nDownload opens the installer in your browser. Close Ravelinthorpe before running it; settings and presets are kept.");
    const auto vi = updateDialogTexts ("1.2.0", true);
    EXPECT_EQ (vi.message, juce::String::fromUTF8 ("Đã có Ravelinthorpe 1.2.0. Bạn đang dùng 1.0.1.\nTải về sẽ mở bộ cài trong trình duyệt. Đóng Ravelinthorpe trước khi chạy; cài đặt và preset được giữ nguyên."));
    EXPECT_EQ (vi.later, juce::String::fromUTF8 ("Để sau"));

    // The launcher and the base address would otherwise carry over into tests that run later in
    // the same process.
    setReleaseLinkLauncher ({});
    setUpdateBaseUrl (previous);
}
} // namespace rvl::update
