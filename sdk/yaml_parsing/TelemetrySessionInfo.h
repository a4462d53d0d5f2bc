#pragma once
// The typed session-information model: weekend and track, sessions with their results, cameras, drivers,
// split times, and the car setup (and radio information) as free trees, since their keys vary by car. Members
// carry the document's own key names and are filled by name; keys the model lacks are ignored, missing keys
// leave the member at its default, and a null value (an empty value, "~" or "null") counts as missing. A
// value that does not fit its member (text for a number, a mapping for a text, a number out of range) fails
// the read.
//
// Texts keep their units as the simulator writes them ("4.28 km", "23.89 C"); numbers are only the fields
// that are always plain numbers.
#include "sdk/yaml_parsing/YamlNode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tallowmere::Corvexa::YamlParsing {

struct WeekendInfo {
    std::string TrackName;
    std::int32_t TrackID = 0;
    std::string TrackLength;
    std::string TrackLengthOfficial;
    std::string TrackDisplayName;
    std::string TrackDisplayShortName;
    std::string TrackConfigName;
    std::string TrackCity;
    std::string TrackCountry;
    std::string TrackAltitude;
    std::string TrackLatitude;
    std::string TrackLongitude;
    std::string TrackNorthOffset;
    std::int32_t TrackNumTurns = 0;
    std::string TrackPitSpeedLimit;
    std::string TrackType;
    std::string TrackDirection;
    std::string TrackWeatherType;
    std::string TrackSkies;
    std::string TrackSurfaceTemp;
    std::string TrackAirTemp;
    std::string TrackAirPressure;
    std::string TrackWindVel;
    std::string TrackWindDir;
    std::string TrackRelativeHumidity;
    std::string TrackFogLevel;
    std::string TrackPrecipitation;
    std::int32_t TrackCleanup = 0;
    std::int32_t TrackDynamicTrack = 0;
    std::string TrackVersion;
    std::int32_t SeriesID = 0;
    std::int32_t SeasonID = 0;
    std::int32_t SessionID = 0;
    std::int32_t SubSessionID = 0;
    std::int32_t LeagueID = 0;
    std::int32_t Official = 0;
    std::int32_t RaceWeek = 0;
    std::string EventType;
    std::string Category;
    std::string SimMode;
    std::int32_t TeamRacing = 0;
    std::int32_t MinDrivers = 0;
    std::int32_t MaxDrivers = 0;
    std::string DCRuleSet;
    std::int32_t QualifierMustStartRace = 0;
    std::int32_t NumCarClasses = 0;
    std::int32_t NumCarTypes = 0;
    std::int32_t HeatRacing = 0;
    std::string BuildType;
    std::string BuildTarget;
    std::string BuildVersion;
    YamlNode WeekendOptions;
    YamlNode TelemetryOptions;

    friend bool operator==(const WeekendInfo&, const WeekendInfo&) = default;
};

struct ResultsPosition {
    std::int32_t Position = 0;
    std::int32_t ClassPosition = 0;
    std::int32_t CarIdx = 0;
    std::int32_t Lap = 0;
    double Time = 0;
    std::int32_t FastestLap = 0;
    double FastestTime = 0;
    double LastTime = 0;
    std::int32_t LapsLed = 0;
    std::int32_t LapsComplete = 0;
    std::int32_t JokerLapsComplete = 0;
    double LapsDriven = 0;
    std::int32_t Incidents = 0;
    std::int32_t ReasonOutId = 0;
    std::string ReasonOutStr;

    friend bool operator==(const ResultsPosition&, const ResultsPosition&) = default;
};

struct ResultsFastestLap {
    std::int32_t CarIdx = 0;
    std::int32_t FastestLap = 0;
    double FastestTime = 0;

    friend bool operator==(const ResultsFastestLap&, const ResultsFastestLap&) = default;
};

struct Session {
    std::int32_t SessionNum = 0;
    std::string SessionLaps;
    std::string SessionTime;
    std::int32_t SessionNumLapsToAvg = 0;
    std::string SessionType;
    std::string SessionTrackRubberState;
    std::string SessionName;
    std::string SessionSubType;
    std::int32_t SessionSkipped = 0;
    std::int32_t SessionRunGroupsUsed = 0;
    std::int32_t SessionEnforceTireCompoundChange = 0;
    std::vector<ResultsPosition> ResultsPositions;
    std::vector<YamlParsing::ResultsFastestLap> ResultsFastestLap;
    double ResultsAverageLapTime = 0;
    std::int32_t ResultsNumCautionFlags = 0;
    std::int32_t ResultsNumCautionLaps = 0;
    std::int32_t ResultsNumLeadChanges = 0;
    std::int32_t ResultsLapsComplete = 0;
    std::int32_t ResultsOfficial = 0;

    friend bool operator==(const Session&, const Session&) = default;
};

struct SessionInfo {
    std::vector<Session> Sessions;

    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

struct Camera {
    std::int32_t CameraNum = 0;
    std::string CameraName;

    friend bool operator==(const Camera&, const Camera&) = default;
};

struct CameraGroup {
    std::int32_t GroupNum = 0;
    std::string GroupName;
    std::vector<Camera> Cameras;

    friend bool operator==(const CameraGroup&, const CameraGroup&) = default;
};

struct CameraInfo {
    std::vector<CameraGroup> Groups;

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

struct Driver {
    std::int32_t CarIdx = 0;
    std::string UserName;
    std::string AbbrevName;
    std::string Initials;
    std::int32_t UserID = 0;
    std::int32_t TeamID = 0;
    std::string TeamName;
    std::string CarNumber;
    std::int32_t CarNumberRaw = 0;
    std::string CarPath;
    std::int32_t CarClassID = 0;
    std::int32_t CarID = 0;
    std::int32_t CarIsPaceCar = 0;
    std::int32_t CarIsAI = 0;
    std::int32_t CarIsElectric = 0;
    std::string CarScreenName;
    std::string CarScreenNameShort;
    std::string CarClassShortName;
    std::int32_t CarClassRelSpeed = 0;
    std::int32_t CarClassLicenseLevel = 0;
    std::string CarClassMaxFuelPct;
    std::string CarClassWeightPenalty;
    std::string CarClassPowerAdjust;
    std::string CarClassDryTireSetLimit;
    std::string CarClassColor;
    double CarClassEstLapTime = 0;
    std::int32_t IRating = 0;
    std::int32_t LicLevel = 0;
    std::int32_t LicSubLevel = 0;
    std::string LicString;
    std::string LicColor;
    std::int32_t IsSpectator = 0;
    std::string CarDesignStr;
    std::string HelmetDesignStr;
    std::string SuitDesignStr;
    std::int32_t BodyType = 0;
    std::int32_t FaceType = 0;
    std::int32_t HelmetType = 0;
    std::string CarNumberDesignStr;
    std::int32_t CarSponsor_1 = 0;
    std::int32_t CarSponsor_2 = 0;
    std::string ClubName;
    std::int32_t ClubID = 0;
    std::string DivisionName;
    std::int32_t DivisionID = 0;
    std::int32_t CurDriverIncidentCount = 0;
    std::int32_t TeamIncidentCount = 0;

    friend bool operator==(const Driver&, const Driver&) = default;
};

struct DriverInfo {
    std::int32_t DriverCarIdx = 0;
    std::int32_t DriverUserID = 0;
    std::int32_t PaceCarIdx = 0;
    double DriverHeadPosX = 0;
    double DriverHeadPosY = 0;
    double DriverHeadPosZ = 0;
    std::int32_t DriverCarIsElectric = 0;
    double DriverCarIdleRPM = 0;
    double DriverCarRedLine = 0;
    std::int32_t DriverCarEngCylinderCount = 0;
    double DriverCarFuelKgPerLtr = 0;
    double DriverCarFuelMaxLtr = 0;
    double DriverCarMaxFuelPct = 0;
    std::int32_t DriverCarGearNumForward = 0;
    std::int32_t DriverCarGearNeutral = 0;
    std::int32_t DriverCarGearReverse = 0;
    double DriverCarSLFirstRPM = 0;
    double DriverCarSLShiftRPM = 0;
    double DriverCarSLLastRPM = 0;
    double DriverCarSLBlinkRPM = 0;
    std::string DriverCarVersion;
    double DriverPitTrkPct = 0;
    double DriverCarEstLapTime = 0;
    std::string DriverSetupName;
    std::int32_t DriverSetupIsModified = 0;
    std::string DriverSetupLoadTypeName;
    std::int32_t DriverSetupPassedTech = 0;
    std::int32_t DriverIncidentCount = 0;
    std::vector<Driver> Drivers;

    friend bool operator==(const DriverInfo&, const DriverInfo&) = default;
};

struct Sector {
    std::int32_t SectorNum = 0;
    double SectorStartPct = 0;

    friend bool operator==(const Sector&, const Sector&) = default;
};

struct SplitTimeInfo {
    std::vector<Sector> Sectors;

    friend bool operator==(const SplitTimeInfo&, const SplitTimeInfo&) = default;
};

/// The whole session document. Value type; equal when every member is.
struct TelemetrySessionInfo {
    YamlParsing::WeekendInfo WeekendInfo;
    YamlParsing::SessionInfo SessionInfo;
    YamlParsing::CameraInfo CameraInfo;
    YamlNode RadioInfo;
    YamlParsing::DriverInfo DriverInfo;
    YamlParsing::SplitTimeInfo SplitTimeInfo;
    YamlNode CarSetup;

    friend bool operator==(const TelemetrySessionInfo&, const TelemetrySessionInfo&) = default;

    /// The type's name, "Tallowmere::Corvexa::YamlParsing::TelemetrySessionInfo".
    std::string ToString() const;

    /// The most heap memory a model may take. A real session's model takes well under a megabyte; a text
    /// crafted to list millions of empty drivers would take gigabytes, and is refused instead.
    static constexpr std::size_t MaxModelBytes = std::size_t{32} << 20;
    static constexpr std::string_view TooLargeMessage =
        "The session information would take more than 32 MiB as a session model and was not read as one.";

    /// Reads the document's root mapping. Throws YamlException when the root or a value does not fit, or
    /// when the model would take more than MaxModelBytes.
    static TelemetrySessionInfo FromYaml(const YamlNode& root);
};

} // namespace Tallowmere::Corvexa::YamlParsing
