#pragma once

namespace rvl::platform
{
/** For its life, says that the message thread is blocked waiting for another thread (a
    lock, a join), so that a thread asking to hold the message thread knows no answer can
    come and that the message thread runs nothing meanwhile. On any other thread it does
    nothing. [any thread] */
class MessageThreadWaitMark
{
public:
    MessageThreadWaitMark() noexcept;
    ~MessageThreadWaitMark();

    MessageThreadWaitMark (const MessageThreadWaitMark&) = delete;
    MessageThreadWaitMark& operator= (const MessageThreadWaitMark&) = delete;

private:
    bool marked = false;
};

/** Whether the message thread is inside a MessageThreadWaitMark now. [any thread] */
bool isMessageThreadWaiting() noexcept;

/** Locks a mutex for its life as std::lock_guard does; a message thread that finds the
    mutex taken marks its wait. [any thread] */
template <typename Mutex>
class MarkedLock
{
public:
    explicit MarkedLock (Mutex& m)
        : mutex (m)
    {
        if (mutex.try_lock())
            return;
        const MessageThreadWaitMark mark;
        mutex.lock();
    }

    ~MarkedLock() { mutex.unlock(); }

    MarkedLock (const MarkedLock&) = delete;
    MarkedLock& operator= (const MarkedLock&) = delete;

private:
    Mutex& mutex;
};
} // namespace rvl::platform
