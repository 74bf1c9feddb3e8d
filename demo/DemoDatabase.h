#pragma once
// A SQLite business database to try the program on: partners, drugs,
// purchase and sales documents over the two years up to today, and stock,
// in Simplified Chinese, the same for the same seed and day.
#include <QDate>
#include <QString>
#include <cstdint>

struct DemoOptions {
    QString path;
    std::uint64_t seed = 1;
    int lines = 3000;     // purchase lines; sales get as many, stock a tenth
    QDate today;          // the last day of the documents
    bool replace = false; // replace an existing file
};

// Writes the database into a temporary file beside path and renames it
// into place when it is complete. Throws std::runtime_error on failure,
// leaving no file behind.
void writeDemoDatabase(const DemoOptions &options);
