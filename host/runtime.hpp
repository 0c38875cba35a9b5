// What the in-process host tells of the core's use of its runtime.
#pragma once

#include <cstddef>

namespace corvane::host {

// How many allocations the core has asked for on this thread: for the tests
// of steps that must allocate nothing.
std::size_t core_allocations();

} // namespace corvane::host
