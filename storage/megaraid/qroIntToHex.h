#pragma once
// "0x" and the value in lower-case hexadecimal, at least four digits, never
// cut; a negative value as its two's-complement pattern of its own width.

#include <cstdio>
#include <string>
#include <type_traits>

template <typename T>
std::string int_to_hex(T value) {
    using U = std::make_unsigned_t<T>;
    char text[2 + 2 * sizeof(U) + 1];
    std::snprintf(text, sizeof text, "0x%04llx", static_cast<unsigned long long>(static_cast<U>(value)));
    return text;
}
