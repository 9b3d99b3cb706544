#pragma once

#include "dsp/RealtimeThread.h"

// Checks of the thread rules that doc tags state ([message thread], never on the audio
// thread). On in test and debug builds (RVL_CHECK_THREADS), compiled out in release builds.

namespace rvl
{
/** What a broken thread rule calls: by default it prints the rule and the function to
    standard error and aborts. Tests install their own to see a breach. [any thread] */
using ThreadRoleHandler = void (*) (const char* rule, const char* function);
void setThreadRoleHandler (ThreadRoleHandler handler) noexcept;
void reportThreadRoleBreach (const char* rule, const char* function);

/** True on the message thread, and where no message manager exists at all (command-line
    modes and tests without one have no other thread to be on). [any thread] */
bool isMessageThreadOrNoneExists() noexcept;
} // namespace rvl

#if RVL_CHECK_THREADS
#define RVL_ASSERT_NOT_AUDIO_THREAD()                                              \
    do                                                                             \
    {                                                                              \
        if (::rvl::onAudioThread)                                                  \
            ::rvl::reportThreadRoleBreach ("never on the audio thread", __func__); \
    } while (false)
#define RVL_ASSERT_MESSAGE_THREAD()                                          \
    do                                                                       \
    {                                                                        \
        if (! ::rvl::isMessageThreadOrNoneExists())                          \
            ::rvl::reportThreadRoleBreach ("message thread only", __func__); \
    } while (false)
#else
#define RVL_ASSERT_NOT_AUDIO_THREAD() ((void)0)
#define RVL_ASSERT_MESSAGE_THREAD() ((void)0)
#endif
