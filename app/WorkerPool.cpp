/*
 * Runs numbered tasks on a fixed set of threads. Give fills FQueue, Serve takes from its front and
 * records finished tasks in FEndedTasks, and TakeEnded hands that list over and empties it. FLock
 * guards both lists and FClosing.
 */
#include "app/WorkerPool.h"

#include <utility>

namespace kestrale {

TWorkerPool::TWorkerPool(unsigned threads, TWork work) : FWork(std::move(work))
{
    // The destructor does not run when the constructor throws, so threads already started are
    // joined here.
    try {
        for (unsigned i = 0; i < threads; ++i)
            FThreads.emplace_back([this, i] { Serve(i); });
    } catch (...) {
        Close();
        throw;
    }
}

TWorkerPool::~TWorkerPool()
{
    Close();
}

void TWorkerPool::Close() noexcept
{
    {
        std::lock_guard lock(FLock);
        FClosing = true;
        FQueue.clear();
    }
    FGiven.notify_all();
    // Joined without FLock, which a worker needs to record its last task.
    for (auto& thread : FThreads)
        if (thread.joinable())
            thread.join();
}

void TWorkerPool::Give(const std::vector<std::size_t>& tasks)
{
    if (tasks.empty())
        return;
    {
        std::lock_guard lock(FLock);
        FQueue.insert(FQueue.end(), tasks.begin(), tasks.end());
    }
    FGiven.notify_all();
}

std::vector<std::size_t> TWorkerPool::TakeEnded(std::chrono::milliseconds wait)
{
    std::unique_lock lock(FLock);
    const auto someEnded = [&] { return !FEndedTasks.empty(); };
    if (wait == std::chrono::milliseconds::max())
        FEnded.wait(lock, someEnded);
    else
        FEnded.wait_for(lock, wait, someEnded);
    return std::exchange(FEndedTasks, {});
}

void TWorkerPool::Serve(unsigned worker)
{
    std::unique_lock lock(FLock);
    for (;;) {
        FGiven.wait(lock, [&] { return FClosing || !FQueue.empty(); });
        // An empty queue after the wait means closing.
        if (FQueue.empty())
            return;
        const std::size_t task = FQueue.front();
        FQueue.pop_front();
        // Released during the work so that other threads can take tasks.
        lock.unlock();
        FWork(worker, task);
        lock.lock();
        FEndedTasks.push_back(task);
        FEnded.notify_all();
    }
}

} // namespace kestrale
