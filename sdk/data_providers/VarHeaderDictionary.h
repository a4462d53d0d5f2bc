#pragma once
// The variable headers of an image by name, compared ordinally ignoring case, in image order. Built once and then
// only read: a provider publishes a new dictionary whole and never changes a published one, so other threads may
// read it while the provider works.
#include "sdk/defines/IrsdkDefines.h"

#include "platform/text/OrdinalIgnoreCase.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Tallowmere::Corvexa::DataProviders {

class VarHeaderDictionary {
public:
    /// How the duplicate-key message names an empty name.
    static constexpr const char* EmptyNameText = "(empty name)";

    /// Throws ArgumentException (duplicate key) when the name is already present ignoring case.
    void Add(std::string name, const irSDKDefines::irsdk_varHeader& header);

    /// The header of that name, or null.
    const irSDKDefines::irsdk_varHeader* Find(std::string_view name) const;
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }

    std::size_t Count() const noexcept { return m_headers.size(); }
    /// The headers in image order, and their decoded names.
    const std::vector<irSDKDefines::irsdk_varHeader>& Headers() const noexcept { return m_headers; }
    const std::vector<std::string>& Names() const noexcept { return m_names; }

private:
    std::vector<irSDKDefines::irsdk_varHeader> m_headers;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, std::size_t, Platform::Text::OrdinalIgnoreCase::Hasher,
                       Platform::Text::OrdinalIgnoreCase::EqualTo>
        m_index;
};

} // namespace Tallowmere::Corvexa::DataProviders
