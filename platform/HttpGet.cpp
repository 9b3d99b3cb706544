#include "platform/HttpGet.h"

#include "platform/LibraryForwards.h"

#include <curl/curl.h>

#include <memory>
#include <type_traits>

namespace rvl::platform
{
namespace
{
struct Transfer
{
    juce::MemoryBlock body;
    size_t limit = 0;
    juce::String location;
    long status = 0; // of the last status line seen
    bool cut = false;
};

size_t onBody (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    const auto room = t.limit - juce::jmin (t.limit, t.body.getSize());
    t.body.append (data, juce::jmin (bytes, room));
    // Anything past the limit ends the transfer; what was read stays.
    if (bytes <= room)
        return bytes;
    t.cut = true;
    return 0;
}

size_t onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    const auto line = juce::String::fromUTF8 (data, (int)juce::jmin<size_t> (bytes, 8192));
    if (line.startsWithIgnoreCase ("HTTP/"))
    {
        t.location.clear(); // a new response's headers
        t.status = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    }
    else if (line.startsWithIgnoreCase ("location:"))
        t.location = line.fromFirstOccurrenceOf (":", false, false).trim();
    return bytes;
}

// libcurl and its TLS, LDAP and Kerberos trees are opened on the first request, not linked:
// every process would otherwise load them at start-up, each scanner child of a scan too.
struct Curl
{
    decltype (&curl_global_init) globalInit = nullptr;
    decltype (&curl_easy_init) easyInit = nullptr;
    decltype (&curl_easy_setopt) setopt = nullptr;
    decltype (&curl_easy_perform) perform = nullptr;
    decltype (&curl_easy_getinfo) getinfo = nullptr;
    decltype (&curl_easy_cleanup) cleanup = nullptr;
    decltype (&curl_slist_append) slistAppend = nullptr;
    decltype (&curl_slist_free_all) slistFreeAll = nullptr;
    bool usable = false;

    Curl()
    {
        // Kept for the life of the process: curl's global state lives in it.
        auto* lib = openLibraryForLife ("libcurl.so.4");
        if (lib == nullptr)
            return;
        const auto bind = [lib] (auto& fn, const char* name)
        {
            fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (librarySymbol (lib, name));
            return fn != nullptr;
        };
        usable = bind (globalInit, "curl_global_init") && bind (easyInit, "curl_easy_init") && bind (setopt, "curl_easy_setopt")
                 && bind (perform, "curl_easy_perform") && bind (getinfo, "curl_easy_getinfo")
                 && bind (cleanup, "curl_easy_cleanup") && bind (slistAppend, "curl_slist_append")
                 && bind (slistFreeAll, "curl_slist_free_all") && globalInit (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }
};

const Curl* openCurl()
{
    static const Curl curl;
    return curl.usable ? &curl : nullptr;
}

struct EasyDeleter
{
    const Curl* curl;
    void operator() (CURL* c) const { curl->cleanup (c); }
};

struct ListDeleter
{
    const Curl* curl;
    void operator() (curl_slist* l) const { curl->slistFreeAll (l); }
};
} // namespace

HttpAnswer httpGet (const juce::String& url, const juce::StringArray& headers, int timeoutMs, size_t bodyLimit,
                    const juce::File& caFile)
{
    HttpAnswer answer;
    const auto* curl = openCurl();
    if (curl == nullptr)
        return answer;
    std::unique_ptr<CURL, EasyDeleter> easy (curl->easyInit(), EasyDeleter { curl });
    if (easy == nullptr)
        return answer;

    std::unique_ptr<curl_slist, ListDeleter> list (nullptr, ListDeleter { curl });
    for (const auto& h : headers)
        if (auto* grown = curl->slistAppend (list.get(), h.toRawUTF8()))
        {
            (void)list.release();
            list.reset (grown);
        }

    Transfer transfer;
    transfer.limit = bodyLimit;
    auto* c = easy.get();
    curl->setopt (c, CURLOPT_URL, url.toRawUTF8());
    curl->setopt (c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->setopt (c, CURLOPT_FOLLOWLOCATION, 0L);
    curl->setopt (c, CURLOPT_NOSIGNAL, 1L);
    curl->setopt (c, CURLOPT_TIMEOUT_MS, (long)timeoutMs);
    curl->setopt (c, CURLOPT_CONNECTTIMEOUT_MS, (long)timeoutMs);
    curl->setopt (c, CURLOPT_HTTPHEADER, list.get());
    curl->setopt (c, CURLOPT_WRITEFUNCTION, onBody);
    curl->setopt (c, CURLOPT_WRITEDATA, &transfer);
    curl->setopt (c, CURLOPT_HEADERFUNCTION, onHeader);
    curl->setopt (c, CURLOPT_HEADERDATA, &transfer);
    curl->setopt (c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->setopt (c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile.existsAsFile())
    {
        curl->setopt (c, CURLOPT_CAINFO, caFile.getFullPathName().toRawUTF8());
        curl->setopt (c, CURLOPT_CAPATH, nullptr);
    }

    const auto code = curl->perform (c);
    long status = 0;
    curl->getinfo (c, CURLINFO_RESPONSE_CODE, &status);
    // A body cut at the limit or short of its announced length still counts as an answer
    // (what came is judged by its reader); a transfer that failed otherwise does not.
    if (code == CURLE_OK)
        answer.status = (int)status;
    else if (transfer.cut || code == CURLE_PARTIAL_FILE)
        answer.status = (int)(status != 0 ? status : transfer.status);
    answer.location = transfer.location;
    answer.body = std::move (transfer.body);
    return answer;
}
} // namespace rvl::platform
