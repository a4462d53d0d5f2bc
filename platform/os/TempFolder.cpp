/*
 * Finds the system temporary folder and creates uniquely named folders with mode 0700, reporting
 * each failure as IOException.
 */
#include "platform/os/TempFolder.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace Platform::Os {

std::filesystem::path TempFolder::Path() {
    std::error_code ec;
    auto path = std::filesystem::temp_directory_path(ec);
    if (ec)
        throw IOException("The temporary folder is not available: " + ec.message());
    return path;
}

std::filesystem::path TempFolder::CreateUniqueFolder(const std::filesystem::path& parent,
                                                     std::string_view prefix) {
    // mkdtemp replaces the trailing "XXXXXX" in the buffer itself, so tmpl becomes the created
    // path.
    std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        const int err = errno;
        throw IOException("Could not create a folder in '" + parent.string() + "': " + std::strerror(err));
    }
    // mkdtemp already makes it 0700; say so explicitly in case of an unusual libc.
    ::chmod(tmpl.c_str(), 0700);
    return tmpl;
}

} // namespace Platform::Os
