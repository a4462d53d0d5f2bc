/*
 * Loads or creates the per-user client identifier under one mutex and caches it in m_clientId for
 * the object's life.
 */
#include "update/services/ClientIdService.h"

#include "platform/os/RandomGuid.h"
#include "platform/os/RegistryStore.h"

namespace Tallowmere::UpdateClient::Services {

std::string ClientIdService::GetClientId() {
    std::lock_guard lock(m_mutex);
    // An empty cache means no earlier call succeeded, so the store is opened and read again.
    if (!m_clientId.empty())
        return m_clientId;

    const auto store = m_registryRoot.empty() ? Platform::Os::RegistryStore::CurrentUser()
                                              : Platform::Os::RegistryStore(m_registryRoot);
    auto key = store.CreateSubKey(KeyPath);
    const auto value = key.GetValue(ValueName);
    if (value && value->Kind == Platform::Os::RegistryValueKind::String && !value->String.empty()) {
        m_clientId = value->String;
        return m_clientId;
    }
    // The fresh value is written before it is cached, so a failing write leaves nothing cached and
    // the next call retries.
    std::string fresh = Platform::Os::RandomGuid::NewText();
    key.SetValue(ValueName, fresh);
    m_clientId = std::move(fresh);
    return m_clientId;
}

} // namespace Tallowmere::UpdateClient::Services
