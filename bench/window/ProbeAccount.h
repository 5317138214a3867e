#pragma once

// The account the window probe is signed in with; the benchmark puts that account's data directory
// ("Accounts/<sha256 of the subject>" under the probe's --data-dir) in place beforehand.

namespace ulv::bench {

inline constexpr const char* kProbeSubject = "window-benchmark";

} // namespace ulv::bench
