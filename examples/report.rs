//! What the selectors say about the compiler that built this program.
//!
//! ```text
//! cargo run --example report
//! ```
//!
//! Every value below is decided while this file compiles; the program only
//! prints them.

/// `(selector, value)` for each selector, as `cfg!` decides it.
macro_rules! table {
    ($($selector:meta),* $(,)?) => {
        [$((stringify!($selector), corvane::cfg!($selector))),*]
    };
}

/// For each release number: its text, and `since`, `before` and `stable`
/// of it.
macro_rules! releases {
    ($($release:literal)*) => {
        [$((
            stringify!($release),
            corvane::cfg!(since($release)),
            corvane::cfg!(before($release)),
            corvane::cfg!(stable($release)),
        )),*]
    };
}

/// For each year: its first day, and `since` of it.
macro_rules! new_years {
    ($($year:literal)*) => {
        [$((stringify!($year), corvane::cfg!(since($year-01-01)))),*]
    };
}

#[corvane::since(1.80)]
const LAZY_CELL: &str = "kept: std::cell::LazyCell is there (since(1.80))";

#[corvane::before(1.80)]
const LAZY_CELL: &str = "kept: std::cell::LazyCell is not there yet (before(1.80))";

fn main() {
    let channels = table![stable, beta, nightly];
    let releases = releases![
        1.63 1.64 1.65 1.66 1.67 1.68 1.69 1.70 1.71 1.72 1.73 1.74 1.75 1.76 1.77 1.78 1.79
        1.80 1.81 1.82 1.83 1.84 1.85 1.86 1.87 1.88 1.89 1.90 1.91 1.92 1.93 1.94 1.95 1.96
        1.97 1.98 1.99 1.100 1.101 1.102 1.103 1.104 1.105 1.106 1.107 1.108 1.109 1.110
    ];
    let years = new_years![2022 2023 2024 2025 2026 2027 2028 2029 2030 2031 2032];
    let combined = table![
        not(nightly),
        any(stable, beta),
        all(since(1.63), not(nightly)),
        nightly(2025 - 01 - 01),
        since(2025 - 01 - 01),
        before(2025 - 01 - 01),
    ];

    println!("corvane: what held on the compiler that built this program\n");

    let channel = channels
        .iter()
        .find(|(_, holds)| *holds)
        .map_or("?", |(name, _)| *name);
    let newest = releases.iter().rposition(|&(_, since, _, _)| since);
    let release = match newest {
        Some(i) if i + 1 < releases.len() => format!("{}.x", releases[i].0),
        Some(_) => format!("{} or newer", releases[releases.len() - 1].0),
        None => format!("older than {}", releases[0].0),
    };
    println!("{:<34}{}", "channel", channel);
    println!("{:<34}{}", "release", release);
    if corvane::cfg!(since(2999 - 12 - 31)) {
        // Only a development build of rustc is after every nightly date.
        println!("{:<34}development (after every nightly date)", "build");
    } else if channel == "nightly" {
        let year = years.iter().rposition(|&(_, since)| since);
        let year = year.map_or("an earlier year", |i| years[i].0);
        println!("{:<34}{}", "nightly date in", year);
    }

    println!();
    for (selector, holds) in channels {
        println!("{:<34}{}", selector, holds);
    }
    // The bounds around the compiler's own release.
    let near = newest.unwrap_or(0);
    for &(number, since, before, stable) in
        &releases[near.saturating_sub(1)..(near + 2).min(releases.len())]
    {
        println!("{:<34}{}", format!("since({})", number), since);
        println!("{:<34}{}", format!("before({})", number), before);
        println!("{:<34}{}", format!("stable({})", number), stable);
    }
    for (selector, holds) in combined {
        // `stringify!` may space out the dashes of a date.
        println!("{:<34}{}", selector.replace(" - ", "-"), holds);
    }
    println!("\n{}", LAZY_CELL);
}
