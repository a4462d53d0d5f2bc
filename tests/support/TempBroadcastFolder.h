#pragma once
// A private broadcast folder for a test, so that tests run in parallel beside each other and beside a real
// listener, and leave nothing behind. Header-only, so that the platform's own tests can use it.
#include "platform/os/TempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Quorvane::TestSupport {

class TempBroadcastFolder {
public:
    TempBroadcastFolder()
        : m_runtime(
              Platform::Os::TempFolder::CreateUniqueFolder(Platform::Os::TempFolder::Path(), "qv-bcast-")) {}
    ~TempBroadcastFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
    }
    TempBroadcastFolder(const TempBroadcastFolder&) = delete;
    TempBroadcastFolder& operator=(const TempBroadcastFolder&) = delete;

    /// A runtime directory of our own: a child process given it as XDG_RUNTIME_DIR uses `Path()`.
    const std::filesystem::path& RuntimeDirectory() const noexcept { return m_runtime; }
    /// The broadcast folder inside it; the first listener makes it.
    std::filesystem::path Path() const { return m_runtime / "quorvane-broadcast"; }

    /// The names of the entries now in the broadcast folder.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Path(), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path m_runtime;
};

} // namespace Quorvane::TestSupport
