#pragma once
// One row of the session-information outline.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Quorvane::Core::Yaml {

/// A plain value; share it freely between threads.
struct SessionEntry final {
    /// The key as written in its line; for a list item the owner's key followed by "[n]".
    std::string Key;
    /// The scalar value; always none for a group.
    std::optional<std::string> Value;
    /// Ancestors' keys joined by ".", list items appended as "[n]", such as "DriverInfo.Drivers[0].CarIdx".
    std::string Path;
    /// 0 without a shown parent, else the shown parent's depth + 1.
    std::int32_t Depth = 0;
    /// Index of the shown parent in the list `SessionOutline::Parse` returned, or -1; always below the row's
    /// own index there.
    std::int32_t Parent = -1;
    /// At least one row has this row as its shown parent.
    bool IsGroup = false;

    /// Over all six members, texts ordinal and case-sensitive.
    bool operator==(const SessionEntry&) const = default;

    /// "SessionEntry { Key = TrackName, Value = sample track, Path = WeekendInfo.TrackName, Depth = 1,
    /// Parent = 0, IsGroup = False }"; a missing value is written as nothing.
    std::string ToString() const;
};

} // namespace Quorvane::Core::Yaml

template <> struct std::hash<Quorvane::Core::Yaml::SessionEntry> {
    std::size_t operator()(const Quorvane::Core::Yaml::SessionEntry& e) const noexcept;
};
