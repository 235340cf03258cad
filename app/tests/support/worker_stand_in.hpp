#pragma once
// A test that plays the sync worker: the real worker is told to stop, and a
// handle with no thread behind it keeps a command's wait for a pass going
// until the test ends that wait; the test sees the command's kicks on it.

#include <mutex>

#include "app/src/state/app_state.hpp"

namespace testsupport_app {

inline app::WorkerHandle stand_in_for_the_worker(app::AppState& app)
{
    app::WorkerHandle stand_in;
    auto handle = app.worker.lock();
    if (*handle) {
        *(*handle)->stop = true;
        {
            std::lock_guard guard((*handle)->kick->mutex);
            (*handle)->kick->kicked = true;
        }
        (*handle)->kick->changed.notify_all();
    }
    *handle = stand_in;
    return stand_in;
}

// Whether a command kicked the stand-in.
inline bool kicked(const app::WorkerHandle& stand_in)
{
    std::lock_guard guard(stand_in.kick->mutex);
    return stand_in.kick->kicked;
}

// Ends a command's wait for a pass: the handle goes, as when the worker stops.
inline void end_the_wait_for_a_pass(app::AppState& app)
{
    app.worker.lock()->reset();
    {
        std::lock_guard guard(app.rounds->mutex);
    }
    app.rounds->changed.notify_all();
}

}  // namespace testsupport_app
