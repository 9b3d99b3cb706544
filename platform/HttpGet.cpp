#include "platform/HttpGet.h"

#include <curl/curl.h>

#include <memory>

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

struct EasyDeleter
{
    void operator() (CURL* c) const { curl_easy_cleanup (c); }
};

struct ListDeleter
{
    void operator() (curl_slist* l) const { curl_slist_free_all (l); }
};

bool initialiseOnce()
{
    static const bool ok = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}
} // namespace

HttpAnswer httpGet (const juce::String& url, const juce::StringArray& headers, int timeoutMs, size_t bodyLimit,
                    const juce::File& caFile)
{
    HttpAnswer answer;
    if (! initialiseOnce())
        return answer;
    std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
    if (easy == nullptr)
        return answer;

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& h : headers)
        if (auto* grown = curl_slist_append (list.get(), h.toRawUTF8()))
        {
            (void)list.release();
            list.reset (grown);
        }

    Transfer transfer;
    transfer.limit = bodyLimit;
    auto* c = easy.get();
    curl_easy_setopt (c, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (c, CURLOPT_TIMEOUT_MS, (long)timeoutMs);
    curl_easy_setopt (c, CURLOPT_CONNECTTIMEOUT_MS, (long)timeoutMs);
    curl_easy_setopt (c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt (c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt (c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt (c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile.existsAsFile())
    {
        curl_easy_setopt (c, CURLOPT_CAINFO, caFile.getFullPathName().toRawUTF8());
        curl_easy_setopt (c, CURLOPT_CAPATH, nullptr);
    }

    const auto code = curl_easy_perform (c);
    long status = 0;
    curl_easy_getinfo (c, CURLINFO_RESPONSE_CODE, &status);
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
