#include "sdk/data_providers/VarHeaderDictionary.h"

#include "platform/Exceptions.h"

namespace Tallowmere::Corvexa::DataProviders {

void VarHeaderDictionary::Add(std::string name, const irSDKDefines::irsdk_varHeader& header) {
    // An empty name would leave the message ending in "Key:" with nothing after it.
    if (m_index.contains(name))
        throw Platform::ArgumentException::DuplicateKey(name.empty() ? std::string(EmptyNameText) : name);
    m_index.emplace(name, m_headers.size());
    m_headers.push_back(header);
    m_names.push_back(std::move(name));
}

const irSDKDefines::irsdk_varHeader* VarHeaderDictionary::Find(std::string_view name) const {
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_headers[it->second];
}

} // namespace Tallowmere::Corvexa::DataProviders
