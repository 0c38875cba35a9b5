//! Hands the release and channel of the compiler to the macros, as corvane's
//! own build does, so that the floor decides its selectors against the same
//! compiler and produces the same output.

use std::env;
use std::process::Command;

fn main() {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = Command::new(&rustc)
        .arg("-vV")
        .output()
        .expect("cannot run rustc -vV");
    assert!(output.status.success(), "rustc -vV failed");
    let text = String::from_utf8(output.stdout).expect("rustc -vV printed non-UTF-8");
    let release = text
        .lines()
        .find_map(|line| line.strip_prefix("release: "))
        .expect("no release line in rustc -vV");
    // 1.95.0, 1.96.0-beta.3, 1.97.0-nightly
    let (number, channel) = match release.split_once('-') {
        Some((number, tag)) if tag.starts_with("beta") => (number, "beta"),
        Some((number, _)) => (number, "nightly"),
        None => (release, "stable"),
    };
    let mut parts = number.split('.').skip(1);
    let minor = parts.next().expect("no minor release number");
    let patch = parts.next().unwrap_or("0");
    println!("cargo:rustc-env=BENCH_FLOOR_MINOR={}", minor);
    println!("cargo:rustc-env=BENCH_FLOOR_PATCH={}", patch);
    println!("cargo:rustc-env=BENCH_FLOOR_CHANNEL={}", channel);
    println!("cargo:rerun-if-env-changed=RUSTC");
}
