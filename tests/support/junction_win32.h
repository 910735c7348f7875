// Test support on Windows: junctions (folder links that need no privilege to make), made
// with the system's own calls behind plain types, so that a test can use them beside our
// platform headers.
#pragma once

#include <string>

// Makes `link` (a new folder) a junction to the folder `target`, an absolute path; both
// UTF-8. False, with nothing left at `link` and the system's error in `why`, when this
// system cannot make one.
[[nodiscard]] bool MakeJunction(const std::string& link, const std::string& target, std::string* why);
