// The walk over a file's nested sequences of token trees that every pass of
// the command shares: a stack of its own rather than the machine's, so that
// nesting is as deep as the source has it (the lexer allows any depth).
#pragma once

#include <deque>
#include <utility>

namespace corvane::cli {

// Frame: one sequence being walked, with `bool done() const`.
template <class Frame> class Walk {
public:
    // A deque: the frame being stepped stays where it is while the step
    // pushes the frames of the groups it enters.
    void push(Frame frame) { stack_.push_back(std::move(frame)); }
    Frame& current() { return stack_.back(); }

    // step(frame) takes what stands at the frame's position, and may push
    // the frames to walk before the rest of it; leave(frame) is called once
    // a frame's sequence is done, before the one under it goes on.
    template <class Step, class Leave> void run(Step&& step, Leave&& leave) {
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (!f.done()) {
                step(f);
                continue;
            }
            Frame done = std::move(f);
            stack_.pop_back();
            leave(done);
        }
    }

private:
    std::deque<Frame> stack_;
};

} // namespace corvane::cli
