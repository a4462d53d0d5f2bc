#pragma once
// A private folder in the temporary folder, removed with everything in it when the object goes.
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace Quorvane::UpdateTests {

class TestFolder {
public:
    explicit TestFolder(const std::string& prefix = "qv-update-test-") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace Quorvane::UpdateTests
