#pragma once
// Texts are held as UTF-8 and cut to a field's size counted in GBK bytes,
// as the business database's own clients count them.
#include <cstddef>
#include <string>

// Appends UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
void appendUtf8(std::string &out, const char16_t *s, std::size_t n);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool validUtf8(const unsigned char *s, std::size_t n);

// At most maxBytes GBK bytes of a UTF-8 text, never splitting a character.
// A character that GBK cannot hold is kept and counted as two bytes, as
// wide as any other.
std::string cutToGbk(const std::string &utf8, int maxBytes);

// Where a cut to maxBytes falls, counted without converting: the UTF-16
// units (or UTF-8 bytes) that it keeps. Every character beyond ASCII is two
// GBK bytes or, when GBK cannot hold it, counted as two; only the euro sign
// is one byte in GBK, so a text whose kept part or next character is one
// gives npos, and cutToGbk decides.
std::size_t gbkKeep(const char16_t *s, std::size_t n, int maxBytes);
std::size_t gbkKeep(const char *s, std::size_t n, int maxBytes);

// An upper bound of the GBK bytes of a UTF-16 text (two for each unit
// beyond ASCII), so that most values need no exact count.
std::size_t gbkBound(const char16_t *s, std::size_t n);

// The same bound for UTF-8 text: one byte less than UTF-8 takes for each
// three-byte character, two less for a four-byte one.
std::size_t gbkBound(const char *s, std::size_t n);
