/*
 * Checks that JSON text is either parsed or refused with an error text, and that qroConfig keeps
 * to its built-in values when its file is refused.
 */
#include "common/qroConfig.h"
#include "common/qroJson.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

namespace {

// nested(2) gives "[[]]", which is valid JSON at any depth, so a refusal can only come from the
// depth.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(qroJson, ParsesDocumentsAndReportsErrors) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"{\"ID\": 708, \"Source\": \"x\"}", true},
        {"[1, 2]", true},
        {"", false},
        {"{\"ID\": ", false},
        {"not json", false},
        {nested(50), true},
        {nested(5000), false},  // deeper than the library's limit: it throws
    };
    for (const auto& c : cases) {
        Json::Value root;
        std::string errors;
        EXPECT_EQ(qroJson::parse(c.text, root, errors), c.ok) << c.text.substr(0, 40);
        if (!c.ok) {
            EXPECT_FALSE(errors.empty()) << c.text.substr(0, 40);
        }
    }
}

TEST(qroJson, DeeplyNestedConfigurationFallsBackToDefaults) {
    qroTempHostRoot root;
    // The file sets Info, so reading Warning below shows that nothing of the refused document was
    // kept.
    root.write("/opt/diruze/vital/qro.conf", "{\"LoggingLevel\": \"Info\", \"X\": " + nested(5000) + "}");
    qroConfig config(root.path("/opt/diruze/vital/qro.conf"));
    EXPECT_TRUE(config.appliedBuiltInDefaults());
    EXPECT_EQ(config.getQROLoggingLevel(), "Warning");
}
