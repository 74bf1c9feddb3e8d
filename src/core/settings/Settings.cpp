/*
 * Holds the program's settings in a GBK-encoded INI file through platform::IniFile. Every section
 * name, key and text value is converted to GBK before the file is touched and decoded from GBK on
 * reading. Platform errors come out as AppError. The typed read and write overloads take key
 * descriptors whose section, key and default are UTF-8. Scrambled keys are stored as bytes passed
 * through CryptPassword. openSettingsFile sets SettingsFile to the file beside the program.
 */
#include "core/settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include "core/work/AppError.h"
#include "core/settings/ProgramFolder.h"
#include "platform/Gbk.h"

// Null until openSettingsFile runs.
std::unique_ptr<IniSettings> SettingsFile;

namespace
{

std::string toStd(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QByteArray toBytes(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs a platform call, passing its error text on as an AppError.
template <class F> auto passErrors(F &&f) -> decltype(f())
{
    // Only platform::Error is converted; its what() text is read as UTF-8. Other exceptions pass
    // through unchanged.
    try {
        return f();
    } catch (const platform::Error &e) {
        throw AppError(QString::fromUtf8(e.what()));
    }
}

// GBK bytes of a text that goes into the file under section/key.
std::string gbkFor(const QString &section, const QString &key, const QString &text)
{
    // A character that GBK cannot encode fails the call with a message naming the section and key.
    // Names use this too, not only values.
    try {
        return platform::gbk::fromUtf8(toStd(text.toUtf8()));
    } catch (const platform::gbk::EncodingError &e) {
        throw AppError(
            QStringLiteral("Cannot save \"%1\" \"%2\": %3").arg(section, key, QString::fromUtf8(e.what())));
    }
}

// The GBK bytes of a section and key name.
struct Names {
    // Both names are encoded before any file access, so a name that cannot be encoded fails before
    // anything is read or written.
    Names(const QString &section, const QString &key)
        : section(gbkFor(section, key, section)), key(gbkFor(section, key, key))
    {
    }
    std::string section;
    std::string key;
};

// Text from GBK bytes. Bytes that are not GBK (a file saved in another
// encoding) show as replacement characters instead of failing the read.
QString fromGbk(const std::string &bytes)
{
    // The whole text is tried first; on failure, Qt's GBK decoder is used where one exists.
    try {
        return QString::fromStdString(platform::gbk::toUtf8(bytes));
    } catch (const platform::gbk::EncodingError &) {
        QStringDecoder decoder("GBK");
        if (decoder.isValid())
            return decoder(toBytes(bytes));
    }
    // A Qt without ICU (the Windows build) has no GBK decoder: character by
    // character, each one that is not GBK a replacement character.
    QString text;
    // Each byte below 0x80 is taken as it is. A higher byte is tried as a pair with the next byte.
    // If that fails, or no byte follows, one replacement character is added and the loop moves on
    // by one byte, so the next byte still gets its own try.
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text += QChar(byte);
            ++i;
            continue;
        }
        if (i + 1 < bytes.size()) {
            try {
                text += QString::fromStdString(platform::gbk::toUtf8(bytes.substr(i, 2)));
                i += 2;
                continue;
            } catch (const platform::gbk::EncodingError &) {
            }
        }
        text += QChar(QChar::ReplacementCharacter);
        ++i;
    }
    return text;
}

} // namespace

// The stored name is absolute, with native separators, and IniFile receives its UTF-8 bytes.
IniSettings::IniSettings(const QString &path)
    : fileName_(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
      file_(toStd(fileName_.toUtf8()))
{
}

QString IniSettings::fileName() const
{
    return fileName_;
}

QString IniSettings::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Names n(section, key);
    const auto value = passErrors([&] { return file_.readValue(n.section, n.key); });
    // A missing value gives the default as it is, with no GBK step.
    if (!value)
        return defaultValue;
    // A stored value is cut to IniFile::maxTextBytes before decoding.
    return fromGbk(platform::gbk::cut(*value, platform::IniFile::maxTextBytes));
}

void IniSettings::writeString(const QString &section, const QString &key, const QString &value)
{
    const Names n(section, key);
    // The value is encoded before the write, so a text GBK cannot carry leaves the file unchanged.
    const std::string bytes = gbkFor(section, key, value);
    passErrors([&] { file_.writeString(n.section, n.key, bytes); });
}

int IniSettings::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const Names n(section, key);
    return passErrors([&] { return file_.readInteger(n.section, n.key, defaultValue); });
}

void IniSettings::writeInteger(const QString &section, const QString &key, int value)
{
    const Names n(section, key);
    passErrors([&] { file_.writeInteger(n.section, n.key, value); });
}

bool IniSettings::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    const Names n(section, key);
    return passErrors([&] { return file_.readBool(n.section, n.key, defaultValue); });
}

void IniSettings::writeBool(const QString &section, const QString &key, bool value)
{
    const Names n(section, key);
    passErrors([&] { file_.writeBool(n.section, n.key, value); });
}

QByteArray IniSettings::readBytes(const QString &section, const QString &key,
                                  const QByteArray &defaultValue) const
{
    const Names n(section, key);
    return toBytes(passErrors([&] { return file_.readBytes(n.section, n.key, toStd(defaultValue)); }));
}

void IniSettings::writeBytes(const QString &section, const QString &key, const QByteArray &value)
{
    const Names n(section, key);
    passErrors([&] { file_.writeBytes(n.section, n.key, toStd(value)); });
}

QString IniSettings::read(const keys::TextKey &k) const
{
    return readString(QString::fromUtf8(k.section), QString::fromUtf8(k.key),
                      QString::fromUtf8(k.defaultValue));
}

int IniSettings::read(const keys::IntKey &k) const
{
    return readInteger(QString::fromUtf8(k.section), QString::fromUtf8(k.key), k.defaultValue);
}

bool IniSettings::read(const keys::BoolKey &k) const
{
    return readBool(QString::fromUtf8(k.section), QString::fromUtf8(k.key), k.defaultValue);
}

QString IniSettings::read(const keys::ScrambledKey &k) const
{
    const QByteArray stored = readBytes(QString::fromUtf8(k.section), QString::fromUtf8(k.key),
                                        toBytes(platform::gbk::fromUtf8(k.defaultValue)));
    // The stored bytes go through CryptPassword mode 1 and are then decoded from GBK.
    return fromGbk(toStd(CryptPassword(stored, 1)));
}

void IniSettings::write(const keys::TextKey &k, const QString &value)
{
    writeString(QString::fromUtf8(k.section), QString::fromUtf8(k.key), value);
}

void IniSettings::write(const keys::IntKey &k, int value)
{
    writeInteger(QString::fromUtf8(k.section), QString::fromUtf8(k.key), value);
}

void IniSettings::write(const keys::BoolKey &k, bool value)
{
    writeBool(QString::fromUtf8(k.section), QString::fromUtf8(k.key), value);
}

void IniSettings::write(const keys::ScrambledKey &k, const QString &value)
{
    const QString section = QString::fromUtf8(k.section), key = QString::fromUtf8(k.key);
    // Writing reverses the read: GBK first, then CryptPassword mode 0, then stored as bytes.
    writeBytes(section, key, CryptPassword(toBytes(gbkFor(section, key, value)), 0));
}

QString settingsFilePath()
{
    return programFolder() + QStringLiteral("Tavrel.ini");
}

void openSettingsFile()
{
    SettingsFile = std::make_unique<IniSettings>(settingsFilePath());
}

QByteArray CryptPassword(const QByteArray &ansiBytes, int mode)
{
    // Any mode other than 0 or 1 gives an empty array.
    if (mode != 0 && mode != 1)
        return {};
    QByteArray out = ansiBytes;
    // Both modes apply the same transform, XOR with (i+1) & 0xFF, so applying it twice restores
    // the bytes. For example, 0x41 at index 0 becomes 0x40, and at index 255 the key is 0 and the
    // byte stays the same.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^
                                   static_cast<unsigned char>((i + 1) & 0xFF));
    return out;
}

QString loadDatabasePassword(const IniSettings &s)
{
    return s.read(keys::SrcPassword);
}

void saveDatabasePassword(IniSettings &s, const QString &password)
{
    s.write(keys::SrcPassword, password);
}

QString readDestUser(const IniSettings &s)
{
    const QString qyId = s.read(keys::QyId);
    // When DestUser has no value, the QyId value stands in as its default.
    return s.readString(QString::fromUtf8(keys::DestUser.section), QString::fromUtf8(keys::DestUser.key),
                        qyId);
}
