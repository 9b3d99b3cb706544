#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rvl::test
{
/** The "{name}" placeholders of a UTF-8 text (a name of lowercase ASCII letters), left to right,
    each as its byte offset and length; of "{{n}}" only the inner "{n}" counts. */
inline std::vector<std::pair<size_t, size_t>> namedPlaceholders (const std::string& text)
{
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '{')
            continue;
        auto end = i + 1;
        while (end < text.size() && text[end] >= 'a' && text[end] <= 'z')
            ++end;
        if (end > i + 1 && end < text.size() && text[end] == '}')
        {
            found.emplace_back (i, end + 1 - i);
            i = end;
        }
    }
    return found;
}
} // namespace rvl::test
