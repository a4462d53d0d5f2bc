#include "sdk/yaml_parsing/TelemetrySessionInfo.h"

#include "sdk/yaml_parsing/YamlException.h"
#include "sdk/yaml_parsing/YamlParser.h"
#include "tests/support/IbtImageBuilder.h"

#include "platform/logging/CapturingSink.h"
#include "platform/text/CodePages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Tallowmere::Corvexa::YamlParsing;
using Platform::Logging::CapturingSink;

namespace {

// The session text of a recorded file, decoded as the data provider does: cut at the first NUL, Latin-1
// unless an "Encoding:" line says UTF8. Empty when the fixture is absent or too short.

TEST(TelemetrySessionInfo, RecordedSessionTextParsesIntoTheModel) {
    const std::string path = Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt");
    if (path.empty())
        GTEST_SKIP() << "fixtures absent";
    const std::string text = Quorvane::TestSupport::RecordedSessionText(path);
    ASSERT_FALSE(text.empty());

    auto [logger, sink] = CapturingSink::Create();
    ParseResult<TelemetrySessionInfo> result = YamlParser(logger).Parse<TelemetrySessionInfo>(text);
    EXPECT_EQ(result.ParseAttemptsRequired, 1);
    EXPECT_TRUE(sink->Messages().empty());
    ASSERT_TRUE(result.Model);
    const TelemetrySessionInfo& info = *result.Model;

    EXPECT_EQ(info.WeekendInfo.TrackName, "spielberg gp");
    EXPECT_EQ(info.WeekendInfo.TrackID, 403);
    EXPECT_EQ(info.WeekendInfo.TrackLength, "4.28 km");
    EXPECT_EQ(info.WeekendInfo.TrackNumTurns, 9);
    ASSERT_NE(info.WeekendInfo.WeekendOptions.Find("TimeOfDay"), nullptr);
    EXPECT_EQ(info.WeekendInfo.WeekendOptions.Find("TimeOfDay")->Scalar(), "12:00 pm");

    ASSERT_EQ(info.SessionInfo.Sessions.size(), 1u);
    EXPECT_EQ(info.SessionInfo.Sessions[0].SessionType, "Offline Testing");
    EXPECT_EQ(info.SessionInfo.Sessions[0].SessionSubType, "");
    ASSERT_EQ(info.SessionInfo.Sessions[0].ResultsPositions.size(), 1u);
    EXPECT_DOUBLE_EQ(info.SessionInfo.Sessions[0].ResultsPositions[0].FastestTime, 68.6711);

    ASSERT_FALSE(info.CameraInfo.Groups.empty());
    EXPECT_EQ(info.CameraInfo.Groups[0].GroupName, "Nose");
    ASSERT_FALSE(info.CameraInfo.Groups[0].Cameras.empty());
    EXPECT_EQ(info.CameraInfo.Groups[0].Cameras[0].CameraName, "CamNose");

    ASSERT_FALSE(info.DriverInfo.Drivers.empty());
    const Driver& driver = info.DriverInfo.Drivers[0];
    EXPECT_EQ(driver.UserName, "George v Rensburg");
    EXPECT_EQ(driver.AbbrevName, "");
    EXPECT_EQ(driver.CarNumber, "64");
    EXPECT_EQ(driver.LicColor, "0xundefined");
    EXPECT_EQ(driver.CarScreenName, "Mercedes-AMG W13 E Performance");
    EXPECT_EQ(info.DriverInfo.DriverSetupName, "ARA_23S1_W13_RBR_R_2.sto");
    EXPECT_DOUBLE_EQ(info.DriverInfo.DriverCarRedLine, 13000.0);

    ASSERT_EQ(info.SplitTimeInfo.Sectors.size(), 3u);
    EXPECT_DOUBLE_EQ(info.SplitTimeInfo.Sectors[2].SectorStartPct, 0.668198);

    const YamlNode* lf =
        info.CarSetup.Find("TiresAero") ? info.CarSetup.Find("TiresAero")->Find("LeftFrontTire") : nullptr;
    ASSERT_NE(lf, nullptr);
    EXPECT_EQ(lf->Find("StartingPressure")->Scalar(), "165.5 kPa");
    ASSERT_TRUE(info.RadioInfo.IsMapping());

    // The quoted text reads into the same model.
    ParseResult<TelemetrySessionInfo> again = YamlParser(logger).Parse<TelemetrySessionInfo>(text);
    EXPECT_EQ(again, result);
}

TEST(TelemetrySessionInfo, MissingKeysKeepDefaultsAndNullValuesCountAsMissing) {
    YamlParser parser{Platform::Logging::Logger()};
    const auto result =
        parser.Parse<TelemetrySessionInfo>("WeekendInfo:\n TrackName: ~\n TrackID: \n TrackNumTurns: null\n"
                                           "SessionInfo:\n Sessions:\n - ResultsPositions:\n"
                                           "   SessionNum: +3\n"
                                           "DriverInfo:\n Drivers:\n - \n");
    ASSERT_TRUE(result.Model);
    EXPECT_EQ(result.Model->WeekendInfo, WeekendInfo{});
    ASSERT_EQ(result.Model->SessionInfo.Sessions.size(), 1u);
    EXPECT_TRUE(result.Model->SessionInfo.Sessions[0].ResultsPositions.empty());
    EXPECT_EQ(result.Model->SessionInfo.Sessions[0].SessionNum, 3);
    ASSERT_EQ(result.Model->DriverInfo.Drivers.size(), 1u);
    EXPECT_EQ(result.Model->DriverInfo.Drivers[0], Driver{});
    EXPECT_TRUE(result.Model->CarSetup.IsNull());
}

TEST(TelemetrySessionInfo, AMisfitNamesTheKeyAndLine) {
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load("WeekendInfo:\n TrackName: x\n TrackID: 12abc\n", root));
    try {
        (void)TelemetrySessionInfo::FromYaml(root);
        ADD_FAILURE() << "expected a failure";
    } catch (const YamlException& e) {
        EXPECT_EQ(std::string(e.what()), "The value of 'TrackID' at line 3 is not a 32-bit integer.");
    }
}

// A short text can list a great many empty items, each a whole struct of the model, or copy a wide free tree:
// such texts are refused with the reason before the model takes more than its budget. The budget is one for
// the whole model: beside empty drivers that leave under 8 KiB of it, a hundred empty results in a session's
// item, or a car setup of a few hundred entries, show that these are charged too (either of them over the
// whole budget on its own takes some 300,000 nodes, slow to build under ThreadSanitizer). A full field of 64
// drivers, each with its results, reads as usual.
TEST(TelemetrySessionInfo, AModelTooLargeForItsBudgetIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool refused;
        std::size_t drivers = 0; // read, with 64 results beside a full field's drivers
    };
    const auto emptyDrivers = [](std::size_t count) {
        std::string text = "DriverInfo:\n Drivers:\n";
        for (std::size_t i = 0; i < count; ++i)
            text += " -\n";
        return text;
    };
    // All but the room of eight drivers (under 8 KiB) taken.
    const std::size_t fitting = TelemetrySessionInfo::MaxModelBytes / sizeof(Driver) - 8;
    const std::string nearlyFull = emptyDrivers(fitting);
    std::string results = "SessionInfo:\n Sessions:\n - ResultsPositions:\n";
    for (int i = 0; i < 100; ++i) // over 11 KiB
        results += "   -\n";
    std::string setup = "CarSetup:\n Group:\n";
    for (int i = 0; i < 200; ++i) // over 16 KiB as a copy
        setup += "  k" + std::to_string(i) + ": v\n";
    std::string field = "SessionInfo:\n Sessions:\n - SessionNum: 0\n   ResultsPositions:\n";
    std::string fieldDrivers = "DriverInfo:\n Drivers:\n";
    for (int i = 0; i < 64; ++i) {
        field += "   - Position: " + std::to_string(i + 1) + "\n     CarIdx: " + std::to_string(i) + "\n";
        fieldDrivers += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver " + std::to_string(i) + "\n";
    }
    const Case cases[] = {
        {"empty drivers", emptyDrivers(fitting + 9), true}, // one more than the budget holds
        {"empty drivers that fit", nearlyFull, false, fitting},
        {"empty results beside them", nearlyFull + results, true},
        {"a car setup beside them", nearlyFull + setup, true},
        {"a full field", field + fieldDrivers, false, 64},
    };
    for (const Case& c : cases) {
        YamlNode root;
        ASSERT_TRUE(YamlNode::Load(c.text, root)) << c.name;
        if (!c.refused) {
            const auto model = TelemetrySessionInfo::FromYaml(root);
            EXPECT_EQ(model.DriverInfo.Drivers.size(), c.drivers) << c.name;
            if (c.drivers == 64) {
                EXPECT_EQ(model.SessionInfo.Sessions.at(0).ResultsPositions.size(), 64u) << c.name;
            }
            continue;
        }
        try {
            (void)TelemetrySessionInfo::FromYaml(root);
            ADD_FAILURE() << c.name << " was read";
        } catch (const YamlException& e) {
            EXPECT_EQ(std::string(e.what()), TelemetrySessionInfo::TooLargeMessage) << c.name;
        }
    }
}

TEST(TelemetrySessionInfo, ToStringAndParseResultText) {
    EXPECT_EQ(TelemetrySessionInfo().ToString(), "Tallowmere::Corvexa::YamlParsing::TelemetrySessionInfo");
    ParseResult<TelemetrySessionInfo> result{TelemetrySessionInfo(), 2};
    EXPECT_EQ(result.ToString(),
              "ParseResult { Model = Tallowmere::Corvexa::YamlParsing::TelemetrySessionInfo, "
              "ParseAttemptsRequired = 2 }");
    EXPECT_EQ(ParseResult<TelemetrySessionInfo>{}.ToString(),
              "ParseResult { Model = , ParseAttemptsRequired = 0 }");
    ParseResult<TelemetrySessionInfo> other{TelemetrySessionInfo(), 1};
    EXPECT_NE(result, other);
    other.ParseAttemptsRequired = 2;
    EXPECT_EQ(result, other);
    other.Model->WeekendInfo.TrackName = "x";
    EXPECT_NE(result, other);
}

} // namespace
