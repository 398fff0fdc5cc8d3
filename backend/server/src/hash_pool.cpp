/*
 * Hands a caller's work to a fixed set of threads and blocks the caller until it is finished. The
 * caller's Task lives on its own stack and only a pointer to it is queued; mutex_ guards the
 * queue, the per-client counts and each task's outcome. An exception from the work is carried back
 * and thrown in the caller.
 */
#include "hash_pool.hpp"

#include <exception>

namespace tarvela {

struct HashPool::Task {
    explicit Task(const std::function<void()>& w) : work(w) {}
    const std::function<void()>& work;
    std::exception_ptr failure;
    bool done = false;
    std::condition_variable finished;
};

HashPool::HashPool(std::size_t threads, std::size_t waiting, std::size_t per_client)
    : waiting_limit_(waiting), per_client_(per_client) {
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work_loop(); });
}

HashPool::~HashPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

bool HashPool::run(const std::function<void()>& work) {
    Task task(work);
    std::unique_lock lock(mutex_);
    if (queue_.size() >= waiting_limit_ || stopping_)
        return false;
    queue_.push_back(&task);
    queued_.notify_one();
    task.finished.wait(lock, [&] { return task.done; });
    if (task.failure)
        std::rethrow_exception(task.failure);
    return true;
}

bool HashPool::run(const std::string& client, const std::function<void()>& work) {
    {
        std::lock_guard lock(mutex_);
        auto& held = held_[client];
        if (held >= per_client_) {
            // With a limit of zero, the lookup above has just created this entry; it is removed so
            // the map keeps only holders.
            if (held == 0)
                held_.erase(client);
            return false;
        }
        ++held;
    }
    // Gives the place back on each way out, including a full queue or an exception from the work.
    struct Release {
        HashPool& pool;
        const std::string& client;
        ~Release() {
            std::lock_guard lock(pool.mutex_);
            if (--pool.held_[client] == 0)
                pool.held_.erase(client);
        }
    } release{*this, client};
    return run(work);
}

std::size_t HashPool::waiting() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void HashPool::work_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Empty here means stopping: work queued before the stop is still run first, so its
        // callers wake.
        if (queue_.empty())
            return;
        Task* task = queue_.front();
        queue_.pop_front();
        lock.unlock();
        try {
            task->work();
        } catch (...) {
            task->failure = std::current_exception();
        }
        lock.lock();
        task->done = true;
        // Notified under the lock: once the caller sees done, it returns and its Task is gone.
        task->finished.notify_one();
    }
}

} // namespace tarvela
