/*
 * Reads a parsed YAML tree into a TelemetrySessionInfo. FromYaml checks that the root is a
 * mapping, then ReadStruct walks the entries of each mapping. It looks up each key in a static
 * per-struct table built with QV_FIELD, and the matching setter calls the Read overload for the
 * member's type: text, 32-bit integer, double, a list of structs, a nested struct, or a raw
 * YamlNode. Unknown keys are skipped and null values leave the member at its default. A type
 * mismatch throws a YamlException naming the key and line. One ModelBudget per FromYaml call is
 * charged before each allocation and throws once MaxModelBytes would be passed.
 */
#include "sdk/yaml_parsing/TelemetrySessionInfo.h"

#include "sdk/yaml_parsing/YamlException.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

namespace Tallowmere::Corvexa::YamlParsing {

namespace {

[[noreturn]] void Misfit(std::string_view key, const YamlNode& node, std::string_view expected) {
    throw YamlException("The value of '" + std::string(key) + "' at line " + std::to_string(node.Line()) +
                        " is not " + std::string(expected) + ".");
}

// Throws for a non-scalar and strips a single leading '+', since std::from_chars does not accept
// one: "+5" becomes "5", while "++5" becomes "+5" and is then rejected.
std::string_view NumberText(std::string_view key, const YamlNode& node, std::string_view expected) {
    if (!node.IsScalar())
        Misfit(key, node, expected);
    std::string_view text = node.Scalar();
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return text;
}

// What the model may still take of the heap; a read that would go past it stops, before it allocates.
class ModelBudget {
public:
    // Checks before subtracting, so m_left never wraps below zero and stays unchanged when the
    // charge throws.
    void Charge(std::size_t bytes) {
        if (bytes > m_left)
            throw YamlException(std::string(TelemetrySessionInfo::TooLargeMessage));
        m_left -= bytes;
    }

private:
    // Each budget starts at the full limit, so the limit applies per document, not across parses.
    std::size_t m_left = TelemetrySessionInfo::MaxModelBytes;
};

// The heap bytes of a copy of `node` and all below it.
std::size_t TreeBytes(const YamlNode& node) {
    // Counts scalar bytes, the element storage of the item and entry vectors, key bytes, and every
    // subtree recursively. For example, the sequence [1, two] costs 2 * sizeof(YamlNode) + 1 + 3.
    std::size_t bytes = node.Scalar().size() + node.Items().size() * sizeof(YamlNode) +
                        node.Entries().size() * sizeof(YamlNode::Entry);
    for (const auto& item : node.Items())
        bytes += TreeBytes(item);
    for (const auto& entry : node.Entries())
        bytes += entry.Key.size() + TreeBytes(entry.Value);
    return bytes;
}

// A null value keeps the current text; the charge comes before the copy, so a text over the budget
// is never copied.
void Read(std::string_view key, const YamlNode& node, std::string& out, ModelBudget& budget) {
    if (node.IsNull())
        return;
    if (!node.IsScalar())
        Misfit(key, node, "a text");
    budget.Charge(node.Scalar().size());
    out = node.Scalar();
}

// No heap is used, so nothing is charged to the budget.
void Read(std::string_view key, const YamlNode& node, std::int32_t& out, ModelBudget&) {
    if (node.IsNull())
        return;
    std::string_view text = NumberText(key, node, "a 32-bit integer");
    std::int32_t value = 0;
    // from_chars reports overflow as an error, so 99999999999 fails. The end check rejects
    // trailing text such as "12abc", and the empty check catches a value that was only "+".
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        Misfit(key, node, "a 32-bit integer");
    out = value;
}

// Applies the same rules as the integer read: optional single '+', the whole text consumed, and
// nothing charged.
void Read(std::string_view key, const YamlNode& node, double& out, ModelBudget&) {
    if (node.IsNull())
        return;
    std::string_view text = NumberText(key, node, "a number");
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        Misfit(key, node, "a number");
    out = value;
}

// Unlike the other reads there is no null check, so a null node is copied as it is; the whole
// subtree is charged before the copy.
void Read(std::string_view, const YamlNode& node, YamlNode& out, ModelBudget& budget) {
    budget.Charge(TreeBytes(node));
    out = node;
}

// Each setter reads one member of S. The table keys view the string literals produced by QV_FIELD,
// which live for the whole program.
template <typename S> using Setter = void (*)(S&, const YamlNode&, ModelBudget&);
template <typename S> using FieldTable = std::unordered_map<std::string_view, Setter<S>>;
template <typename S> const FieldTable<S>& Fields();

// A null node leaves out untouched, and a non-mapping throws. Entries are applied in document
// order, so a repeated key runs its setter again: a scalar is overwritten, a list is cleared and
// refilled, and a nested struct gets the later fields merged in. Each repeat is charged again.
template <typename S> void ReadStruct(std::string_view key, const YamlNode& node, S& out, ModelBudget& budget) {
    if (node.IsNull())
        return;
    if (!node.IsMapping())
        Misfit(key, node, "a mapping");
    const FieldTable<S>& fields = Fields<S>();
    for (const auto& entry : node.Entries()) {
        auto it = fields.find(entry.Key);
        if (it != fields.end())
            it->second(out, entry.Value, budget);
    }
}

template <typename S>
void Read(std::string_view key, const YamlNode& node, std::vector<S>& out, ModelBudget& budget) {
    if (node.IsNull())
        return;
    if (!node.IsSequence())
        Misfit(key, node, "a sequence");
    // Each item, even an empty one, is a whole S: a short text can list a great many.
    budget.Charge(node.Items().size() * sizeof(S));
    // Clearing first means a repeated list key replaces the earlier list rather than appending to
    // it.
    out.clear();
    out.reserve(node.Items().size());
    // Each item becomes a default S filled by ReadStruct, so a null item stays default and a
    // scalar item throws "is not a mapping".
    for (const auto& item : node.Items())
        ReadStruct(key, item, out.emplace_back(), budget);
}

// Strings and YamlNode have their own overloads, so this catch-all for nested structs excludes
// them.
template <typename S>
requires std::is_class_v<S> &&
    (!std::is_same_v<S, std::string>)&&(!std::is_same_v<S, YamlNode>)void Read(std::string_view key,
                                                                               const YamlNode& node, S& out,
                                                                               ModelBudget& budget) {
    ReadStruct(key, node, out, budget);
}

// Pairs the member's name with a captureless lambda that converts to a Setter, so a YAML key must
// match the C++ member name exactly, including case.
#define QV_FIELD(S, member)                                                                                  \
    {                                                                                                        \
#member, [](S & s, const YamlNode& n, ModelBudget& b) { Read(#member, n, s.member, b); }                                \
    }

// The static table is built once, on first use, and the language makes that first initialization
// thread-safe.
template <> const FieldTable<WeekendInfo>& Fields() {
    using S = WeekendInfo;
    static const FieldTable<S> table{
        QV_FIELD(S, TrackName),
        QV_FIELD(S, TrackID),
        QV_FIELD(S, TrackLength),
        QV_FIELD(S, TrackLengthOfficial),
        QV_FIELD(S, TrackDisplayName),
        QV_FIELD(S, TrackDisplayShortName),
        QV_FIELD(S, TrackConfigName),
        QV_FIELD(S, TrackCity),
        QV_FIELD(S, TrackCountry),
        QV_FIELD(S, TrackAltitude),
        QV_FIELD(S, TrackLatitude),
        QV_FIELD(S, TrackLongitude),
        QV_FIELD(S, TrackNorthOffset),
        QV_FIELD(S, TrackNumTurns),
        QV_FIELD(S, TrackPitSpeedLimit),
        QV_FIELD(S, TrackType),
        QV_FIELD(S, TrackDirection),
        QV_FIELD(S, TrackWeatherType),
        QV_FIELD(S, TrackSkies),
        QV_FIELD(S, TrackSurfaceTemp),
        QV_FIELD(S, TrackAirTemp),
        QV_FIELD(S, TrackAirPressure),
        QV_FIELD(S, TrackWindVel),
        QV_FIELD(S, TrackWindDir),
        QV_FIELD(S, TrackRelativeHumidity),
        QV_FIELD(S, TrackFogLevel),
        QV_FIELD(S, TrackPrecipitation),
        QV_FIELD(S, TrackCleanup),
        QV_FIELD(S, TrackDynamicTrack),
        QV_FIELD(S, TrackVersion),
        QV_FIELD(S, SeriesID),
        QV_FIELD(S, SeasonID),
        QV_FIELD(S, SessionID),
        QV_FIELD(S, SubSessionID),
        QV_FIELD(S, LeagueID),
        QV_FIELD(S, Official),
        QV_FIELD(S, RaceWeek),
        QV_FIELD(S, EventType),
        QV_FIELD(S, Category),
        QV_FIELD(S, SimMode),
        QV_FIELD(S, TeamRacing),
        QV_FIELD(S, MinDrivers),
        QV_FIELD(S, MaxDrivers),
        QV_FIELD(S, DCRuleSet),
        QV_FIELD(S, QualifierMustStartRace),
        QV_FIELD(S, NumCarClasses),
        QV_FIELD(S, NumCarTypes),
        QV_FIELD(S, HeatRacing),
        QV_FIELD(S, BuildType),
        QV_FIELD(S, BuildTarget),
        QV_FIELD(S, BuildVersion),
        QV_FIELD(S, WeekendOptions),
        QV_FIELD(S, TelemetryOptions),
    };
    return table;
}

template <> const FieldTable<ResultsPosition>& Fields() {
    using S = ResultsPosition;
    static const FieldTable<S> table{
        QV_FIELD(S, Position),
        QV_FIELD(S, ClassPosition),
        QV_FIELD(S, CarIdx),
        QV_FIELD(S, Lap),
        QV_FIELD(S, Time),
        QV_FIELD(S, FastestLap),
        QV_FIELD(S, FastestTime),
        QV_FIELD(S, LastTime),
        QV_FIELD(S, LapsLed),
        QV_FIELD(S, LapsComplete),
        QV_FIELD(S, JokerLapsComplete),
        QV_FIELD(S, LapsDriven),
        QV_FIELD(S, Incidents),
        QV_FIELD(S, ReasonOutId),
        QV_FIELD(S, ReasonOutStr),
    };
    return table;
}

template <> const FieldTable<ResultsFastestLap>& Fields() {
    using S = ResultsFastestLap;
    static const FieldTable<S> table{QV_FIELD(S, CarIdx), QV_FIELD(S, FastestLap), QV_FIELD(S, FastestTime)};
    return table;
}

template <> const FieldTable<Session>& Fields() {
    using S = Session;
    static const FieldTable<S> table{
        QV_FIELD(S, SessionNum),
        QV_FIELD(S, SessionLaps),
        QV_FIELD(S, SessionTime),
        QV_FIELD(S, SessionNumLapsToAvg),
        QV_FIELD(S, SessionType),
        QV_FIELD(S, SessionTrackRubberState),
        QV_FIELD(S, SessionName),
        QV_FIELD(S, SessionSubType),
        QV_FIELD(S, SessionSkipped),
        QV_FIELD(S, SessionRunGroupsUsed),
        QV_FIELD(S, SessionEnforceTireCompoundChange),
        QV_FIELD(S, ResultsPositions),
        QV_FIELD(S, ResultsFastestLap),
        QV_FIELD(S, ResultsAverageLapTime),
        QV_FIELD(S, ResultsNumCautionFlags),
        QV_FIELD(S, ResultsNumCautionLaps),
        QV_FIELD(S, ResultsNumLeadChanges),
        QV_FIELD(S, ResultsLapsComplete),
        QV_FIELD(S, ResultsOfficial),
    };
    return table;
}

template <> const FieldTable<SessionInfo>& Fields() {
    static const FieldTable<SessionInfo> table{QV_FIELD(SessionInfo, Sessions)};
    return table;
}

template <> const FieldTable<Camera>& Fields() {
    static const FieldTable<Camera> table{QV_FIELD(Camera, CameraNum), QV_FIELD(Camera, CameraName)};
    return table;
}

template <> const FieldTable<CameraGroup>& Fields() {
    using S = CameraGroup;
    static const FieldTable<S> table{QV_FIELD(S, GroupNum), QV_FIELD(S, GroupName), QV_FIELD(S, Cameras)};
    return table;
}

template <> const FieldTable<CameraInfo>& Fields() {
    static const FieldTable<CameraInfo> table{QV_FIELD(CameraInfo, Groups)};
    return table;
}

template <> const FieldTable<Driver>& Fields() {
    using S = Driver;
    static const FieldTable<S> table{
        QV_FIELD(S, CarIdx),
        QV_FIELD(S, UserName),
        QV_FIELD(S, AbbrevName),
        QV_FIELD(S, Initials),
        QV_FIELD(S, UserID),
        QV_FIELD(S, TeamID),
        QV_FIELD(S, TeamName),
        QV_FIELD(S, CarNumber),
        QV_FIELD(S, CarNumberRaw),
        QV_FIELD(S, CarPath),
        QV_FIELD(S, CarClassID),
        QV_FIELD(S, CarID),
        QV_FIELD(S, CarIsPaceCar),
        QV_FIELD(S, CarIsAI),
        QV_FIELD(S, CarIsElectric),
        QV_FIELD(S, CarScreenName),
        QV_FIELD(S, CarScreenNameShort),
        QV_FIELD(S, CarClassShortName),
        QV_FIELD(S, CarClassRelSpeed),
        QV_FIELD(S, CarClassLicenseLevel),
        QV_FIELD(S, CarClassMaxFuelPct),
        QV_FIELD(S, CarClassWeightPenalty),
        QV_FIELD(S, CarClassPowerAdjust),
        QV_FIELD(S, CarClassDryTireSetLimit),
        QV_FIELD(S, CarClassColor),
        QV_FIELD(S, CarClassEstLapTime),
        QV_FIELD(S, IRating),
        QV_FIELD(S, LicLevel),
        QV_FIELD(S, LicSubLevel),
        QV_FIELD(S, LicString),
        QV_FIELD(S, LicColor),
        QV_FIELD(S, IsSpectator),
        QV_FIELD(S, CarDesignStr),
        QV_FIELD(S, HelmetDesignStr),
        QV_FIELD(S, SuitDesignStr),
        QV_FIELD(S, BodyType),
        QV_FIELD(S, FaceType),
        QV_FIELD(S, HelmetType),
        QV_FIELD(S, CarNumberDesignStr),
        QV_FIELD(S, CarSponsor_1),
        QV_FIELD(S, CarSponsor_2),
        QV_FIELD(S, ClubName),
        QV_FIELD(S, ClubID),
        QV_FIELD(S, DivisionName),
        QV_FIELD(S, DivisionID),
        QV_FIELD(S, CurDriverIncidentCount),
        QV_FIELD(S, TeamIncidentCount),
    };
    return table;
}

template <> const FieldTable<DriverInfo>& Fields() {
    using S = DriverInfo;
    static const FieldTable<S> table{
        QV_FIELD(S, DriverCarIdx),
        QV_FIELD(S, DriverUserID),
        QV_FIELD(S, PaceCarIdx),
        QV_FIELD(S, DriverHeadPosX),
        QV_FIELD(S, DriverHeadPosY),
        QV_FIELD(S, DriverHeadPosZ),
        QV_FIELD(S, DriverCarIsElectric),
        QV_FIELD(S, DriverCarIdleRPM),
        QV_FIELD(S, DriverCarRedLine),
        QV_FIELD(S, DriverCarEngCylinderCount),
        QV_FIELD(S, DriverCarFuelKgPerLtr),
        QV_FIELD(S, DriverCarFuelMaxLtr),
        QV_FIELD(S, DriverCarMaxFuelPct),
        QV_FIELD(S, DriverCarGearNumForward),
        QV_FIELD(S, DriverCarGearNeutral),
        QV_FIELD(S, DriverCarGearReverse),
        QV_FIELD(S, DriverCarSLFirstRPM),
        QV_FIELD(S, DriverCarSLShiftRPM),
        QV_FIELD(S, DriverCarSLLastRPM),
        QV_FIELD(S, DriverCarSLBlinkRPM),
        QV_FIELD(S, DriverCarVersion),
        QV_FIELD(S, DriverPitTrkPct),
        QV_FIELD(S, DriverCarEstLapTime),
        QV_FIELD(S, DriverSetupName),
        QV_FIELD(S, DriverSetupIsModified),
        QV_FIELD(S, DriverSetupLoadTypeName),
        QV_FIELD(S, DriverSetupPassedTech),
        QV_FIELD(S, DriverIncidentCount),
        QV_FIELD(S, Drivers),
    };
    return table;
}

template <> const FieldTable<Sector>& Fields() {
    static const FieldTable<Sector> table{QV_FIELD(Sector, SectorNum), QV_FIELD(Sector, SectorStartPct)};
    return table;
}

template <> const FieldTable<SplitTimeInfo>& Fields() {
    static const FieldTable<SplitTimeInfo> table{QV_FIELD(SplitTimeInfo, Sectors)};
    return table;
}

// Only these seven top-level keys are read; any other root key is ignored.
template <> const FieldTable<TelemetrySessionInfo>& Fields() {
    using S = TelemetrySessionInfo;
    static const FieldTable<S> table{
        QV_FIELD(S, WeekendInfo), QV_FIELD(S, SessionInfo),   QV_FIELD(S, CameraInfo), QV_FIELD(S, RadioInfo),
        QV_FIELD(S, DriverInfo),  QV_FIELD(S, SplitTimeInfo), QV_FIELD(S, CarSetup),
    };
    return table;
}

#undef QV_FIELD

} // namespace

// Returns a fixed type name with no field values; ParseResult::ToString picks this up through
// HasModelText.
std::string TelemetrySessionInfo::ToString() const {
    return "Tallowmere::Corvexa::YamlParsing::TelemetrySessionInfo";
}

// Parse passes only a non-null root, but a scalar or sequence root must still fail here, with its
// line, before any field is read.
TelemetrySessionInfo TelemetrySessionInfo::FromYaml(const YamlNode& root) {
    TelemetrySessionInfo info;
    if (!root.IsMapping())
        throw YamlException("The session document at line " + std::to_string(root.Line()) +
                            " is not a mapping.");
    // A fresh budget bounds the heap this one model may take.
    ModelBudget budget;
    ReadStruct("", root, info, budget);
    return info;
}

} // namespace Tallowmere::Corvexa::YamlParsing
