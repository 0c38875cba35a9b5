// The arguments of `stable`, `nightly`, `since` and `before`: release
// numbers, nightly dates, and what may follow them.

pub const BOUND_EMPTY: bool = corvane::cfg!(since());
pub const BOUND_IDENT: bool = corvane::cfg!(since(x));
pub const BOUND_STRING: bool = corvane::cfg!(before("1.34"));
pub const BOUND_NEGATIVE: bool = corvane::cfg!(since(-1));
pub const BOUND_INTEGER: bool = corvane::cfg!(since(1));
pub const BOUND_DOTTED_YEAR: bool = corvane::cfg!(since(2025.01));
pub const BOUND_TWO: bool = corvane::cfg!(since(1.34, 1.35));
pub const BOUND_TWO_COMMAS: bool = corvane::cfg!(before(1.34,,));

pub const RELEASE_EMPTY: bool = corvane::cfg!(stable());
pub const RELEASE_SUFFIX: bool = corvane::cfg!(stable(1.34f32));
pub const RELEASE_SEPARATOR: bool = corvane::cfg!(stable(1.3_4));
pub const RELEASE_NO_MINOR: bool = corvane::cfg!(stable(1.));
pub const RELEASE_MAJOR: bool = corvane::cfg!(stable(2.0));
pub const RELEASE_NO_POINT: bool = corvane::cfg!(stable(1));
pub const RELEASE_STRING: bool = corvane::cfg!(stable("1.34"));
pub const RELEASE_IDENT: bool = corvane::cfg!(stable(latest));
pub const RELEASE_NO_PATCH: bool = corvane::cfg!(stable(1.34.));
pub const RELEASE_WORD_PATCH: bool = corvane::cfg!(stable(1.34.x));
pub const RELEASE_TOO_BIG: bool = corvane::cfg!(stable(1.65536));
pub const RELEASE_THEN_MORE: bool = corvane::cfg!(stable(1.34, beta));

pub const DATE_EMPTY: bool = corvane::cfg!(nightly());
pub const DATE_SHORT: bool = corvane::cfg!(nightly(2025-01));
pub const DATE_SLASHES: bool = corvane::cfg!(nightly(2025/01/01));
pub const DATE_SUFFIX: bool = corvane::cfg!(nightly(2025-01-01u8));
pub const DATE_YEAR: bool = corvane::cfg!(nightly(3000-01-01));
pub const DATE_MONTH: bool = corvane::cfg!(nightly(2025-13-01));
pub const DATE_DAY: bool = corvane::cfg!(nightly(2025-01-32));
pub const DATE_THEN_MORE: bool = corvane::cfg!(nightly(2025-01-01, 2025-01-02));

#[corvane::since(x)]
pub fn since_ident() {}

#[corvane::before(1.34.x)]
pub fn before_word_patch() {}

#[corvane::stable(1.34,,)]
pub fn stable_two_commas() {}

#[corvane::nightly(2025-1)]
pub fn nightly_short() {}
