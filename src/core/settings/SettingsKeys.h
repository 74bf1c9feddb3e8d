#pragma once
// Every key of Tavrel.ini with its section, kind and the value a read gives
// when the key is missing. Read and write them through IniSettings::read()
// and IniSettings::write() (core/settings/Settings.h).
//
// Two keys need more than a table entry:
//  - SrcPassword is stored scrambled by CryptPassword; read()/write() of a
//    ScrambledKey unscramble and scramble it.
//  - DestUser, when missing, reads as QyId: use readDestUser().

namespace keys
{

struct TextKey {
    const char *section;
    const char *key;
    const char *defaultValue;
};

struct IntKey {
    const char *section;
    const char *key;
    int defaultValue;
};

struct BoolKey {
    const char *section;
    const char *key;
    bool defaultValue;
};

// Text stored as CryptPassword's scrambled GBK bytes.
struct ScrambledKey {
    const char *section;
    const char *key;
    const char *defaultValue;
};

inline constexpr const char *SrcSection = "SRC";
inline constexpr const char *DestSection = "DEST";
inline constexpr const char *QySection = "QY";
inline constexpr const char *TransSection = "Trans";

// The business database.
inline constexpr TextKey SrcServer{SrcSection, "Server", ""};
inline constexpr TextKey SrcUser{SrcSection, "User", "sa"};
inline constexpr ScrambledKey SrcPassword{SrcSection, "Password", ""};
inline constexpr TextKey SrcDatabaseA{SrcSection, "Database_a", ""}; // SQL Server database name
inline constexpr TextKey SrcDatabaseB{SrcSection, "Database_b", ""}; // Access file path
inline constexpr IntKey SrcDBType{SrcSection, "DBType", 0};          // 0 SQL Server, 1 Access

// The remote receiving server; stored and shown only.
inline constexpr TextKey DestServer{DestSection, "Server", ""};
// Missing: the value of QyId (readDestUser()); this default applies when
// that is missing too.
inline constexpr TextKey DestUser{DestSection, "User", ""};
inline constexpr TextKey DestPassword{DestSection, "Password", ""}; // stored as typed

// Put into the file by other means; only read, never written.
inline constexpr TextKey QyId{QySection, "QY_ID", ""};

// The daily transfer: its switch (also decides the Startup shortcut) and time.
inline constexpr BoolKey TransAuto{TransSection, "Auto", false};
inline constexpr TextKey TransTime{TransSection, "Time", "17:30"};

} // namespace keys
