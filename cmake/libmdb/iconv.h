/* A small iconv for Windows over MultiByteToWideChar/WideCharToMultiByte:
 * what libmdb needs to turn Access texts (UCS-2LE, or a Jet 3 code page)
 * into UTF-8 and back. Names: UTF-8, UCS-2LE/UTF-16LE, and code pages as
 * CPnnn, WINDOWS-nnn, IBMnnn, ISO-8859-n and a few common aliases. */
#ifndef TAVREL_ICONV_H
#define TAVREL_ICONV_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void *iconv_t;
iconv_t iconv_open(const char *tocode, const char *fromcode);
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
int iconv_close(iconv_t cd);
#ifdef __cplusplus
}
#endif
#endif
