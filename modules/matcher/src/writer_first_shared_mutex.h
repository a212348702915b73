// A reader/writer lock that never lets a stream of readers starve a writer.
//
// The lock the standard library builds on (a glibc rwlock in its default,
// reader-preferring mode) admits every new reader while a writer waits, so
// a few threads that search without pause keep enrolment, removal, loading
// and the notification listener out for as long as they run.  Here a
// waiting writer closes the door to readers that arrive after it; it gets
// the lock as soon as the readers already inside leave.
//
// Writers in turn must not starve readers: when a writer unlocks, every
// reader that was waiting at that moment is admitted before the next
// writer, even when more writers queue meanwhile.  So a reader waits for at
// most two writers, and a writer for the readers inside plus one batch of
// admitted ones.
//
// Meets the standard SharedTimedMutex requirements that the matcher uses
// (std::unique_lock with try_lock_for, std::shared_lock).  Not recursive:
// a thread that holds the lock in either mode must not take it again, or
// it waits for ever once a writer queues behind it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Quillane {

class WriterFirstSharedMutex {
public:
    WriterFirstSharedMutex() = default;
    WriterFirstSharedMutex(const WriterFirstSharedMutex&) = delete;
    WriterFirstSharedMutex& operator=(const WriterFirstSharedMutex&) = delete;

    void lock();
    bool try_lock();
    // Waits at most `patience`; on giving up the lock is not held and the
    // readers held back for this writer are let in again.
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& patience) {
        return lockUntil(std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(patience));
    }
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

    // In a child just forked while the forking thread held this lock
    // exclusively: the child's only thread, the forker, gives it up, and
    // the waits of threads that the child does not have are forgotten
    // (their traces in the condition variables included).
    void resetInChildAfterFork();

private:
    bool lockUntil(std::chrono::steady_clock::time_point deadline);
    // A writer may enter: nobody inside and no admitted reader still on its
    // way in.
    bool writerMayEnter() const { return !writer && readers == 0 && admittedReaders == 0; }

    std::mutex mutex;
    std::condition_variable readersGate;
    std::condition_variable writersGate;
    std::size_t readers = 0;          // holding the lock shared
    bool writer = false;              // holding it exclusively
    std::size_t waitingWriters = 0;   // queued for exclusive
    std::size_t waitingReaders = 0;   // queued for shared, not yet admitted
    std::size_t admittedReaders = 0;  // admitted by a writer's unlock, not yet inside
    // Advanced by every unlock that admits the waiting readers; a waiting
    // reader that sees it move has been admitted.
    std::uint64_t admission = 0;
};

}  // namespace Quillane
