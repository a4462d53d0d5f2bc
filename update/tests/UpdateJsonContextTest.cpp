#include "update/models/UpdateJsonContext.h"

#include <gtest/gtest.h>

using namespace Tallowmere::UpdateClient::Models;

// The expected text fixes the wire form: version comes first as the number 1, then the four text
// members. Nothing follows the closing brace, not even a line end.
TEST(UpdateJsonContext, ACheckRequestIsFiveIndentedMembersInOrderWithCrLf) {
    UpdateRequest request;
    request.AppName = "Quorvane";
    request.Type = "update_check";
    request.ClientId = "3f2b8c1e-9d4a-4b7e-a1c2-5d6e7f8a9b0c";
    request.AppVersion = "1.2.3";
    EXPECT_EQ(UpdateJsonContext::Default().UpdateRequestInfo().Serialize(request),
              "{\r\n"
              "  \"version\": 1,\r\n"
              "  \"app_name\": \"Quorvane\",\r\n"
              "  \"type\": \"update_check\",\r\n"
              "  \"client_id\": \"3f2b8c1e-9d4a-4b7e-a1c2-5d6e7f8a9b0c\",\r\n"
              "  \"app_version\": \"1.2.3\"\r\n"
              "}");
}

// download_action is written only when set, and then as the sixth member. An optional text that
// was reset to nullopt is written as null. A default-built request holds empty strings instead, so
// it writes "" and not null.
TEST(UpdateJsonContext, ADownloadRequestAddsTheActionAsSixthAndMissingTextsAreNull) {
    UpdateRequest request;
    request.AppName = std::nullopt;
    request.Type = "update_download";
    request.ClientId = "c";
    request.AppVersion = std::nullopt;
    request.DownloadAction = "accept";
    EXPECT_EQ(UpdateJsonContext::Serialize(request), "{\r\n"
                                                     "  \"version\": 1,\r\n"
                                                     "  \"app_name\": null,\r\n"
                                                     "  \"type\": \"update_download\",\r\n"
                                                     "  \"client_id\": \"c\",\r\n"
                                                     "  \"app_version\": null,\r\n"
                                                     "  \"download_action\": \"accept\"\r\n"
                                                     "}");
    // Defaults: version 1 as a number, empty texts, no action.
    EXPECT_EQ(
        UpdateJsonContext::Serialize(UpdateRequest{}),
        "{\r\n  \"version\": 1,\r\n  \"app_name\": \"\",\r\n  \"type\": \"\",\r\n  \"client_id\": \"\",\r\n"
        "  \"app_version\": \"\"\r\n}");
}

TEST(UpdateJsonContext, StringsAreEscapedAsTheDefaultEncoderDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 1.2.3-beta_x", "\"plain 1.2.3-beta_x\""},
        {"a\"b", "\"a\\u0022b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"<>&'+`", "\"\\u003C\\u003E\\u0026\\u0027\\u002B\\u0060\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001F\\u007F\""},
        {"\xc3\xa9", "\"\\u00E9\""},                   // é
        {"\xf0\x9f\x98\x80", "\"\\uD83D\\uDE00\""},    // a code point above U+FFFF: a surrogate pair
        {"\xff", "\"\\uFFFD\""},                       // invalid UTF-8
        {"\xed\xa0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""}, // an encoded surrogate is invalid too
        {std::string("\0", 1), "\"\\u0000\""},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(UpdateJsonContext::QuoteString(text), quoted) << text;
}

// Besides case-blind names and skipped nested members, these rows fix two rules. A null
// release_notes stays nullopt, while a missing one keeps the empty default. Whitespace, CRLF
// included, may surround any token. A top-level null reads as no object, not as an error.
TEST(UpdateJsonContext, CheckAnswersReadCaseInsensitivelySkippingOtherMembers) {
    struct Case {
        const char* Json;
        UpdateCheckResponse Expected;
    };
    const Case cases[] = {
        {"{}", {false, false, ""}},
        {R"({"update_available":true,"is_critical_update":true,"release_notes":"Fixes"})",
         {true, true, "Fixes"}},
        {R"({"UPDATE_AVAILABLE":true})", {true, false, ""}},
        {R"({"update_available":true,"extra":[1,{"deep":[null]}],"more":{"a":"b"}})", {true, false, ""}},
        {R"({"update_available":true,"update_available":false})", {false, false, ""}}, // the later one stays
        {R"({"update_available":true,"Update_Available":false})", {false, false, ""}},
        {R"({"release_notes":null})", {false, false, std::nullopt}},
        {R"({"release_notes":"caf\u00e9 \ud83d\ude00"})", {false, false, "caf\xc3\xa9 \xf0\x9f\x98\x80"}},
        {" \r\n{ \"is_critical_update\" : false } \n", {false, false, ""}},
    };
    for (const auto& c : cases) {
        const auto read = UpdateJsonContext::Default().UpdateCheckResponseInfo().Deserialize(c.Json);
        ASSERT_TRUE(read.has_value()) << c.Json;
        EXPECT_EQ(*read, c.Expected) << c.Json;
    }
    EXPECT_EQ(UpdateJsonContext::DeserializeUpdateCheckResponse("null"), std::nullopt);
}

// The parser refuses a number beyond the range of a double on its own; an unknown member holding one must
// still be skipped, while a listed member keeps refusing it and invalid text stays invalid.
TEST(UpdateJsonContext, OutOfRangeNumbersInUnknownMembersAreSkipped) {
    // This is a 401-digit integer, 10^400. It is beyond the double range without any exponent, so
    // the overflow must be caught on digits alone.
    const std::string huge = "1" + std::string(400, '0');
    // Every out-of-range number here sits only in a member the reader ignores: at top level,
    // nested in arrays and objects, tiny (1e-999) or negative. The last row puts such text inside
    // strings, where it must stay untouched.
    const std::string skipped[] = {
        R"({"x":1e999,"update_available":true})",
        R"({"x":-1E+999,"update_available":true})",
        R"({"x":1e-999,"update_available":true})",
        R"({"x":)" + huge + R"(,"update_available":true})",
        R"({"x":[1,{"y":2.5e400}],"update_available":true,"z":1e999})",
        R"({"x":"1e999","update_available":true,"release_notes":"\"1e999"})",
    };
    for (const auto& json : skipped) {
        const auto read = UpdateJsonContext::DeserializeUpdateCheckResponse(json);
        ASSERT_TRUE(read.has_value()) << json;
        EXPECT_TRUE(read->UpdateAvailable) << json;
    }
    EXPECT_EQ(UpdateJsonContext::DeserializeUpdateCheckResponse(R"({"release_notes":"a \"1e999\" b"})")
                  ->ReleaseNotes,
              "a \"1e999\" b"); // strings are never rewritten
    // A listed member still refuses an overflowing value. Text that was never a valid number stays
    // an error: a leading zero, a fraction after the exponent, or an object left unclosed.
    for (const std::string json :
         {R"({"update_available":1e999})", R"({"x":01e999})", R"({"x":1e999.5})", R"({"x":1e999)"})
        EXPECT_THROW(UpdateJsonContext::DeserializeUpdateCheckResponse(json), JsonException) << json;
    // size is a listed member of the download answer, so an overflowing value there fails, whether
    // written with an exponent or as 401 digits.
    for (const std::string& json : {std::string(R"({"size":1e999})"), R"({"size":)" + huge + "}"})
        EXPECT_THROW(UpdateJsonContext::DeserializeUpdateDownloadResponse(json), JsonException) << json;
}

TEST(UpdateJsonContext, MalformedOrMistypedAnswersAreJsonErrors) {
    // This is a skipped member holding 100 nested arrays, well-formed otherwise. It is expected to
    // fail like the malformed texts below.
    std::string deep = R"({"skip":)";
    for (int i = 0; i < 100; ++i)
        deep += "[";
    for (int i = 0; i < 100; ++i)
        deep += "]";
    deep += "}";
    // These cover empty and blank text, and roots that are not objects. They also cover listed
    // members of the wrong JSON type; a null bool is an error, though a null string is not. The
    // rest are a trailing comma, a comment, text after the object, an unclosed object, and invalid
    // UTF-8 inside a string.
    const std::string cases[] = {
        "",
        "   ",
        "not json",
        "[1]",
        "\"text\"",
        "true",
        "42",
        R"({"update_available":"yes"})",
        R"({"update_available":null})",
        R"({"update_available":1})",
        R"({"release_notes":5})",
        R"({"release_notes":{}})",
        R"({"release_notes":["a"]})",
        R"({"update_available":true,})",
        R"({/* comment */ "update_available":true})",
        R"({"update_available":true} trailing)",
        R"({"update_available":true)",
        "{\"release_notes\":\"\xff\"}",
        deep,
    };
    for (const auto& json : cases)
        EXPECT_THROW(UpdateJsonContext::DeserializeUpdateCheckResponse(json), JsonException) << json;
}

// A 64-digit hex hash is read and stored in lower case, so "AAAA…" reads as "aaaa…". size may
// arrive as a number or as a numeric string, under a name in any case. The bad rows are refused: a
// non-string address, a hash with 63 digits or a non-hex digit, and a size that is negative,
// fractional or not wholly numeric.
TEST(UpdateJsonContext, DownloadAnswersCarryTheAddressAndOptionallyHashAndSize) {
    const std::string hash(64, 'A');
    struct Case {
        std::string Json;
        UpdateDownloadResponse Expected;
    };
    const Case cases[] = {
        {R"({"download_url":"https://x.example/a.exe"})",
         {"https://x.example/a.exe", std::nullopt, std::nullopt}},
        {R"({})", {"", std::nullopt, std::nullopt}},
        {R"({"download_url":null})", {std::nullopt, std::nullopt, std::nullopt}},
        {R"({"download_url":"u","sha256":")" + hash + R"(","size":12})", {"u", std::string(64, 'a'), 12}},
        {R"({"download_url":"u","SIZE":"12","sha256":null})", {"u", std::nullopt, 12}},
    };
    for (const auto& c : cases) {
        const auto read = UpdateJsonContext::DeserializeUpdateDownloadResponse(c.Json);
        ASSERT_TRUE(read.has_value()) << c.Json;
        EXPECT_EQ(*read, c.Expected) << c.Json;
    }
    const std::string bad[] = {
        R"({"download_url":1})", R"({"sha256":"abc"})", R"({"sha256":")" + std::string(63, 'a') + "g\"}",
        R"({"size":-1})",        R"({"size":1.5})",     R"({"size":"12x"})",
    };
    for (const auto& json : bad)
        EXPECT_THROW(UpdateJsonContext::DeserializeUpdateDownloadResponse(json), JsonException) << json;
}

TEST(UpdateJsonContext, WrittenMessagesReadBack) {
    UpdateCheckResponse check{true, true, "Notes <b>&</b>\n"};
    EXPECT_EQ(UpdateJsonContext::DeserializeUpdateCheckResponse(UpdateJsonContext::Serialize(check)), check);
    UpdateDownloadResponse download{"https://x.example/a b.exe", std::string(64, 'f'), 99};
    EXPECT_EQ(UpdateJsonContext::DeserializeUpdateDownloadResponse(UpdateJsonContext::Serialize(download)),
              download);
    UpdateRequest request;
    request.AppName = "Quorvane";
    request.DownloadAction = "accept";
    EXPECT_EQ(UpdateJsonContext::DeserializeUpdateRequest(UpdateJsonContext::Serialize(request)), request);
    ApiErrorResponse error{"bad"};
    EXPECT_EQ(
        UpdateJsonContext::Default().ApiErrorResponseInfo().Deserialize(UpdateJsonContext::Serialize(error)),
        error);
}
