/*
 * Holds one shared atomic flag, created false and returned by reference.
 */
#include "ui/look/LiveMode.h"

namespace rvl
{
std::atomic<bool>& liveModeFlag()
{
    static std::atomic<bool> flag { false };
    return flag;
}
} // namespace rvl
