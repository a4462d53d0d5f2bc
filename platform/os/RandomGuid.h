#pragma once
// Random identifiers in the form of a version-4 GUID.
#include <string>

namespace Platform::Os {

class RandomGuid {
public:
    /// A new random GUID as 36 characters: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12
    /// joined by hyphens ("3f2b8c1e-9d4a-4b7e-a1c2-5d6e7f8a9b0c"). The bits come from the kernel's random
    /// source. Thread-safe. Throws IOException when the random source fails.
    static std::string NewText();
};

} // namespace Platform::Os
