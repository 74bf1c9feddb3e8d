#pragma once
// The settings file Tavrel.ini beside the program: an INI file in code page
// 936 read and written key by key, straight to the file (no value is kept
// in memory). Errors are AppError; a write that cannot be made reports
// "Unable to write to <full path>" and leaves the file as it was.
#include <QByteArray>
#include <QString>
#include <memory>

#include "core/settings/SettingsKeys.h"
#include "platform/IniFile.h"

class IniSettings
{
public:
    // Binds to the file; opening reads and creates nothing.
    explicit IniSettings(const QString &path);
    // The file's full path.
    QString fileName() const;

    // Text: the stored text, at most 2047 bytes of GBK; the default when the
    // file, section or key is missing. Written so that it reads back as it
    // was (blanks or quotes at the ends are kept); a text GBK cannot hold,
    // or holding a line break, throws naming the key.
    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    void writeString(const QString &section, const QString &key, const QString &value);

    // Decimal, "0x"/"$" hex; anything else gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    void writeInteger(const QString &section, const QString &key, int value);

    // Integer not 0; written as 1 or 0.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    void writeBool(const QString &section, const QString &key, bool value);

    // Raw code-page-936 bytes of any length and content (the scrambled
    // password). Values that INI text cannot carry as they are get a quoted
    // or hex storage form (see platform/IniFile.cpp); other values are
    // stored unchanged.
    QByteArray readBytes(const QString &section, const QString &key, const QByteArray &defaultValue) const;
    void writeBytes(const QString &section, const QString &key, const QByteArray &value);

    // The keys of SettingsKeys.h with their defaults.
    QString read(const keys::TextKey &k) const;
    int read(const keys::IntKey &k) const;
    bool read(const keys::BoolKey &k) const;
    QString read(const keys::ScrambledKey &k) const; // unscrambled
    void write(const keys::TextKey &k, const QString &value);
    void write(const keys::IntKey &k, int value);
    void write(const keys::BoolKey &k, bool value);
    void write(const keys::ScrambledKey &k, const QString &value); // scrambled

private:
    QString fileName_;
    platform::IniFile file_;
};

// The process-wide settings object; set by openSettingsFile().
extern std::unique_ptr<IniSettings> SettingsFile;

// The settings file's full path: the running program's folder + "Tavrel.ini".
QString settingsFilePath();
// Makes a new settings object on settingsFilePath() the process-wide one.
void openSettingsFile();

// The position-XOR scrambling of the database password on its GBK bytes:
// byte i (from 1) XOR (i & 0xFF). Modes 0 (scramble) and 1 (unscramble) do
// the same; any other mode gives an empty result.
QByteArray CryptPassword(const QByteArray &ansiBytes, int mode);

// "SRC" "Password": read, unscrambled (mode 1), decoded from GBK.
QString loadDatabasePassword(const IniSettings &s);
// GBK-encoded, scrambled (mode 0), stored.
void saveDatabasePassword(IniSettings &s, const QString &password);

// "DEST" "User", or "QY" "QY_ID" when that is missing (empty when both are).
QString readDestUser(const IniSettings &s);
