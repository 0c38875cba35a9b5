// Built with -DCORVANE_FAULT_INJECTION, the core throws on arguments that
// begin with this identifier.

pub const FAULT: bool = corvane::cfg!(__corvane_internal_error);

#[corvane::since(__corvane_internal_error)]
pub fn selector_attribute() {}

#[corvane::attr(__corvane_internal_error, inline)]
pub fn attr() {}

// The uses around a failed one are expanded as usual.
pub const AFTER: bool = corvane::cfg!(Stable);
