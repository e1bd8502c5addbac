#pragma once
// Parsing of outside JSON text (configuration file, test-event requests).
// jsoncpp throws on documents nested deeper than its limit; here that is a
// parse failure like any other, so no caller can be brought down by input.

#include <istream>
#include <string>

#include <json/json.h>

namespace qroJson {

// true when the stream held one JSON document; errors holds the reason otherwise.
bool parse(std::istream& in, Json::Value& root, std::string& errors);
bool parse(const std::string& text, Json::Value& root, std::string& errors);

} // namespace qroJson
