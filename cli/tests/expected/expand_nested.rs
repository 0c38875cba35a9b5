//! Gates inside items under `#[corvane::nested]`, each position kept and
//! removed, with comments and layouts around them that `expand` must keep.

/// A struct with gated fields.
pub struct Fields<T: Clone> {
    pub always: u8,
    pub kept: Vec<T>, // a comment that stays
    pub after: u8,
    #[cfg_attr(all(), allow(dead_code))]
    pub attached: u8,
}

pub struct Tuple(pub u8, pub u32);

pub enum Variants {
    First,
    Third { a: u8 },
}

pub fn statements(x: u8,) -> u8 {
    let y = x; // kept
    let v = vec![y, 1];
    let t = (y,);
    let s = Tuple(1, 3);
    let _ = (t, s, v);
    match y {
        1 => {
            2
        }
        _ => add(
            y,
            3,
        ),
    }
}

fn add(a: u8, b: u8) -> u8 {
    a + b
}

impl Fields<u8> {
    pub fn make() -> Self {
        Fields {
            always: 1,
            kept: vec![],
            after: 3,
            attached: 4,
        }
    }

    #[allow(clippy::incompatible_msrv)]
    pub fn item_inside(&self) -> u8 {
        self.always
    }
}
