#pragma once

namespace rvl::platform
{
/** Names the calling thread as top -H, ps -L and a profile show it: at most 15 bytes of
    name are kept. Best effort. [the thread itself] */
void nameCurrentThread (const char* name) noexcept;

/** Names every other thread of this process that carries the name `inherited`: threads a
    library made on a named thread of ours (JACK's client threads, made on the thread that
    opened the client) and never named. Reads /proc, so call it after such a library call,
    not per block. Returns how many it named. Best effort. [any thread but an audio one] */
int nameThreadsNamed (const char* inherited, const char* name) noexcept;
} // namespace rvl::platform
