#pragma once

namespace rvl::platform
{
/** Whether a JACK server of this user listens under the name clients look for ($JACK_DEFAULT_SERVER,
    else "default"). Without one the JACK backend has nothing to offer, and no client of ours
    starts one. [any thread] */
bool isJackServerListening();
} // namespace rvl::platform
