/*
 * Fetches a release record over real TLS from a server on the loopback interface, first without
 * and then with the test's own certificate authority. HttpsLoopback drives the openssl command
 * line: makeCertificates must succeed before start, because the server is launched with server.pem
 * and server.key. The base address carries the port, so it is usable once start has chosen one.
 * The test changes two settings of the update code, the base address and the trusted CA file, and
 * puts them back before it checks the second result.
 */
#include "ui/settings/UpdateCheck.h"

#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace rvl::update
{
namespace
{
/** A test authority and a certificate for 127.0.0.1 made at run time, and an openssl
    s_server answering from a folder with them on a loopback port. Nothing of it reaches
    the system's store: the check trusts the authority through setTrustedCaFile only. */
struct HttpsLoopback
{
    // Declared first because root and www are initialised from it in declaration order.
    test::EngineFolder folder;
    juce::File root { folder.path() };
    juce::File www = root.getChildFile ("www");
    juce::ChildProcess server;
    int port = 0;

    bool run (const juce::StringArray& arguments)
    {
        juce::ChildProcess p;
        // The word after the script becomes $0 and the folder becomes $1; shift drops the folder,
        // so "$@" is the bare command. With exec the command replaces the shell.
        juce::StringArray argv { "/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\" >/dev/null 2>&1", "sh", root.getFullPathName() };
        argv.addArray (arguments);
        return p.start (argv, 0) && p.waitForProcessToFinish (30000) && p.getExitCode() == 0;
    }

    bool makeCertificates()
    {
        // The server is addressed by number, and TLS clients match such an address against an IP
        // entry in subjectAltName.
        root.getChildFile ("server.ext")
            .replaceWithText ("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        const juce::StringArray ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        juce::StringArray ca { "openssl", "req", "-x509" };
        ca.addArray (ec);
        ca.addArray ({ "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Ravelinthorpe test authority",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign" });
        juce::StringArray request { "openssl", "req" };
        request.addArray (ec);
        request.addArray ({ "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1" });
        const juce::StringArray sign { "openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                       "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext" };
        // Signing reads ca.pem, ca.key and server.csr, so both earlier commands must have
        // succeeded.
        return run (ca) && run (request) && run (sign);
    }

    bool start()
    {
        www.getChildFile ("rvl").createDirectory();
        {
            // Port 0 lets the system pick a free port. The inner scope closes the probe, releasing
            // the port before the server binds it.
            juce::StreamingSocket probe;
            if (! probe.createListener (0, "127.0.0.1"))
                return false;
            port = probe.getBoundPort();
        }
        // With -WWW, s_server resolves request paths against its working folder, so
        // /rvl/latest.json is www/rvl/latest.json. The certificate paths are absolute because that
        // folder is not root.
        juce::StringArray argv { "/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\" >/dev/null 2>&1", "sh", www.getFullPathName(),
                                 "openssl", "s_server", "-accept", "127.0.0.1:" + juce::String (port),
                                 "-cert", root.getChildFile ("server.pem").getFullPathName(),
                                 "-key", root.getChildFile ("server.key").getFullPathName(), "-WWW", "-quiet" };
        if (! server.start (argv, 0))
            return false;
        // A plain TCP connect is enough to show that the server listens. Failed tries are 10 ms
        // apart, so giving up takes at least 5 s.
        for (int i = 0; i < 500; ++i)
        {
            juce::StreamingSocket s;
            if (s.connect ("127.0.0.1", port, 100))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    ~HttpsLoopback()
    {
        // Runs before the members are destroyed, so the server is stopped while its folder object
        // still exists.
        if (server.isRunning())
            server.kill();
    }

    juce::String base() const { return "https://127.0.0.1:" + juce::String (port) + "/rvl/"; }
    juce::File authority() const { return root.getChildFile ("ca.pem"); }
};

bool hasOpenssl()
{
    juce::ChildProcess p;
    return p.start (juce::StringArray { "/bin/sh", "-c", "command -v openssl >/dev/null" }, 0) && p.waitForProcessToFinish (5000)
           && p.getExitCode() == 0;
}
} // namespace

TEST (UpdateHttps, aReleaseServedOverHttpsReadsAsNewerOnlyWithTheTestsOwnAuthority)
{
    if (! hasOpenssl())
        GTEST_SKIP() << "openssl missing; scripts/install-deps installs it";
    HttpsLoopback site;
    ASSERT_TRUE (site.makeCertificates());
    ASSERT_TRUE (site.start()) << "s_server did not come up";
    const auto previous = getUpdateBaseUrl();
    ASSERT_TRUE (setUpdateBaseUrl (site.base()));
    // Written after start, since html_url contains the chosen port.
    site.www.getChildFile ("rvl/latest.json")
        .replaceWithText ("{ \"tag_name\": \"v9.1.0\", \"html_url\": \"" + site.base() + "releases/9.1.0\", \"body\": \"Faster meters.\" }");

    // The system's store knows nothing of the test authority: the handshake fails.
    setTrustedCaFile ({});
    const auto untrusted = fetchLatestRelease (site.base() + "latest.json");
    EXPECT_EQ (untrusted.status, 4);
    EXPECT_EQ (untrusted.message, "Could not reach the update server.");

    setTrustedCaFile (site.authority());
    const auto r = fetchLatestRelease (site.base() + "latest.json");
    setTrustedCaFile ({});
    setUpdateBaseUrl (previous);
    EXPECT_EQ (r.status, 3) << r.message;
    EXPECT_EQ (r.responseCode, 200);
    // The tag "v9.1.0" is expected back without its leading v.
    EXPECT_EQ (r.version, "9.1.0");
    EXPECT_EQ (r.pageUrl, site.base() + "releases/9.1.0");
    EXPECT_EQ (r.notes, "Faster meters.");
}
} // namespace rvl::update
