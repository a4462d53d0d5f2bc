// Session-information text as a file or any local process may hand it over: both preparation strategies and the
// parser into the session model (which tries them in turn).
#include "FuzzSupport.h"

#include "sdk/yaml_parsing/QuoteValuesYamlPreparationStrategy.h"
#include "sdk/yaml_parsing/TelemetrySessionInfo.h"
#include "sdk/yaml_parsing/YamlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tallowmere::Corvexa::YamlParsing;
    static const QuoteValuesYamlPreparationStrategy quote;
    static YamlParser parser({});
    const std::string_view text = AsText(data, size);
    QUORVANE_EXPECTED_ERRORS(quote.Prepare(text));
    QUORVANE_EXPECTED_ERRORS(parser.Parse<TelemetrySessionInfo>(text));
    return 0;
}
