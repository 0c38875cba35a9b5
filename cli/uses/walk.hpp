// The walk over a file's nested sequences of token trees that every pass of
// the command shares: a stack of its own rather than the machine's, so that
// nesting is as deep as the source has it (the lexer allows any depth).
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace corvane::cli {

// Frame: one sequence being walked, with `bool done() const`.
template <class Frame> class Walk {
public:
    explicit Walk(Frame top) { stack_.push_back(std::move(top)); }

    // step(frame) takes what stands at the frame's position, and gives the
    // frame of a sequence to walk before the rest of it (a group it
    // enters), if there is one; leave(frame) is called once a frame's
    // sequence is done, before the one under it goes on.
    template <class Step, class Leave> void run(Step&& step, Leave&& leave) {
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (f.done()) {
                leave(f);
                stack_.pop_back();
                continue;
            }
            // Pushed once the step is over: the frame it steps stays put.
            if (std::optional<Frame> next = step(f)) stack_.push_back(std::move(*next));
        }
    }

private:
    std::vector<Frame> stack_;
};

} // namespace corvane::cli
