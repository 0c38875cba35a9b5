// The program of the CMake build; the cargo package has a Rust `main` that
// calls the same entry.
#include "flags/run.hpp"

int main(int argc, char** argv) { return corvane_cli_main(argc, argv); }
