#pragma once

namespace rvl::test
{
/** What scripts/with-display sets beside DISPLAY: the name of the private server it started. */
inline constexpr const char* privateDisplayVariable = "RVL_PRIVATE_DISPLAY";

/** The DISPLAY of a test process that no private server was started for (see DisplayGuard.cpp):
    X clients refuse the name at once, and the framework does not replace it with ":0.0". */
inline constexpr const char* noDisplay = ":no-private-display";

/** Whether DISPLAY is the server with-display started for this process. */
bool isPrivateDisplay (const char* display, const char* given) noexcept;
} // namespace rvl::test
