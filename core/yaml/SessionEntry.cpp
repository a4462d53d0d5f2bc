/*
 * Renders a session outline row as text, and hashes it over all six members so equal rows hash
 * alike.
 */
#include "core/yaml/SessionEntry.h"

namespace Quorvane::Core::Yaml {

std::string SessionEntry::ToString() const {
    return "SessionEntry { Key = " + Key + ", Value = " + Value.value_or("") + ", Path = " + Path +
           ", Depth = " + std::to_string(Depth) + ", Parent = " + std::to_string(Parent) +
           ", IsGroup = " + (IsGroup ? "True" : "False") + " }";
}

} // namespace Quorvane::Core::Yaml

std::size_t std::hash<Quorvane::Core::Yaml::SessionEntry>::operator()(
    const Quorvane::Core::Yaml::SessionEntry& e) const noexcept {
    const std::hash<std::string> text;
    std::size_t seed = text(e.Key);
    // A present value adds an odd term and an absent one adds 0, so absent and present values
    // always contribute differently.
    seed = seed * 31 + (e.Value ? text(*e.Value) * 2 + 1 : 0);
    seed = seed * 31 + text(e.Path);
    // Going through uint32 makes -1 widen to 0xFFFFFFFF rather than sign-extending.
    seed = seed * 31 + static_cast<std::size_t>(static_cast<std::uint32_t>(e.Depth));
    seed = seed * 31 + static_cast<std::size_t>(static_cast<std::uint32_t>(e.Parent));
    seed = seed * 31 + (e.IsGroup ? 1u : 0u);
    return seed;
}
