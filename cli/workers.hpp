// Files handled on several threads at once, each thread with its own arena:
// the core keeps no state between macro calls, so nothing is shared but the
// list of files and the slots for the results.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "arena.hpp"

namespace corvane::cli {

inline unsigned default_threads() { return std::max(1u, std::min(std::thread::hardware_concurrency(), 16u)); }

// results[i] = work(arena, files[i]), in the order of `files`.
template <class Result, class Work>
std::vector<Result> map_files(const std::vector<std::string>& files, unsigned threads, Work work) {
    std::vector<Result> results(files.size());
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        host::Arena arena;
        for (std::size_t i = next++; i < files.size(); i = next++)
            results[i] = work(arena, files[i]);
    };
    threads = std::max(1u, std::min<unsigned>(threads, unsigned(files.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
    for (std::thread& t : pool)
        t.join();
    return results;
}

} // namespace corvane::cli
