//! A procedural-macro crate with no macros: what any such crate costs to
//! build, the floor for a clean build of corvane.
