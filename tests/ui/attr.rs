// The arguments of `attr`, and `const` where there is no function for it.

#[corvane::attr]
pub fn no_arguments() {}

#[corvane::attr(Stable, inline)]
pub fn bad_selector() {}

#[corvane::attr(stable)]
pub fn no_comma() {}

#[corvane::attr(stable inline)]
pub fn word_for_comma() {}

#[corvane::attr(stable,)]
pub fn nothing_to_add() {}

// Argument errors are found before the selector is decided.
#[corvane::attr(before(1.31),)]
pub fn nothing_to_add_either() {}

#[corvane::attr(stable, const inline)]
pub fn const_then_more() {}

#[corvane::attr(stable, const,,)]
pub fn const_two_commas() {}

#[corvane::attr(since(1.31), const)]
pub struct NotAFunction;

#[corvane::attr(since(1.31), const)]
extern "C" {
    pub fn declared_only();
}

pub struct Type;

#[corvane::attr(since(1.31), const)]
impl Type {
    pub fn inside_a_block() {}
}
