#pragma once

namespace rvl::platform
{
/** Names the calling thread as top -H, ps -L and a profile show it: at most 15 bytes of
    name are kept. Best effort. [the thread itself] */
void nameCurrentThread (const char* name) noexcept;
} // namespace rvl::platform
