#pragma once
// A pool of named threads that run posted tasks, started as they are needed
// up to a limit. The shell keeps two: a light pool for the commands that
// finish in their own task and a blocking pool for bodies that wait.
// Threads are never joined: the process ends with its window.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace app {

class TaskPool {
public:
    TaskPool(std::string thread_name, std::size_t max_threads);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs the task on one of the pool's threads. An exception that leaves
    // the task is reported as a panic; the thread goes on with the next task.
    void post(std::function<void()> task);

private:
    void run();

    const std::string m_thread_name;
    const std::size_t m_max_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
};

}  // namespace app
