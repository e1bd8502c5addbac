#pragma once
// What the in-process RMC received, as documents: the payloads of one
// command name in arrival order, and a strict JSON parse of one of them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "tests/fakes/ipmi/qroFakeRmc.h"

inline std::vector<std::string> sentPayloads(const qroFakeRmc& rmc, const std::string& command) {
    std::vector<std::string> out;
    const std::string head = "CMD " + command + " ";
    for (const std::string& line : rmc.lines(head)) {
        std::string rest = line.substr(head.size());
        rest = rest.substr(rest.find(' ') + 1);  // after the length
        if (!rest.empty() && rest.back() == '\n')
            rest.pop_back();
        out.push_back(rest);
    }
    return out;
}

inline Json::Value parseDocument(const std::string& text) {
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        << errors << " in " << text;
    return value;
}
