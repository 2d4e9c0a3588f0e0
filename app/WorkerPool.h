#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrale {

// Threads made once for a run, each taking the next task it is given; the
// giver learns which tasks have ended. The work must not raise: an exception
// out of a thread would end the process.
class TWorkerPool {
  public:
    // work(worker, task): worker is the thread's number, from 0, so that each
    // thread can keep things of its own from one task to the next.
    using TWork = std::function<void(unsigned worker, std::size_t task) /* noexcept */>;

    TWorkerPool(unsigned threads, TWork work);
    // Tasks given and not taken yet are dropped; those under way finish.
    ~TWorkerPool();

    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    void Give(const std::vector<std::size_t>& tasks);
    // The tasks that ended since the last call, in the order they ended;
    // waits for one for at most wait when none has (forever without a wait).
    std::vector<std::size_t> TakeEnded(std::chrono::milliseconds wait = std::chrono::milliseconds::max());

  private:
    void Serve(unsigned worker);
    void Close() noexcept;

    TWork FWork;
    std::mutex FLock;
    std::condition_variable FGiven;
    std::condition_variable FEnded;
    std::deque<std::size_t> FQueue;
    std::vector<std::size_t> FEndedTasks;
    bool FClosing = false;
    std::vector<std::thread> FThreads;
};

} // namespace kestrale
