#pragma once
// Shared helpers of the Qt tests.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/work/MessageService.h"

// Records every message instead of showing it.
struct RecordedMessage {
    QString text;
    QString caption;
    unsigned flags = 0;
};

class RecordingMessages final : public MessageService
{
public:
    void show(const QString &text, const QString &caption, unsigned flags) override
    {
        log->push_back({text, caption, flags});
    }
    std::shared_ptr<std::vector<RecordedMessage>> log = std::make_shared<std::vector<RecordedMessage>>();
};

// Installs a RecordingMessages for the lifetime of the object.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    const std::vector<RecordedMessage> &all() const { return *log_; }
    void clear() { log_->clear(); }

private:
    std::shared_ptr<std::vector<RecordedMessage>> log_;
    std::unique_ptr<MessageService> previous_;
};

// Fixed regional settings for tests: short date "yyyy-M-d", long date
// "yyyy'年'M'月'd'日'", long time "H:mm:ss", decimal point.
void useTestRegionalSettings();

// Path of a file under the project's source tree.
QString sourcePath(const QString &relative);

// A program of the build tree by its path below the build folder
// ("src/tavrel-export"), with ".exe" on Windows.
QString builtProgram(const QString &relative);

// The child processes of a process (alive or not yet reaped); none where
// it cannot be told (other systems than Linux).
QList<qint64> childProcessIds(qint64 pid);
// The reader processes (Access, SQL Server) of this program among them.
int readerProcesses();

// While it lives, the programs this test starts (readers, the exporter)
// look up no name ending in ".hang.test": the lookup never answers
// (tests/shim/slow_lookup.cpp, by LD_PRELOAD). Linux only.
class HangingLookups
{
public:
    HangingLookups();
    ~HangingLookups();
    HangingLookups(const HangingLookups &) = delete;
    HangingLookups &operator=(const HangingLookups &) = delete;

private:
    QByteArray previous_;
};

// The rows of an executed result as texts, every column read as a text
// field (as the database converts it), whatever backend ran it.
struct QueryResult;
std::vector<QStringList> resultTexts(QueryResult &result);

// How a program that a test ran ended, and what it printed.
struct ProgramRun {
    int exitCode = -1; // -1: it crashed or ran past two minutes
    QString out;
    QString err;
};

// Runs a program to its end in the locale (LC_ALL and LANG), C.UTF-8 unless
// given: Qt takes the regional formats from the name alone.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QString &locale = QStringLiteral("C.UTF-8"));
