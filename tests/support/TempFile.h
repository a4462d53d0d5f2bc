#pragma once
// A uniquely named file in the temporary folder, removed when the object goes.
#include <cstddef>
#include <string>
#include <vector>

namespace Quorvane::TestSupport {

class TempFile {
public:
    /// An empty-named path ending in `suffix`; nothing is written until `Write`.
    explicit TempFile(const std::string& suffix = ".ibt");
    TempFile(const std::vector<std::byte>& contents, const std::string& suffix = ".ibt");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const std::vector<std::byte>& contents) const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace Quorvane::TestSupport
