#pragma once
// Text for a console program's output streams, written as the stream's
// reader expects it: a Windows console takes UTF-16 (WriteConsoleW; bytes
// would be read in the console's code page, 936 on a Chinese system),
// everything else (a terminal, a pipe, a file) UTF-8 bytes. A progress
// line is redrawn in place with the escape code "erase to end of line"
// where the stream takes it, and with blanks where it does not (the
// classic Windows console prints the code as it stands).
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace platform
{

// What an output stream is connected to.
struct StreamTarget {
    bool console = false;     // a Windows console: text goes as UTF-16
    bool interactive = false; // someone watches it: a progress line makes sense
    bool escapes = false;     // takes "ESC [ K"
};

// The target of a stream of this process. On Windows a console is told
// apart by GetConsoleMode, and its processing of escape codes is switched
// on where the console has it; elsewhere a terminal (isatty) is
// interactive and takes escape codes.
StreamTarget streamTarget(std::FILE *stream);

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string utf16Of(std::string_view utf8);

// The columns a text takes on a console or terminal: East Asian wide
// characters two, others one.
std::size_t displayWidth(std::u16string_view text);

class ConsoleStream
{
public:
    // Writes UTF-16 to the console; false on failure.
    using WideWriter = std::function<bool(std::u16string_view)>;

    // The stream with its detected target.
    explicit ConsoleStream(std::FILE *stream);
    // The stream with a given target and writer of wide text (tests).
    ConsoleStream(std::FILE *stream, StreamTarget target, WideWriter wide);

    const StreamTarget &target() const { return target_; }

    // Writes UTF-8 text.
    void write(std::string_view utf8);
    // Draws the one progress line over the previous one (nothing where the
    // stream is not interactive).
    void drawLine(std::string_view utf8);
    // Clears the progress line, so that other output starts on a clean line.
    void clearLine();

private:
    void put(std::u16string_view text, std::string_view utf8);

    std::FILE *stream_;
    StreamTarget target_;
    WideWriter wide_;
    std::size_t drawnWidth_ = 0;
    bool drawn_ = false;
};

} // namespace platform
