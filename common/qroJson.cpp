/*
 * Both overloads end in the same jsoncpp stream parse, whose exceptions become a false return with
 * the message in errors.
 */
#include "common/qroJson.h"

#include <exception>
#include <sstream>

namespace qroJson {

bool parse(std::istream& in, Json::Value& root, std::string& errors) {
    Json::CharReaderBuilder builder;
    try {
        return Json::parseFromStream(builder, in, &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
        // A throw can leave root partly filled, so it goes back to null.
        root = Json::Value();
        return false;
    }
}

bool parse(const std::string& text, Json::Value& root, std::string& errors) {
    std::istringstream in(text);
    return parse(in, root, errors);
}

} // namespace qroJson
