#pragma once
// The data module: the one connection to the business database, and the
// routine that opens it again from the settings before every summarize.
// Here rather than in settings/: what it owns is the connection.
#include <QObject>
#include <functional>

#include "core/database/Connection.h"

class TFormDM : public QObject
{
    Q_OBJECT

public:
    // Makes itself the process-wide FormDM (when there is none yet).
    explicit TFormDM(QObject *parent = nullptr);
    ~TFormDM() override;

    // Closed at creation; ConnectDatabase() opens it.
    Connection MainConnection;
};

// The data module of the running program.
extern TFormDM *FormDM;

// Closes FormDM->MainConnection and opens it again from the "SRC" settings
// of SettingsFile: the Access file of "Database_b" for DBType 1, SQL Server
// for every other DBType. Returns true on failure, after showing why.
// Errors in reading the settings reach the caller, and so does Cancelled
// when the Work in force was stopped while connecting (no message then).
bool ConnectDatabase();

// Called before a connection failure is shown, to set the screen cursor
// back to the normal arrow; the window program installs it (core has no
// widgets). Empty by default.
void setNormalCursorHook(std::function<void()> hook);
