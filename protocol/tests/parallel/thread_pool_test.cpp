#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "protocol/src/parallel/thread_pool.hpp"

namespace {

using protocol::parallel::ThreadPool;

TEST(ThreadPool, RunsEveryTaskOnce)
{
    for (std::size_t threads : {1u, 3u, 8u}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (std::size_t tasks : {0u, 1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> hits(tasks);
            pool.run(tasks, [&](std::size_t i) { hits[i]++; });
            for (auto& h : hits) EXPECT_EQ(h.load(), 1);
        }
    }
}

TEST(ThreadPool, RangesCoverEverythingAndNestedCallsRunInline)
{
    ThreadPool pool(4);
    std::vector<int> seen(10007, 0);
    pool.for_range(seen.size(), 10, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) seen[i]++;
    });
    for (int s : seen) EXPECT_EQ(s, 1);

    std::atomic<int> inner{0};
    pool.run(8, [&](std::size_t) { pool.run(5, [&](std::size_t) { inner++; }); });
    EXPECT_EQ(inner.load(), 40);
}

}  // namespace
