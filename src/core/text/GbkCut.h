#pragma once
// Texts are held as UTF-8 and cut to a field's size counted in GBK bytes,
// as the business database's own clients count them.
#include <cstddef>
#include <string>

// Appends UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
void appendUtf8(std::string &out, const char16_t *s, std::size_t n);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool validUtf8(const unsigned char *s, std::size_t n);

// GBK bytes are counted as Windows' code page 936 writes each character,
// on every system, from one table: two bytes for a character with a
// double-byte code (the private-use characters from U+E000 on among them),
// one for ASCII, the euro sign, and a character without any code (an
// emoji, for example), which Windows writes as one "?".
int gbkWidth(char32_t c);

// At most maxBytes GBK bytes of a UTF-8 text, never splitting a character.
std::string cutToGbk(const std::string &utf8, int maxBytes);

// Where a cut to maxBytes falls: the UTF-16 units (or UTF-8 bytes) that it
// keeps. Never npos.
std::size_t gbkKeep(const char16_t *s, std::size_t n, int maxBytes);
std::size_t gbkKeep(const char *s, std::size_t n, int maxBytes);

// An upper bound of the GBK bytes of a UTF-16 text (two for each unit
// beyond ASCII), so that most values need no exact count.
std::size_t gbkBound(const char16_t *s, std::size_t n);

// The same bound for UTF-8 text: one byte less than UTF-8 takes for each
// three-byte character, two less for a four-byte one.
std::size_t gbkBound(const char *s, std::size_t n);
