/*
 * Formats the effective user id, read afresh on each call.
 */
#include "platform/ProcessIdentity.h"

#include <unistd.h>

namespace rvl::platform
{
std::string currentUserIdText() { return std::to_string ((unsigned long) ::geteuid()); }
} // namespace rvl::platform
