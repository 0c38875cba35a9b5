// Selectors that are not one, and combinators used wrongly. An error inside
// the user's tokens is placed on them; one about the selector as a whole, or
// about tokens the attribute made itself, on the macro use.

pub const NOTHING: bool = corvane::cfg!();
pub const CAPITAL: bool = corvane::cfg!(Stable);
pub const SHOUTED: bool = corvane::cfg!(STABLE);
pub const STRING: bool = corvane::cfg!("stable");
pub const NUMBER: bool = corvane::cfg!(1.34);
pub const GROUP: bool = corvane::cfg!((stable));
pub const RAW: bool = corvane::cfg!(r#stable);
pub const TWO: bool = corvane::cfg!(stable, beta);
pub const BRACKET: bool = corvane::cfg!(stable[1.34]);
pub const BETA_ARGUMENT: bool = corvane::cfg!(beta(1.34));

pub const SINCE_ALONE: bool = corvane::cfg!(since);
pub const SINCE_BRACKET: bool = corvane::cfg!(since[1.34]);
pub const NOT_BRACE: bool = corvane::cfg!(not{stable});
pub const NOT_EMPTY: bool = corvane::cfg!(not());
pub const NOT_TWO: bool = corvane::cfg!(not(stable, beta));
pub const ANY_COMMA: bool = corvane::cfg!(any(,));
pub const ANY_TWO_COMMAS: bool = corvane::cfg!(any(stable,,beta));
pub const ANY_NO_COMMA: bool = corvane::cfg!(any(stable beta));
pub const ANY_BETA_ARGUMENT: bool = corvane::cfg!(any(beta(1.34)));
pub const ALL_INNER: bool = corvane::cfg!(all(stable, not(Beta)));

#[corvane::since]
pub fn since_alone() {}

#[corvane::before()]
pub fn before_empty() {}

#[corvane::not]
pub fn not_alone() {}

#[corvane::any]
pub fn any_alone() {}

#[corvane::all()]
pub fn all_empty() {}

#[corvane::beta(1.34)]
pub fn beta_argument() {}

#[corvane::not(stable, beta)]
pub fn not_two() {}

#[corvane::any(stable, nightly(x))]
pub fn inner_argument() {}

// Longer than any word the binding decides without the entry: the entry
// tells what it is.
pub const LONG: bool = corvane::cfg!(nightly_or_a_word_longer_than_sixteen_bytes);
