/*
 * Tests the mapper that fills a sample struct from telemetry variables. A field list declared on
 * the sample type is compiled into accessors, each holding a name, types, a shared converter and a
 * setter. A sample is built by looking up each name in a data provider and converting the raw
 * value. Values come either from an in-memory recorded image opened through the provider base or
 * from a table provider that counts lookups. The tests pin case-insensitive matching, defaults
 * kept for missing or unconvertible values, warning texts, numeric conversion rules, and converter
 * sharing across compilations and threads.
 */
#include "sdk/client/TelemetryDataAccessor.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "sdk/data_providers/DataProviderBase.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::DataProviders;
using namespace Quorvane::TestSupport;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;

namespace {

// An int32-backed enumeration, so an int32 variable converts straight into it and other value
// kinds are refused.
enum class Flag : std::int32_t { Off = 0, On = 1 };
// A one-byte enumeration, so conversion goes through the uint8 range: 200 fits, while 300 fails
// with the unsigned-byte message.
enum class Small : std::uint8_t { A = 1 };

// The sample type under test. Fields start at values no record here holds (-1, -7, "unset"), so a
// test can tell a filled field from a kept default.
struct CarSample {
    float Speed = -1;
    std::int32_t Gear = -7;
    std::optional<std::int32_t> Lap;
    Flag State = Flag::Off;
    // An optional enumeration; its accessor still counts as an enumeration, with Flag as the
    // target type.
    std::optional<Flag> MaybeState;
    std::vector<float> Shocks;
    std::string Track = "unset";
    bool OnPitRoad = false;
    // Takes the raw value unconverted, whatever kind the variable has.
    VarValue Raw;

    // The field list the accessor compiles, in this order. The accessor indexes used below (0
    // Speed, 1 Gear, 2 Lap, 3 State, 4 MaybeState, 8 Raw) follow it.
    static constexpr auto TelemetryFields() {
        return std::tuple{Field("Speed", &CarSample::Speed),
                          Field("Gear", &CarSample::Gear),
                          Field("Lap", &CarSample::Lap),
                          Field("State", &CarSample::State),
                          Field("MaybeState", &CarSample::MaybeState),
                          Field("Shocks", &CarSample::Shocks),
                          Field("Track", &CarSample::Track),
                          Field("OnPitRoad", &CarSample::OnPitRoad),
                          Field("Raw", &CarSample::Raw)};
    }
};

/// A provider over an in-memory recorded file whose first record is in the record buffer.
class MemoryProvider final : public DataProviderBase {
public:
    MemoryProvider(Platform::Logging::Logger logger, Bytes image)
        : DataProviderBase(std::move(logger), "MemoryProvider"), m_bytes(std::move(image)) {}
    // Must run before sampling: it loads the image, reads its header, then copies record 0 into
    // the record buffer so lookups see the first record.
    void OpenDataSource() override {
        SetImage(std::make_unique<OwnedImage>(m_bytes));
        GetHeader();
        CopyNewTelemetryDataToBuffer(0);
    }

private:
    Bytes m_bytes;
};

/// Answers from a fixed table and counts the lookups.
class CountingProvider final : public IDataProvider {
public:
    // Counts every call, whether found or not, so tests can check how many names a sample looked
    // up. A name absent from Values yields nullopt, which the accessor treats as a missing
    // variable.
    std::optional<VarValue> GetVarValue(std::string_view name) override {
        ++Lookups;
        const auto it = Values.find(std::string(name));
        return it == Values.end() ? std::nullopt : std::optional<VarValue>(it->second);
    }
    std::map<std::string, VarValue> Values;
    int Lookups = 0;
};

// Runs the shared field converter for target M and unwraps its std::any; a failed conversion
// surfaces as the exception thrown inside ConvertField.
template <typename M> M Convert(const VarValue& raw) {
    return std::any_cast<M>(detail::ConvertField<M>(raw));
}

// Wraps a plain value in VarValue, so each case states its source kind by the C++ type it passes.
VarValue Raw(auto value) {
    return VarValue(value);
}

} // namespace

// A type with no field list compiles to no accessors. Sampling then returns a default-built value
// and never queries the provider, even when the provider holds a matching name.
TEST(TelemetryDataAccessor, ASampleTypeWithoutFieldsReadsNothing) {
    auto [logger, sink] = CapturingSink::Create();
    EXPECT_TRUE(TelemetryDataAccessor<DynamicTelemetryData>::CompilePropertyAccessors().empty());
    TelemetryDataAccessor<DynamicTelemetryData> accessor(
        logger, TelemetryDataAccessor<DynamicTelemetryData>::CompilePropertyAccessors());
    CountingProvider provider;
    provider.Values["Speed"] = 1.0f;
    EXPECT_EQ(accessor.CreateTelemetryDataSample(provider), DynamicTelemetryData{});
    EXPECT_EQ(provider.Lookups, 0);
}

// Lap is optional<int32>, so its property type keeps the optional while its target type is the
// int32 it converts to.
TEST(TelemetryDataAccessor, AccessorsDescribeTheFieldsInListOrder) {
    const auto accessors = TelemetryDataAccessor<CarSample>::CompilePropertyAccessors();
    ASSERT_EQ(accessors.size(), 9u);
    EXPECT_EQ(accessors[0].PropertyName, "Speed");
    EXPECT_EQ(accessors[0].PropertyType, std::type_index(typeid(float)));
    EXPECT_FALSE(accessors[0].IsEnum);
    EXPECT_EQ(accessors[2].PropertyName, "Lap");
    EXPECT_EQ(accessors[2].PropertyType, std::type_index(typeid(std::optional<std::int32_t>)));
    EXPECT_EQ(accessors[2].TargetType, std::type_index(typeid(std::int32_t)));
    EXPECT_TRUE(accessors[3].IsEnum);
    EXPECT_TRUE(accessors[4].IsEnum);
    EXPECT_EQ(accessors[4].TargetType, std::type_index(typeid(Flag)));
    EXPECT_EQ(accessors[8].PropertyName, "Raw");
}

// Variable names differ from field names only in case (SPEED, gear) and still match. Track and
// MaybeState have no variable, so they keep their defaults and are logged at debug level, not as
// warnings.
TEST(TelemetryDataAccessor, FillsFieldsFromTheRecordIgnoringLetterCaseAndKeepsDefaultsForMissingOnes) {
    auto [logger, sink] = CapturingSink::Create();
    IbtImageBuilder b;
    b.AddVariable(Var("SPEED", irsdk_VarType::irsdk_float))
        .AddVariable(Var("gear", irsdk_VarType::irsdk_int))
        .AddVariable(Var("Lap", irsdk_VarType::irsdk_double))
        .AddVariable(Var("State", irsdk_VarType::irsdk_bitField))
        .AddVariable(Var("Shocks", irsdk_VarType::irsdk_float, 2))
        .AddVariable(Var("OnPitRoad", irsdk_VarType::irsdk_bool))
        .AddVariable(Var("Raw", irsdk_VarType::irsdk_double, 2))
        .AddRecord([](RecordWriter& w) {
            // Lap is stored as 6.6 in a float64 variable; the optional int32 target rounds it to
            // 7.
            w.Set<float>("SPEED", 41.5f).Set<std::int32_t>("gear", 3).Set<double>("Lap", 6.6);
            // State gets 42, which no Flag member names; the enumeration still holds that number.
            w.Set<std::int32_t>("State", 42).Set<float>("Shocks", 0.25f, 0).Set<float>("Shocks", 0.5f, 1);
            // OnPitRoad is a bool variable written as byte 1; Raw is a two-element float64 array
            // kept whole as a VarValue.
            w.Set<std::uint8_t>("OnPitRoad", 1).Set<double>("Raw", 1.5, 0).Set<double>("Raw", 2.5, 1);
        });
    MemoryProvider provider(logger, b.BuildFile());
    // Opened before sampling so that the first record is in the buffer.
    provider.OpenDataSource();
    TelemetryDataAccessor<CarSample> accessor(logger,
                                              TelemetryDataAccessor<CarSample>::CompilePropertyAccessors());
    const CarSample s = accessor.CreateTelemetryDataSample(provider);
    EXPECT_EQ(s.Speed, 41.5f);
    EXPECT_EQ(s.Gear, 3);
    EXPECT_EQ(s.Lap, std::optional<std::int32_t>(7));  // an optional int32 from a float64 variable
    EXPECT_EQ(static_cast<std::int32_t>(s.State), 42); // a number without a named member
    EXPECT_EQ(s.MaybeState, std::nullopt);
    EXPECT_EQ(s.Shocks, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(s.Track, "unset");
    EXPECT_TRUE(s.OnPitRoad);
    EXPECT_EQ(s.Raw, VarValue(std::vector<double>{1.5, 2.5}));
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "Telemetry variable [Track] not found in data provider"));
    EXPECT_TRUE(
        sink->Contains(LogLevel::Debug, "Telemetry variable [MaybeState] not found in data provider"));
    EXPECT_TRUE(sink->Messages(LogLevel::Warning).empty());
}

// Each failing field logs one warning and keeps its default (Gear -7, Lap nullopt, State Off,
// Shocks empty), while the remaining fields are still set.
TEST(TelemetryDataAccessor, AValueThatCannotBeConvertedWarnsKeepsTheDefaultAndTheOthersAreStillFilled) {
    auto [logger, sink] = CapturingSink::Create();
    CountingProvider provider;
    provider.Values["Speed"] = 12.5;                                   // float64 into float: fits
    provider.Values["Gear"] = std::string("abc");                      // not a number
    provider.Values["Lap"] = std::numeric_limits<double>::quiet_NaN(); // no int32 value
    provider.Values["State"] = 2.0f;                                   // an enumeration needs int32
    provider.Values["Shocks"] = std::vector<double>{1, 2.5};           // array types must match exactly
    // The text "True" parses as a Boolean, so this field converts without a warning.
    provider.Values["OnPitRoad"] = std::string("True");
    TelemetryDataAccessor<CarSample> accessor(logger,
                                              TelemetryDataAccessor<CarSample>::CompilePropertyAccessors());
    const CarSample s = accessor.CreateTelemetryDataSample(provider);
    // Nine lookups, one per field, including Track, MaybeState and Raw, which the table lacks.
    EXPECT_EQ(provider.Lookups, 9);
    EXPECT_EQ(s.Speed, 12.5f);
    EXPECT_EQ(s.Gear, -7);
    EXPECT_EQ(s.Lap, std::nullopt);
    EXPECT_EQ(s.State, Flag::Off);
    EXPECT_TRUE(s.Shocks.empty());
    EXPECT_TRUE(s.OnPitRoad);
    // Warnings come in field order, each naming the field, the value as text and the converter's
    // message; only the four failing fields appear.
    EXPECT_EQ(
        sink->Messages(LogLevel::Warning),
        (std::vector<std::string>{
            "Failed to set property Gear with value 'abc': The input string 'abc' was not in a correct "
            "format.",
            "Failed to set property Lap with value 'NaN': Value was either too large or too small for an "
            "Int32.",
            "Failed to set property State with value '2': Unable to cast a value of type 'Single' to type "
            "'Int32'.",
            "Failed to set property Shocks with value '[1, 2.5]': Unable to cast a value of type 'Double[]' "
            "to "
            "type 'Single[]'.",
        }));
    // The exception is not attached to the warning.
    for (const auto& e : sink->Events())
        EXPECT_EQ(e.Exception, nullptr);
}

// A bool reads as 1 or 0, and any nonzero number reads as true. Text is trimmed before parsing, a
// bool prints as True or False, and a uint8 prints as its number rather than a character.
TEST(TelemetryDataAccessor, GeneralConversionsBetweenBasicKinds) {
    EXPECT_EQ(Convert<float>(Raw(std::int32_t{7})), 7.0f);
    EXPECT_EQ(Convert<double>(Raw(true)), 1.0);
    EXPECT_EQ(Convert<std::int32_t>(Raw(true)), 1);
    EXPECT_EQ(Convert<bool>(Raw(std::int32_t{0})), false);
    EXPECT_EQ(Convert<bool>(Raw(std::uint8_t{2})), true);
    EXPECT_EQ(Convert<bool>(Raw(std::string(" false "))), false);
    EXPECT_EQ(Convert<std::string>(Raw(std::uint8_t{65})), "65");
    EXPECT_EQ(Convert<std::string>(Raw(0.1f)), "0.1");
    EXPECT_EQ(Convert<std::string>(Raw(0.1)), "0.1");
    EXPECT_EQ(Convert<std::string>(Raw(false)), "False");
    EXPECT_EQ(Convert<std::string>(Raw(std::string("as is"))), "as is");
    EXPECT_EQ(Convert<std::int32_t>(Raw(std::string(" -17 "))), -17);
    EXPECT_EQ(Convert<std::int32_t>(Raw(std::string("+5"))), 5);
    EXPECT_EQ(Convert<std::int64_t>(Raw(std::string("-9223372036854775808"))),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Convert<double>(Raw(std::string("2.5e3"))), 2500.0);
    EXPECT_EQ(Convert<std::uint8_t>(Raw(std::int32_t{255})), 255);
    // -32768.4 rounds to -32768, which is still inside the int16 range.
    EXPECT_EQ(Convert<std::int16_t>(Raw(-32768.4)), -32768);
    // Float to integer rounds half to even.
    EXPECT_EQ(Convert<std::int32_t>(Raw(2.5)), 2);
    EXPECT_EQ(Convert<std::int32_t>(Raw(3.5)), 4);
    EXPECT_EQ(Convert<std::int32_t>(Raw(-2.5)), -2);
    // 2147483647.4 rounds down to the int32 maximum, so it fits; 2147483647.5 would round to even,
    // past the maximum, and fails in the next test.
    EXPECT_EQ(Convert<std::int32_t>(Raw(2147483647.4)), 2147483647);
    // 1.8e19 is above the int64 maximum but below the uint64 maximum, so it converts exactly to
    // uint64.
    EXPECT_EQ(Convert<std::uint64_t>(Raw(1.8e19)), 18000000000000000000ull);
    EXPECT_EQ(Convert<std::int64_t>(Raw(-9.2e18)), -9200000000000000000ll);
    // Infinity and NaN pass through a double-to-float conversion unchanged, whereas a finite 1e300
    // fails as out of range.
    EXPECT_TRUE(std::isinf(Convert<float>(Raw(std::numeric_limits<double>::infinity()))));
    EXPECT_TRUE(std::isnan(Convert<float>(Raw(std::nan("")))));
    // An optional target converts to its inner type and wraps the result.
    EXPECT_EQ(Convert<std::optional<std::uint16_t>>(Raw(std::int32_t{9})), std::optional<std::uint16_t>(9));
    // A VarValue target takes the raw value as it is, arrays included.
    EXPECT_EQ(Convert<VarValue>(Raw(std::vector<bool>{true})), Raw(std::vector<bool>{true}));
    EXPECT_EQ(Convert<std::vector<std::int32_t>>(Raw(std::vector<std::int32_t>{1, 2})),
              (std::vector<std::int32_t>{1, 2}));
    // An enumeration converts through its underlying type: 200 fits uint8, so the result is Small
    // 200 even though no member has that value.
    EXPECT_EQ(Convert<Small>(Raw(std::int32_t{200})), static_cast<Small>(200));
    EXPECT_EQ(Convert<std::optional<Flag>>(Raw(std::int32_t{1})), std::optional<Flag>(Flag::On));
}

// Every out-of-range, unparsable or mismatched conversion throws with a fixed message instead of
// wrapping or truncating. Each case runs under its own trace, so a failure names it.
TEST(TelemetryDataAccessor, ValuesThatDoNotFitFailInsteadOfWrapping) {
    struct Case {
        const char* Name;
        std::function<void()> Run;
        std::string Message;
    };
    const std::string int32 = "Value was either too large or too small for an Int32.";
    // Notes on the cases: 3e9 as a float still exceeds int32, "1.5" is a format error for an
    // integer target rather than being rounded, arrays and scalars never convert into each other,
    // and a double is refused for Flag because only int32 maps to its underlying type.
    const std::vector<Case> cases = {
        {"NaN to int32", [] { Convert<std::int32_t>(Raw(std::nan(""))); }, int32},
        {"infinity to int32", [] { Convert<std::int32_t>(Raw(std::numeric_limits<double>::infinity())); },
         int32},
        {"3e9 to int32", [] { Convert<std::int32_t>(Raw(3e9)); }, int32},
        {"2147483647.5 rounds past int32", [] { Convert<std::int32_t>(Raw(2147483647.5)); }, int32},
        {"float 3e9 to int32", [] { Convert<std::int32_t>(Raw(3e9f)); }, int32},
        {"1e19 to int64", [] { Convert<std::int64_t>(Raw(1e19)); },
         "Value was either too large or too small for an Int64."},
        {"1.9e19 to uint64", [] { Convert<std::uint64_t>(Raw(1.9e19)); },
         "Value was either too large or too small for a UInt64."},
        {"-1 to byte", [] { Convert<std::uint8_t>(Raw(-1.0)); },
         "Value was either too large or too small for an unsigned byte."},
        {"300 to byte", [] { Convert<std::uint8_t>(Raw(std::int32_t{300})); },
         "Value was either too large or too small for an unsigned byte."},
        {"-129 to signed byte", [] { Convert<std::int8_t>(Raw(std::int32_t{-129})); },
         "Value was either too large or too small for a signed byte."},
        {"-1 to uint32", [] { Convert<std::uint32_t>(Raw(std::int32_t{-1})); },
         "Value was either too large or too small for a UInt32."},
        {"1e300 to float", [] { Convert<float>(Raw(1e300)); },
         "Value was either too large or too small for a Single."},
        {"text past int32", [] { Convert<std::int32_t>(Raw(std::string("99999999999"))); }, int32},
        {"text past int64", [] { Convert<std::int64_t>(Raw(std::string("99999999999999999999"))); },
         "Value was either too large or too small for an Int64."},
        {"negative text to uint16", [] { Convert<std::uint16_t>(Raw(std::string("-3"))); },
         "Value was either too large or too small for a UInt16."},
        {"decimal text to int32", [] { Convert<std::int32_t>(Raw(std::string("1.5"))); },
         "The input string '1.5' was not in a correct format."},
        {"empty text to double", [] { Convert<double>(Raw(std::string(""))); },
         "The input string '' was not in a correct format."},
        {"text to bool", [] { Convert<bool>(Raw(std::string("yes"))); },
         "String 'yes' was not recognized as a valid Boolean."},
        {"array to int32", [] { Convert<std::int32_t>(Raw(std::vector<std::int32_t>{1})); },
         "Unable to cast a value of type 'Int32[]' to type 'Int32'."},
        {"scalar to array", [] { Convert<std::vector<float>>(Raw(1.0f)); },
         "Unable to cast a value of type 'Single' to type 'Single[]'."},
        {"int32 to an enumeration of bytes", [] { Convert<Small>(Raw(std::int32_t{300})); },
         "Value was either too large or too small for an unsigned byte."},
        {"double to an enumeration", [] { Convert<Flag>(Raw(1.0)); },
         "Unable to cast a value of type 'Double' to type 'Int32'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            c.Run();
            // Reached only when the conversion returned, which counts as a failed case.
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

// Compiling the same field list twice adds no cached converters, and each accessor pair holds the
// same converter. A setter accepts only an any of the field's exact type, so a double offered for
// the int32 Gear throws.
TEST(TelemetryDataAccessor, ConvertersAreSharedPerFieldTypeAndSettersRefuseOtherTypes) {
    const auto first = TelemetryDataAccessor<CarSample>::CompilePropertyAccessors();
    // Taken before the second compile; the first compile has already filled the cache for
    // CarSample's field types.
    const std::size_t cached = detail::CachedConverterCount();
    const auto second = TelemetryDataAccessor<CarSample>::CompilePropertyAccessors();
    EXPECT_EQ(detail::CachedConverterCount(), cached);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].Converter, second[i].Converter);

    CarSample sample;
    EXPECT_THROW_MSG(first[1].Setter(sample, std::any(2.0)), Platform::ArgumentException,
                     "Object of another type cannot be converted to type 'Int32'.");
    first[1].Setter(sample, std::any(std::int32_t{4}));
    EXPECT_EQ(sample.Gear, 4);
}

// Eight threads race to register a converter for one new type, offering two different functions.
// All must get back the same stored converter, so whichever is stored first wins.
TEST(TelemetryDataAccessor, ConcurrentFirstUsesOfATypeAllGetTheStoredConverter) {
    // A local type that no other test uses, so the cache holds no entry for it before the threads
    // start.
    struct OnlyHere {};
    const std::type_index type(typeid(OnlyHere));
    std::vector<ValueConverter> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            // Odd-numbered threads offer the int32 converter and even-numbered ones the double
            // converter.
            got[i] = detail::GetOrAddConverter(type, i % 2 ? &detail::ConvertField<std::int32_t>
                                                           : &detail::ConvertField<double>);
        });
    for (auto& t : threads)
        t.join();
    for (const ValueConverter c : got)
        EXPECT_EQ(c, got[0]);
}
