/*
 * Queues tasks under one mutex and runs them on detached threads that loop in run(). The threads
 * use the pool's own members and are never told to stop, so the pool must outlive them once a task
 * is posted.
 */
#include "app/src/webkit/task_pool.hpp"

#include <thread>

#include "app/src/log/panic.hpp"

namespace app {

TaskPool::TaskPool(std::string thread_name, std::size_t max_threads)
    : m_thread_name(std::move(thread_name)), m_max_threads(max_threads == 0 ? 1 : max_threads)
{
}

void TaskPool::post(std::function<void()> task)
{
    bool start_thread = false;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Counting idle threads against queued tasks covers quick posts: with one sleeper, a
        // second task queued before it wakes gives 1 < 2 and starts another thread.
        if (m_idle < m_tasks.size() && m_threads < m_max_threads) {
            ++m_threads;
            start_thread = true;
        }
    }
    if (start_thread) start_named_thread(m_thread_name, [this] { run(); }).detach();
    m_wake.notify_one();
}

void TaskPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_tasks.empty(); });
            --m_idle;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            task();
        } catch (...) {
            report_panic(std::current_exception());
        }
    }
}

}  // namespace app
