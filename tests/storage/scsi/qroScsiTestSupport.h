#pragma once
// Reply builders shared by the drive utility tests.

#include "qroFakeSgIo.h"

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace qroScsiTest {

// Bytes at their offsets, zeros elsewhere, size bytes long.
inline qroBytes bytesAt(size_t size, std::initializer_list<std::pair<size_t, std::uint8_t>> set) {
    qroBytes b(size, 0);
    for (const auto& [at, value] : set)
        b.at(at) = value;
    return b;
}

inline qroBytes withText(qroBytes b, size_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        b.at(at + i) = static_cast<std::uint8_t>(text[i]);
    return b;
}

inline std::optional<std::string> take(char* text) {
    if (!text)
        return std::nullopt;
    std::string s(text);
    free(text);
    return s;
}

inline std::optional<qroBytes> takeBytes(char* data, size_t length) {
    if (!data)
        return std::nullopt;
    qroBytes b(data, data + length);
    free(data);
    return b;
}

// How a function reports a failed request or command.
enum class Fails { Code, CodeButRequestIsMinusOne, Null, Zero };

} // namespace qroScsiTest
