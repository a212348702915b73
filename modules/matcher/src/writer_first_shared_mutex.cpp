#include "writer_first_shared_mutex.h"

#include <new>

namespace Quillane {

void WriterFirstSharedMutex::lock() {
    std::unique_lock<std::mutex> guard(mutex);
    ++waitingWriters;
    writersGate.wait(guard, [this] { return writerMayEnter(); });
    --waitingWriters;
    writer = true;
}

bool WriterFirstSharedMutex::try_lock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!writerMayEnter()) return false;
    writer = true;
    return true;
}

bool WriterFirstSharedMutex::lockUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(mutex);
    ++waitingWriters;
    const bool entered = writersGate.wait_until(guard, deadline, [this] { return writerMayEnter(); });
    --waitingWriters;
    if (entered) {
        writer = true;
    } else if (waitingWriters == 0 && !writer && waitingReaders != 0) {
        // The readers held back for this writer need not wait any longer.
        readersGate.notify_all();
    }
    return entered;
}

void WriterFirstSharedMutex::unlock() {
    std::lock_guard<std::mutex> guard(mutex);
    writer = false;
    if (waitingReaders != 0) {
        // Everyone who waited through this write goes before the next writer.
        admittedReaders += waitingReaders;
        waitingReaders = 0;
        ++admission;
        readersGate.notify_all();
    } else if (waitingWriters != 0) {
        // All of them: one that is timing out could swallow a single wake-up.
        writersGate.notify_all();
    }
}

void WriterFirstSharedMutex::lock_shared() {
    std::unique_lock<std::mutex> guard(mutex);
    if (!writer && waitingWriters == 0) {
        ++readers;
        return;
    }
    ++waitingReaders;
    const std::uint64_t ticket = admission;
    readersGate.wait(guard, [&] { return admission != ticket || (!writer && waitingWriters == 0); });
    // An admission moved every reader that was waiting, this one included,
    // from the waiting count to the admitted one.
    if (admission != ticket)
        --admittedReaders;
    else
        --waitingReaders;
    ++readers;
}

bool WriterFirstSharedMutex::try_lock_shared() {
    std::lock_guard<std::mutex> guard(mutex);
    if (writer || waitingWriters != 0) return false;
    ++readers;
    return true;
}

void WriterFirstSharedMutex::unlock_shared() {
    std::lock_guard<std::mutex> guard(mutex);
    --readers;
    if (readers == 0 && admittedReaders == 0 && waitingWriters != 0) writersGate.notify_all();
}

void WriterFirstSharedMutex::resetInChildAfterFork() {
    // Built anew rather than unlocked: waking or destroying them could wait
    // for waiters that exist only in the parent.
    new (&mutex) std::mutex();
    new (&readersGate) std::condition_variable();
    new (&writersGate) std::condition_variable();
    readers = 0;
    writer = false;
    waitingWriters = 0;
    waitingReaders = 0;
    admittedReaders = 0;
}

}  // namespace Quillane
