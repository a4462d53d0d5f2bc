/*
 * Tests the structured logger through a capturing sink. Each event keeps its message template, its
 * category and its properties, named by placeholder position. Values render in the system's text
 * conventions, disabled levels produce no event, and an attached exception yields its type and
 * message text.
 */
#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

using namespace Platform::Logging;

TEST(Logger, KeepsTheTemplateAndNamesThePropertiesByPosition) {
    auto [logger, sink] = CapturingSink::Create("Tallowmere.Corvexa.Test");
    // The int argument is stored as std::int64_t, which the std::get below relies on. The second
    // argument becomes the File property.
    logger.LogInformation("read {Count} variables from {File}", 276, std::string("a.ibt"));
    const auto events = sink->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].MessageTemplate, "read {Count} variables from {File}");
    EXPECT_EQ(events[0].RenderMessage(), "read 276 variables from a.ibt");
    EXPECT_EQ(events[0].Category, "Tallowmere.Corvexa.Test");
    ASSERT_NE(events[0].Find("Count"), nullptr);
    EXPECT_EQ(std::get<std::int64_t>(*events[0].Find("Count")), 276);
}

TEST(Logger, RendersValuesAsTheRestOfTheSystemExpects) {
    auto [logger, sink] = CapturingSink::Create();
    logger.LogInformation("iRacing session active: {Active}", true);
    // Three placeholders take the three arguments in order. The doubled braces render as single
    // ones, and {missing}, having no argument, stays as written. The boolean above renders as
    // True.
    logger.LogInformation("{a} {b} {c} {{literal}} {missing}", 1.5, -3, static_cast<unsigned char>(7));
    EXPECT_EQ(sink->Messages(), (std::vector<std::string>{"iRacing session active: True", "1.5 -3 7 {literal} {missing}"}));
}

TEST(Logger, DisabledLevelsBuildNothing) {
    // The minimum level is Information, so the Debug call must leave the sink empty.
    auto [logger, sink] = CapturingSink::Create("X", LogLevel::Information);
    EXPECT_FALSE(logger.IsEnabled(LogLevel::Debug));
    logger.LogDebug("hidden {x}", 1);
    EXPECT_TRUE(sink->Events().empty());
    // A default-constructed Logger reports even Critical as disabled and ignores calls.
    Logger none;
    EXPECT_FALSE(none.IsEnabled(LogLevel::Critical));
    none.LogCritical("nowhere"); // a default logger is a null logger
}

TEST(Logger, CarriesTheException) {
    auto [logger, sink] = CapturingSink::Create();
    try {
        throw Platform::ArgumentOutOfRangeException("index");
    } catch (...) {
        logger.LogError(std::current_exception(), "failed {What}", "x");
    }
    const auto events = sink->Events();
    ASSERT_EQ(events.size(), 1u);
    // The text is the exception's type name, a colon, then its message with the parameter name
    // appended.
    EXPECT_EQ(events[0].ExceptionText(),
              "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter 'index')");
}
