#pragma once
// Bounded text appends for fixed-size character buffers. The destination
// always stays a terminated text within its size: what does not fit is cut
// off, never written past the buffer.

#include <cstddef>

// Appends src to the terminated text in dest, a buffer of size bytes.
// Returns dest. A dest without a terminator inside size is terminated at
// its last byte first; size 0 leaves dest untouched.
char* Str_Strcat(char* dest, const char* src, std::size_t size);
