/* A small iconv for Windows: see iconv.h. Converts one character at a
 * time through UTF-32, so that it stops exactly where the input turns
 * invalid (EILSEQ), ends in the middle of a character (EINVAL) or the
 * output is full (E2BIG), as iconv does. */
#include "iconv.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* The Windows code page numbers for UTF-8 and UTF-16LE; decode and encode handle these two by hand
   and pass every other code page to the Win32 conversion calls. */
enum { UTF8 = 65001, UTF16LE = 1200 };

/* What iconv_open allocates and an iconv_t points at: the source and target code pages, with no
   shift state. */
typedef struct {
    unsigned from, to;
} Converter;

/* Maps an encoding name to a Windows code page number, or to 0 when the name is empty, too long or
   unrecognised; iconv_open treats 0 as failure. */
static unsigned code_page(const char *name)
{
    char up[32];
    size_t n = strlen(name);
    /* Names of 32 characters or more are refused, so the upper-cased copy and its terminator fit
       in up. */
    if (n == 0 || n >= sizeof up)
        return 0;
    /* The loop runs to n inclusive so the terminator is copied too; comparing this copy makes
       every match case-insensitive. */
    for (size_t i = 0; i <= n; ++i)
        up[i] = (char)toupper((unsigned char)name[i]);
    static const struct {
        const char *name;
        unsigned cp;
    } known[] = {{"UTF-8", UTF8},       {"UTF8", UTF8},          {"UCS-2LE", UTF16LE},   {"UTF-16LE", UTF16LE},
                 {"SHIFT-JIS", 932},    {"SHIFT_JIS", 932},      {"GBK", 936},           {"GB2312", 936},
                 {"EUC-CN", 936},       {"BIG-5", 950},          {"BIG5", 950},          {"BIG5-HKSCS", 951},
                 {"KOI8-R", 20866},     {"KOI8-U", 21866},       {"EUC-JP", 20932},      {"EUC-KR", 51949},
                 {"UTF-7", 65000},      {"ISO-8859-13", 28603},  {"ISO-8859-15", 28605}, {"ASCII", 20127}};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (strcmp(up, known[i].name) == 0)
            return known[i].cp;
    /* Single-digit ISO-8859 parts map by arithmetic, e.g. "iso-8859-5" gives 28590 + 5 = 28595;
       the two-digit ones were matched in the table above. */
    if (strncmp(up, "ISO-8859-", 9) == 0 && up[9] >= '1' && up[9] <= '9' && up[10] == 0)
        return 28590 + (unsigned)(up[9] - '0');
    const char *digits = NULL;
    if (strncmp(up, "WINDOWS-", 8) == 0)
        digits = up + 8;
    else if (strncmp(up, "CP", 2) == 0)
        digits = up + 2;
    else if (strncmp(up, "IBM", 3) == 0)
        digits = up + 3;
    /* A bare prefix such as "CP" leaves no digits and is refused. */
    if (!digits || !*digits)
        return 0;
    char *end = NULL;
    unsigned long cp = strtoul(digits, &end, 10);
    /* Trailing non-digits, as in "CP1252X", leave end on a nonzero character and refuse the name;
       otherwise Windows must know the number, so "cp1252" and "windows-1252" both give 1252. */
    if (*end || !IsValidCodePage((UINT)cp))
        return 0;
    return (unsigned)cp;
}

iconv_t iconv_open(const char *tocode, const char *fromcode)
{
    unsigned to = code_page(tocode), from = code_page(fromcode);
    /* Either unknown name fails the open with EINVAL, the iconv convention for an unsupported
       conversion. */
    if (!to || !from) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    Converter *c = malloc(sizeof *c);
    if (!c) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    c->from = from;
    c->to = to;
    return c;
}

int iconv_close(iconv_t cd)
{
    /* Only a handle from a successful iconv_open belongs here; the Converter holds nothing else to
       release. */
    free(cd);
    return 0;
}

/* Reads one character; returns the bytes it takes, 0 when the input ends
 * inside it, -1 when it is invalid. */
static int decode(unsigned cp, const unsigned char *in, size_t left, unsigned long *ch)
{
    /* UTF-16LE: a unit outside D800–DFFF is the character itself. */
    if (cp == UTF16LE) {
        if (left < 2)
            return 0;
        unsigned hi = in[0] | (unsigned)in[1] << 8;
        if (hi < 0xD800 || hi > 0xDFFF) {
            *ch = hi;
            return 2;
        }
        /* A unit in DC00–DFFF cannot start a pair, so alone it is invalid. */
        if (hi > 0xDBFF)
            return -1;
        if (left < 4)
            return 0;
        /* Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. */
        unsigned lo = in[2] | (unsigned)in[3] << 8;
        if (lo < 0xDC00 || lo > 0xDFFF)
            return -1;
        *ch = 0x10000 + ((unsigned long)(hi - 0xD800) << 10) + (lo - 0xDC00);
        return 4;
    }
    if (cp == UTF8) {
        unsigned char b = in[0];
        /* Length comes from the lead byte; a stray continuation byte (10xxxxxx) or a byte from F8
           up gives -1. */
        int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : -1;
        if (len < 0)
            return -1;
        /* The length check comes before the continuation bytes are read, so a sequence cut off by
           the end of input reports 0. */
        if ((size_t)len > left)
            return 0;
        unsigned long v = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int i = 1; i < len; ++i) {
            if ((in[i] & 0xC0) != 0x80)
                return -1;
            v = v << 6 | (in[i] & 0x3F);
        }
        /* Refuses overlong forms (C0 80 decodes to 0, below least[2] = 0x80), values past U+10FFFF
           and encoded surrogates. */
        static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return -1;
        *ch = v;
        return len;
    }
    /* Other code pages: a DBCS lead byte makes a two-byte character, any other byte a one-byte
       one. */
    int len = IsDBCSLeadByteEx(cp, in[0]) ? 2 : 1;
    if ((size_t)len > left)
        return 0;
    WCHAR w[2];
    int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, (const char *)in, len, w, 2);
    /* Any result but exactly one UTF-16 unit, including a failure under MB_ERR_INVALID_CHARS,
       counts as invalid, so ch here is a BMP value. */
    if (n != 1)
        return -1;
    *ch = w[0];
    return len;
}

/* Writes one character; returns the bytes written, 0 when they do not fit,
 * -1 when the target cannot hold the character. */
static int encode(unsigned cp, unsigned long ch, unsigned char *out, size_t left)
{
    if (cp == UTF8) {
        /* Example U+20AC: len 3; the loop sets out[2] = 0xAC and out[1] = 0x82 from six low bits
           each, leaving ch = 2, so out[0] = 0xE0 | 2 = 0xE2. */
        int len = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if ((size_t)len > left)
            return 0;
        if (len == 1) {
            out[0] = (unsigned char)ch;
        } else {
            static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
            for (int i = len - 1; i > 0; --i, ch >>= 6)
                out[i] = (unsigned char)(0x80 | (ch & 0x3F));
            out[0] = (unsigned char)(lead[len] | ch);
        }
        return len;
    }
    WCHAR w[2];
    int wn = 1;
    /* Characters above the BMP become a surrogate pair, the inverse of the pairing in decode. */
    if (ch >= 0x10000) {
        w[0] = (WCHAR)(0xD800 + ((ch - 0x10000) >> 10));
        w[1] = (WCHAR)(0xDC00 + ((ch - 0x10000) & 0x3FF));
        wn = 2;
    } else {
        w[0] = (WCHAR)ch;
    }
    if (cp == UTF16LE) {
        if ((size_t)wn * 2 > left)
            return 0;
        for (int i = 0; i < wn; ++i) {
            out[2 * i] = (unsigned char)(w[i] & 0xFF);
            out[2 * i + 1] = (unsigned char)(w[i] >> 8);
        }
        return wn * 2;
    }
    char buf[8];
    BOOL lost = FALSE;
    /* Converting into a local buffer first leaves out untouched when the bytes do not fit;
       WC_NO_BEST_FIT_CHARS with lost turns a character the code page lacks into EILSEQ instead of
       a substitute. */
    int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w, wn, buf, sizeof buf, NULL, &lost);
    if (n <= 0 || lost)
        return -1;
    if ((size_t)n > left)
        return 0;
    memcpy(out, buf, (size_t)n);
    return n;
}

size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft)
{
    if (cd == (iconv_t)-1 || !cd) {
        errno = EBADF;
        return (size_t)-1;
    }
    /* A null input is the call that resets shift state; with none kept it only reports success. */
    if (!inbuf || !*inbuf)
        return 0; /* no shift state to reset */
    const Converter *c = cd;
    while (*inbytesleft > 0) {
        unsigned long ch = 0;
        /* One character per pass: pointers and counts move only after both decode and encode
           succeed, so on any error they point at the character that failed and the caller can
           resume there with more input or room. */
        int used = decode(c->from, (const unsigned char *)*inbuf, *inbytesleft, &ch);
        if (used <= 0) {
            errno = used == 0 ? EINVAL : EILSEQ;
            return (size_t)-1;
        }
        int made = encode(c->to, ch, (unsigned char *)*outbuf, *outbytesleft);
        if (made <= 0) {
            errno = made == 0 ? E2BIG : EILSEQ;
            return (size_t)-1;
        }
        *inbuf += used;
        *inbytesleft -= (size_t)used;
        *outbuf += made;
        *outbytesleft -= (size_t)made;
    }
    /* Returns 0, not a count of inexact conversions, because encode refuses any character it
       cannot write exactly. */
    return 0;
}
