/*  Implementation notes

    The path is walked one component at a time with lstat, as the kernel would resolve it,
    and every link met is read and its target put in front of what is left. What is
    checked is what another user could change to redirect the path: each link (only its
    owner can remove it from a folder that no one else can write), and every entry passed
    on the way, the folders that hold the links, the folders of the targets and the final
    entry. Where none of them belongs to anyone but this user or root and none is
    writable by a group or by others, no one else can make the path lead elsewhere, so
    what the checks saw is what a later open, hash or load reaches. The sticky bit is no
    exemption: in /tmp anyone can create the name a path will pass through.
*/

#include "platform/TrustedLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

namespace rvl::platform
{
namespace
{
constexpr int maxLinks = 40;

std::deque<std::string> splitComponents (const std::string& path)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        const auto end = path.find ('/', start);
        const auto part = path.substr (start, end == std::string::npos ? std::string::npos : end - start);
        if (! part.empty() && part != ".")
            parts.push_back (part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

std::string parentOf (const std::string& real)
{
    const auto slash = real.find_last_of ('/');
    return slash == 0 || slash == std::string::npos ? std::string ("/") : real.substr (0, slash);
}

std::string childOf (const std::string& real, const std::string& name)
{
    return real == "/" ? "/" + name : real + "/" + name;
}

bool ownedByUserOrRoot (const struct stat& info) noexcept
{
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

bool writableByOthers (const struct stat& info) noexcept
{
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}
} // namespace

bool isSymbolicLink (const juce::File& path) noexcept
{
    struct stat info
    {
    };
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

LinkResolution resolveTrustedLinks (const juce::File& path)
{
    LinkResolution result;
    const std::string text = path.getFullPathName().toStdString();
    if (text.empty() || text[0] != '/')
    {
        result.real = path;
        result.refusedLink = path.getFullPathName().isEmpty() ? juce::String ("(empty path)") : path.getFullPathName();
        return result;
    }

    auto pending = splitComponents (text);
    std::string real = "/";
    std::string firstLink;
    int links = 0;
    bool trusted = true;
    bool exists = true;

    const auto checkEntry = [&trusted] (const struct stat& info)
    {
        if (! ownedByUserOrRoot (info) || (! S_ISLNK (info.st_mode) && writableByOthers (info)))
            trusted = false;
    };

    struct stat rootInfo
    {
    };
    if (::lstat ("/", &rootInfo) == 0)
        checkEntry (rootInfo);

    while (! pending.empty())
    {
        const auto name = pending.front();
        pending.pop_front();
        if (name == "..")
        {
            real = parentOf (real);
            continue;
        }

        const auto candidate = childOf (real, name);
        struct stat info
        {
        };
        if (::lstat (candidate.c_str(), &info) != 0)
        {
            // What does not exist yet is named as written below the real part.
            exists = false;
            real = candidate;
            for (const auto& rest : pending)
                real = rest == ".." ? parentOf (real) : childOf (real, rest);
            break;
        }

        checkEntry (info);
        if (! S_ISLNK (info.st_mode))
        {
            real = candidate;
            continue;
        }

        if (firstLink.empty())
            firstLink = candidate;
        result.followedLink = true;
        char target[4096];
        const auto length = ::readlink (candidate.c_str(), target, sizeof target);
        if (++links > maxLinks || length <= 0 || length >= (ssize_t)sizeof target)
        {
            trusted = false;
            exists = false;
            real = candidate;
            break;
        }
        const std::string targetText (target, target + length);
        auto parts = splitComponents (targetText);
        pending.insert (pending.begin(), parts.begin(), parts.end());
        if (targetText[0] == '/')
            real.resize (1); // the real path always starts with "/"
    }

    result.exists = exists;
    if (! result.followedLink)
    {
        result.real = path;
        return result;
    }
    result.real = juce::File (juce::String::fromUTF8 (real.c_str()));
    if (! trusted)
        result.refusedLink = juce::String::fromUTF8 (firstLink.c_str());
    return result;
}
} // namespace rvl::platform
