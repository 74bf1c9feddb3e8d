#pragma once
// Message boxes as one small service: text, caption and flags, as the
// system's message box takes them. The window program installs a real
// one; tests install a recorder; the headless exporter prints.
// Here with the errors: both are how work tells the user it failed.
#include <QString>
#include <memory>

namespace mb
{
// Buttons and icons, with the values of the system's message box flags.
constexpr unsigned Ok = 0x0;
constexpr unsigned IconError = 0x10;
constexpr unsigned IconWarning = 0x30;
constexpr unsigned IconInformation = 0x40;
} // namespace mb

class MessageService
{
public:
    virtual ~MessageService() = default;
    // Shows the message modally; returns when the user has closed it.
    virtual void show(const QString &text, const QString &caption, unsigned flags) = 0;
};

// The service in force. Without an installed one, messages go to stderr.
MessageService &messages();
// Installs a service (nullptr restores the default); returns the previous.
std::unique_ptr<MessageService> installMessageService(std::unique_ptr<MessageService> service);

// Shorthand for messages().show(...).
void showMessage(const QString &text, const QString &caption, unsigned flags = mb::Ok);
