/*
 * Names a unique file in the system temporary folder, writes bytes to it on request, and removes
 * it on destruction.
 */
#include "tests/support/TempFile.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace Quorvane::TestSupport {

TempFile::TempFile(const std::string& suffix) {
    static std::atomic<int> counter{0};
    // Process id plus counter keeps names distinct across parallel test processes and between
    // objects in one process.
    m_path = (std::filesystem::temp_directory_path() /
              ("quorvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix))
                 .string();
}

TempFile::TempFile(const std::vector<std::byte>& contents, const std::string& suffix) : TempFile(suffix) {
    Write(contents);
}

TempFile::~TempFile() {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
}

void TempFile::Write(const std::vector<std::byte>& contents) const {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    // A failed open or a failed write both leave the stream failed, so either one throws.
    if (!out)
        throw std::runtime_error("cannot write " + m_path);
}

} // namespace Quorvane::TestSupport
