#pragma once

#include <cstddef>

/** The length in bytes (1 to 4) of the well-formed UTF-8 sequence that starts at `bytes[i]`, or 0
    when the bytes there are no UTF-8: a stray continuation byte, an overlong form, a surrogate, a
    code point above U+10FFFF, or a sequence cut off by `length`. */
size_t utf8SequenceLength (const unsigned char* bytes, size_t length, size_t i) noexcept;
