// Runs the command line in-process, as a user runs it, and finds the test
// fixtures beside this file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "flags/run.hpp"

namespace corvane::cli::testing {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The example date in messages is fixed for tests, as in the compiler tier.
// `terminal`: as if the error stream were one.
inline Outcome run(const std::vector<std::string>& args, const std::string& input = "", bool terminal = false) {
    setenv("CARGO_PKG_NAME", "corvane-tests", 1);
    std::istringstream in(input);
    std::ostringstream out, err;
    Outcome r;
    r.status = cli::run(args, Io{in, out, err, terminal});
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Made absolute on the first call, before any test changes the working folder.
inline std::filesystem::path here() {
    static const std::filesystem::path dir = std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path());
    return dir;
}
inline std::string fixture(const std::string& name) { return (here() / "fixtures" / name).string(); }

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Compares with the expected file; CORVANE_BLESS=1 writes it instead.
inline void expect_file(const std::string& name, const std::string& actual) {
    std::filesystem::path path = here() / "expected" / name;
    const char* bless = std::getenv("CORVANE_BLESS");
    if (bless && std::string(bless) == "1") {
        std::ofstream file(path, std::ios::binary);
        file << actual;
        ASSERT_TRUE(file.good()) << "cannot write " << path;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; CORVANE_BLESS=1 writes it";
    EXPECT_EQ(read_file(path), actual) << "differs from " << path << " (CORVANE_BLESS=1 rewrites it)";
}

// Sets an environment variable (or unsets it, for nullptr) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// A fresh folder under the temporary folder, of this process alone: the
// tests run in processes of their own side by side.
inline std::filesystem::path scratch(const std::string& name) {
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("corvane-cli-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file << text;
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

} // namespace corvane::cli::testing
