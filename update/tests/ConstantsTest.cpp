#include "update/Constants.h"
#include "platform/Exceptions.h"

#include "tests/support/ThrowsMessage.h"

#include <gtest/gtest.h>

using Tallowmere::UpdateClient::ApiEnvironment;
using Tallowmere::UpdateClient::Constants;

TEST(Constants, EachEnvironmentHasAnHttpsOriginWithoutAPath) {
    for (const auto env : {ApiEnvironment::Test, ApiEnvironment::Production}) {
        const std::string url = Constants::GetBaseUrl(env);
        ASSERT_EQ(url.rfind("https://", 0), 0u) << url;
        EXPECT_EQ(url.find('/', 8), std::string::npos) << url;
    }
    EXPECT_EQ(Constants::GetBaseUrl(ApiEnvironment::Test), Constants::TestBaseUrl);
    EXPECT_EQ(Constants::GetBaseUrl(ApiEnvironment::Production), Constants::ProductionBaseUrl);
    EXPECT_NE(Constants::TestBaseUrl, Constants::ProductionBaseUrl);
}

TEST(Constants, AnUndefinedEnvironmentNamesTheParameter) {
    EXPECT_THROW_MSG(Constants::GetBaseUrl(static_cast<ApiEnvironment>(2)),
                     Platform::ArgumentOutOfRangeException,
                     "Specified argument was out of the range of valid values. (Parameter 'environment')");
}
