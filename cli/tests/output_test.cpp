// Output that cannot be written is an error, for every command: the
// program run as a user runs it, with its output on a full disk or closed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "cli_testing.hpp"
#include "report/output.hpp"

// POSIX leaves this declaration to the program. It is handed to `posix_spawn` so that the child
// gets the environment of the test.
extern char** environ;

namespace corvane::cli::testing {
namespace {

// Compares the file with a string built in parallel from the same pieces, so bytes that were lost,
// repeated or reordered at a buffer boundary show up.
TEST(FdBuffer, WritesEverythingInOrder) {
    std::filesystem::path file = scratch("fdbuffer") / "out";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        output::FdBuffer buffer(fd);
        std::ostream out(&buffer);
        // Small pieces across the buffer's end, and one longer than it.
        for (int i = 0; i < 20000; ++i) {
            out << i << ' ';
            expected += std::to_string(i) + ' ';
        }
        // A single write larger than the rest of the pieces together, which add up to 108,890
        // bytes. The leading `y` marks its start, and the `z` put after it checks that small
        // writes still follow in order.
        std::string big(200000, 'x');
        big[0] = 'y';
        out << big;
        expected += big;
        out.put('z');
        expected += 'z';
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_EQ(buffer.error(), 0);
    }
    close(fd);
    EXPECT_EQ(read_file(file), expected);
}

// /dev/full can be opened, but every write to it fails with ENOSPC. The first text stays in the
// buffer, so no error can be seen until the flush.
TEST(FdBuffer, KeepsTheFirstFailure) {
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    output::FdBuffer buffer(fd);
    std::ostream out(&buffer);
    out << "fits in the buffer";
    EXPECT_EQ(buffer.error(), 0);
    out.flush();
    EXPECT_EQ(buffer.error(), ENOSPC);
    EXPECT_TRUE(out.bad());
    // Resets the stream's own flags and makes it try again; the error kept in the buffer must not
    // go away with them.
    out.clear();
    out << std::string(100000, 'x') << std::flush;
    EXPECT_EQ(buffer.error(), ENOSPC);
    close(fd);
}

struct Ran {
    // The exit status, or 128 plus the signal's number if the program was killed: SIGPIPE, which
    // is 13 on Linux, would give 141.
    int status = -1;
    std::string err;
};

enum class Stream { Normal, Full, Closed };

// The program with `args`; its output and error as asked (normal: to
// /dev/null), its error read when it is not.
Ran run_program(const std::vector<std::string>& args, Stream out, Stream err = Stream::Normal) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only records what to do. The child carries out the actions in the order they were added,
    // before the program starts.
    auto redirect = [&](int fd, Stream how) {
        if (how == Stream::Closed)
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, how == Stream::Full ? "/dev/full" : "/dev/null", O_WRONLY,
                                             0);
    };
    redirect(STDOUT_FILENO, out);
    if (err == Stream::Normal)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    else
        redirect(STDERR_FILENO, err);
    // Comes after the dup2, which needs the write end still open. The child keeps its standard
    // error and neither of the pipe's own descriptors.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<std::string> argv{CORVANE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers lead into the strings of `argv`, which must not be changed or moved from here
    // until the spawn.
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, CORVANE_PROGRAM, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the reading starts, or the read would
    // never see the end of the pipe.
    close(pipe_fds[1]);
    Ran ran;
    EXPECT_EQ(spawned, 0) << CORVANE_PROGRAM;
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) ran.err.append(buf, std::size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    // Waits after the pipe is drained. The other way round, a child with more to say than the pipe
    // holds would block, and both would wait forever.
    if (spawned == 0) waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

TEST(Output, AFailedWriteIsAnErrorForEveryCommand) {
    std::filesystem::path big = scratch("output") / "big.rs";
    std::string text;
    // Makes an expansion too long for the buffer, so its write fails in the middle of the output
    // and not at the final flush.
    for (int i = 0; i < 5000; ++i)
        text += "#[corvane::since(1.70)]\npub fn f" + std::to_string(i) + "() {}\n";
    write_file(big, text);
    std::vector<std::vector<std::string>> commands = {
        {"eval", "stable", "--rustc", "1.70"},
        {"expand", fixture("expand/items.rs"), "--rustc", "1.80"},
        {"expand", big.string(), "--rustc", "1.80"}, // more than the buffer holds
        {"matrix", fixture("tree/a.rs")},
        {"check", fixture("tree/a.rs"), "--format", "json"},
        {"help"},
        {"check", "--help"},
        {"--version"},
    };
    for (const std::vector<std::string>& args : commands) {
        std::string shown = args[0] + " " + (args.size() > 1 ? args[1] : "");
        // Written somewhere that takes it, the command succeeds ...
        Ran fine = run_program(args, Stream::Normal);
        EXPECT_EQ(fine.status, 0) << shown << ": " << fine.err;
        EXPECT_EQ(fine.err.find("couldn't write"), std::string::npos) << shown;
        // ... and not when its output cannot be written.
        for (auto [how, reason] : {std::pair{Stream::Full, "No space left on device (os error 28)"},
                                   std::pair{Stream::Closed, "Bad file descriptor (os error 9)"}}) {
            Ran r = run_program(args, how);
            EXPECT_EQ(r.status, 2) << shown << ": " << r.err;
            // The message must be the last thing on standard error, with the system's reason:
            // error 28 for the full device, 9 for the closed descriptor.
            EXPECT_TRUE(r.err.ends_with("error: couldn't write to standard output: " + std::string(reason) + "\n"))
                << shown << ": " << r.err;
        }
    }
}

// In its default format `check` reports on standard error, so that is the stream whose failure
// must give status 2. The message itself has nowhere to go, which is why the status is all that is
// checked.
TEST(Output, AFailedWriteOfDiagnosticsIsAnErrorToo) {
    std::vector<std::string> args{"check", fixture("tree/a.rs")};
    EXPECT_EQ(run_program(args, Stream::Normal).status, 0);
    EXPECT_EQ(run_program(args, Stream::Normal, Stream::Full).status, 2);
    EXPECT_EQ(run_program(args, Stream::Normal, Stream::Closed).status, 2);
    // Nothing for the output to take: a closed one is no failure.
    Ran r = run_program(args, Stream::Closed);
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
} // namespace corvane::cli::testing
