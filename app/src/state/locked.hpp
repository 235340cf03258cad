#pragma once
// A value behind its own mutual-exclusion lock. The value is reached only
// through a guard that holds the lock. An exception that leaves a holder
// releases the lock on the way out, and the next user takes the value as it
// is: a part never becomes unusable because an earlier holder failed.

#include <mutex>
#include <optional>
#include <utility>

namespace app {

template <class T>
class Locked {
public:
    class Guard {
    public:
        Guard(std::unique_lock<std::mutex> lock, T& value) : m_lock(std::move(lock)), m_value(&value) {}
        T& operator*() const noexcept { return *m_value; }
        T* operator->() const noexcept { return m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        T* m_value;
    };

    Locked() = default;
    template <class... Args>
    explicit Locked(std::in_place_t, Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Waits as long as it takes.
    Guard lock() { return Guard(std::unique_lock(m_mutex), m_value); }

    // Never waits: none while another thread holds the lock.
    std::optional<Guard> try_lock()
    {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Guard(std::move(lock), m_value);
    }

private:
    std::mutex m_mutex;
    T m_value{};
};

}  // namespace app
