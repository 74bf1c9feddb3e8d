// POSIX: no console of its own kind; a terminal takes UTF-8 and escape codes.
#include "platform/Console.h"

#include <unistd.h>

namespace platform
{

StreamTarget streamTarget(std::FILE *stream)
{
    StreamTarget target;
    target.interactive = isatty(fileno(stream)) == 1;
    target.escapes = target.interactive;
    return target;
}

ConsoleStream::ConsoleStream(std::FILE *stream) : ConsoleStream(stream, streamTarget(stream), {}) {}

} // namespace platform
