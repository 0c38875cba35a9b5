// The worker pool: a fault in one file's work, on any thread, reaches the
// caller as that exception once every thread has stopped, and the command
// reports it as its error.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "commands/workers.hpp"
#include "flags/run.hpp"

namespace corvane::cli {
namespace {

TEST(Workers, GivesTheResultsInTheOrderOfTheFiles) {
    std::vector<std::string> files;
    for (int i = 0; i < 100; ++i)
        files.push_back(std::to_string(i));
    std::vector<int> got = map_files<int>(files, 4, [](host::Arena&, const std::string& f) { return std::stoi(f); });
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[std::size_t(i)], i);
}

TEST(Workers, AnExceptionOnAnotherThreadIsTheCallersError) {
    std::vector<std::string> files(64, "f.rs");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> thrown{false};
    auto work = [&](host::Arena&, const std::string&) -> int {
        if (std::this_thread::get_id() != caller) {
            thrown = true;
            thrown.notify_all();
            throw std::runtime_error("a worker's fault");
        }
        // The caller's thread waits for a worker to fail, so that the
        // failure is surely another thread's.
        thrown.wait(false);
        return 0;
    };
    // As a command meets it: its error, with a message and a status.
    std::istringstream in;
    std::ostringstream out, err;
    int status = reporting_faults(Io{in, out, err}, [&] {
        map_files<int>(files, 4, work);
        return kOk;
    });
    EXPECT_EQ(status, kMalformed);
    EXPECT_EQ(err.str(), "error: internal error of corvane: a worker's fault\n");
}

} // namespace
} // namespace corvane::cli
