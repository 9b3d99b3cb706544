#pragma once

#include <string>

namespace rvl::platform
{
/** The effective user id as decimal text: what per-user object names carry. [any thread] */
std::string currentUserIdText();
} // namespace rvl::platform
