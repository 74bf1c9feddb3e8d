#pragma once
// The folder of the running program file, with a trailing separator: the
// settings file and the export folder sit beside the program.
#include <QString>

QString programFolder();
// Points programFolder() elsewhere (tests, so they leave nothing beside
// their executable); an empty text restores the real folder.
void setProgramFolder(const QString &folder);
