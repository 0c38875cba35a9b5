// Files handled on several threads at once, each thread with its own arena:
// the core keeps no state between macro calls, so nothing is shared but the
// list of files and the slots for the results.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arena.hpp"

namespace corvane::cli {

inline unsigned default_threads() { return std::max(1u, std::min(std::thread::hardware_concurrency(), 16u)); }

// results[i] = work(arena, files[i]), in the order of `files`: each file one
// job, taken by whichever thread is free. An exception out of `work`, on any
// thread, stops the handing out of files and is thrown here once every
// thread has stopped: a fault of one file is the command's error, never the
// end of the process.
template <class Result, class Work>
std::vector<Result> map_files(const std::vector<std::string>& files, unsigned threads, Work work) {
    std::vector<Result> results(files.size());
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    auto run = [&] {
        try {
            host::Arena arena;
            for (std::size_t i = next++; i < files.size(); i = next++)
                results[i] = work(arena, files[i]);
        } catch (...) {
            next = files.size();
            std::lock_guard<std::mutex> lock(failing);
            if (!failure) failure = std::current_exception();
        }
    };
    threads = std::max(1u, std::min<unsigned>(threads, unsigned(files.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        // Without another thread, the ones there are do the work.
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
    if (failure) std::rethrow_exception(failure);
    return results;
}

} // namespace corvane::cli
