/*
 * Appending measures the text already in the buffer, then copies as much of the source as still
 * fits before the terminator.
 */
#include "common/qroStrUtils.h"

#include <cstring>

char* Str_Strcat(char* dest, const char* src, std::size_t size) {
    if (dest == nullptr || size == 0)
        return dest;
    std::size_t used = strnlen(dest, size);
    if (used == size) {
        dest[size - 1] = '\0';
        return dest;
    }
    if (src == nullptr)
        return dest;
    // With size 8 and "abcde" in dest, room is 2, so "xyz" adds "xy".
    std::size_t room = size - 1 - used;
    std::size_t length = strnlen(src, room);
    std::memcpy(dest + used, src, length);
    dest[used + length] = '\0';
    return dest;
}
