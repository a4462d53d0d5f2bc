#pragma once
// The current user's temporary folder, and private folders made inside it.
#include <filesystem>
#include <string_view>

namespace Platform::Os {

class TempFolder {
public:
    /// The temporary folder (TMPDIR, else /tmp). Throws IOException when it is not a folder.
    static std::filesystem::path Path();
    /// Makes a new folder named `prefix` followed by six random characters inside `parent`, readable and
    /// writable only by the current user (0700), and gives its path. Throws IOException when it cannot be
    /// made.
    static std::filesystem::path CreateUniqueFolder(const std::filesystem::path& parent,
                                                    std::string_view prefix);
};

} // namespace Platform::Os
