#ifndef QZELHANDOVER_H
#define QZELHANDOVER_H

#include <QThread>

#include <climits>

#if defined(__SANITIZE_THREAD__)
#define QZEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QZEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef QZEL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// Orderings between threads that Qt makes with locks ThreadSanitizer cannot see, because the
// system's Qt is not built with it: QThread::wait() above all. The handing side calls release()
// after its last access, the taking side acquire() before its first, both with the same token.
// Outside ThreadSanitizer builds everything here compiles to nothing.
class QzelHandOver
{
public:
    static constexpr bool enabled()
    {
#ifdef QZEL_THREAD_SANITIZER
        return true;
#else
        return false;
#endif
    }

    static void release(const void* token)
    {
#ifdef QZEL_THREAD_SANITIZER
        __tsan_release(const_cast<void*>(token));
#else
        Q_UNUSED(token);
#endif
    }

    static void acquire(const void* token)
    {
#ifdef QZEL_THREAD_SANITIZER
        __tsan_acquire(const_cast<void*>(token));
#else
        Q_UNUSED(token);
#endif
    }

    // Call before start(): the thread releases as it finishes (finished() is emitted in the
    // thread after run() and before any wait() returns), and join() acquires.
    static void watch(QThread* thread)
    {
        if constexpr (enabled())
            QObject::connect(thread, &QThread::finished, thread, [thread] { release(thread); },
                             Qt::DirectConnection);
    }

    // QThread::wait() after which everything the watched thread did is ordered before the caller.
    static bool join(QThread* thread, unsigned long timeMs = ULONG_MAX)
    {
        if (!thread->wait(timeMs))
            return false;
        acquire(thread);
        return true;
    }
};

#endif // QZELHANDOVER_H
