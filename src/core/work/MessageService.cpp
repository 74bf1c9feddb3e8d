/*
 * Keeps one process-wide message service, created on first use as a stderr printer;
 * installMessageService swaps it and hands back the old one, and showMessage goes through
 * messages().
 */
#include "core/work/MessageService.h"

#include <cstdio>

namespace
{

class StderrMessages final : public MessageService
{
public:
    // Caption and flags are ignored: only the text is printed, as one line per message.
    void show(const QString &text, const QString &, unsigned) override
    {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        std::fflush(stderr);
    }
};

std::unique_ptr<MessageService> &current()
{
    static std::unique_ptr<MessageService> service = std::make_unique<StderrMessages>();
    return service;
}

} // namespace

MessageService &messages()
{
    return *current();
}

std::unique_ptr<MessageService> installMessageService(std::unique_ptr<MessageService> service)
{
    auto previous = std::move(current());
    current() = service ? std::move(service) : std::make_unique<StderrMessages>();
    return previous;
}

void showMessage(const QString &text, const QString &caption, unsigned flags)
{
    messages().show(text, caption, flags);
}
