/*
 * Checks HttpStatus::Name and ReasonPhrase against a table of codes: a named status gives a
 * PascalCase form of its standard reason phrase, and an unnamed one, even 0, gives its decimal
 * number.
 */
#include "update/http/HttpStatus.h"

#include <gtest/gtest.h>

using Tallowmere::UpdateClient::Http::HttpStatus;

TEST(HttpStatus, NamesFollowTheStandardReasonPhrasesAndUnnamedCodesGiveTheirNumber) {
    const std::pair<int, const char*> cases[] = {
        {404, "NotFound"},
        {500, "InternalServerError"},
        {503, "ServiceUnavailable"},
        {400, "BadRequest"},
        {401, "Unauthorized"},
        {429, "TooManyRequests"},
        {302, "Found"},
        {304, "NotModified"},
        {505, "HttpVersionNotSupported"},
        {200, "OK"},
        {418, "418"},
        {399, "399"},
        {599, "599"},
        {0, "0"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(HttpStatus::Name(code), name) << code;
    EXPECT_EQ(HttpStatus::ReasonPhrase(404), "Not Found");
    // ReasonPhrase has no numeric fallback: an unnamed code such as 418 yields an empty string,
    // unlike Name.
    EXPECT_EQ(HttpStatus::ReasonPhrase(418), "");
}
