// Gates under `nested` where no node can be decided, malformed ones, and the
// arguments of `nested` itself. (rustc itself refuses an attribute in a
// pattern or a where clause before any macro runs.)

#[corvane::nested]
pub fn generic<#[corvane::since(1.31)] T>(t: T) -> T {
    t
}

#[corvane::nested]
pub fn repeated() -> [u8; 3] {
    [#[corvane::since(1.31)] 0; 3]
}

// Malformed as on an item, and reported where the gate is.
#[corvane::nested]
pub struct Malformed {
    #[corvane::since(1.31.x)]
    pub a: u8,
    #[corvane::not]
    pub b: u8,
    #[corvane::attr(since(1.31), const)]
    pub c: u8,
}

#[corvane::nested(cv, more)]
pub struct TooManyNames;

#[corvane::nested("cv")]
pub struct NotAName;

// Outside `nested`, the gate is rustc's to refuse.
pub struct Outside {
    #[corvane::since(1.31)]
    pub a: u8,
}
