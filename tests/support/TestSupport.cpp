/*
 * Implements the shared test helpers: finding source files and built programs, running programs in
 * a fixed locale, counting this process's reader children through /proc, swapping the message
 * service or LD_PRELOAD for an object's lifetime, and turning a query result into text rows.
 * Static initialization of this file also points ServerReader at the built reader.
 */
#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "core/database/ServerReader.h"
#include "core/records/ColumnStore.h"
#include "core/records/RowSource.h"
#include "core/text/Regional.h"

namespace
{
// Every test program finds the SQL Server reader in the build tree.
const bool serverReaderSet = [] {
    ServerReader::setProgram(builtProgram(QStringLiteral("src/tavrel-server-reader")));
    return true;
}();
} // namespace

QList<qint64> childProcessIds(qint64 pid)
{
    QList<qint64> out;
#ifdef Q_OS_LINUX
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // Children are listed per thread in /proc/<pid>/task/<tid>/children, so every thread is read.
    // Threads whose file cannot be opened are skipped.
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QStringLiteral("/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                out << child.toLongLong();
    }
#else
    Q_UNUSED(pid);
#endif
    return out;
}

int readerProcesses()
{
    int count = 0;
    for (const qint64 child : childProcessIds(QCoreApplication::applicationPid())) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll();
        // comm holds the name cut to 15 characters, here "tavrel-server-r", so the names are
        // matched by prefix only.
        if (name.startsWith("tavrel-server") || name.startsWith("tavrel-mdb"))
            ++count;
    }
    return count;
}

MessageRecorder::MessageRecorder()
{
    // The log pointer is copied before rec is moved away. The shared pointer keeps the log alive
    // for all() whatever the service does with rec.
    auto rec = std::make_unique<RecordingMessages>();
    log_ = rec->log;
    previous_ = installMessageService(std::move(rec));
}

MessageRecorder::~MessageRecorder()
{
    // Recorders must end in reverse order of creation; otherwise an older service is restored over
    // a newer one.
    installMessageService(std::move(previous_));
}

void useTestRegionalSettings()
{
    RegionalSettings s;
    s.shortDateFormat = QStringLiteral("yyyy-M-d");
    s.longDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
    s.longTimeFormat = QStringLiteral("H:mm:ss");
    s.decimalSeparator = QLatin1Char('.');
    setRegionalSettings(s);
}

QString sourcePath(const QString &relative)
{
    return QStringLiteral(TAVREL_SOURCE_DIR "/") + relative;
}

QString builtProgram(const QString &relative)
{
#ifdef Q_OS_WIN
    return QStringLiteral(TAVREL_BINARY_DIR "/") + relative + QStringLiteral(".exe");
#else
    return QStringLiteral(TAVREL_BINARY_DIR "/") + relative;
#endif
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &locale)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables are set because LC_ALL overrides LANG. The child inherits the rest of this
    // environment.
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    ProgramRun r;
    // After a crash or a two-minute timeout, exitCode stays -1 and both outputs stay empty.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

std::vector<QStringList> resultTexts(QueryResult &result)
{
    // fields is sized once and never grows, so the pointers pushed into defs stay valid. Every
    // column is read as a text field of size 4000.
    std::vector<FieldDef> fields(result.columns.size());
    std::vector<const FieldDef *> defs;
    std::vector<int> columns;
    ColumnStore store;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        fields[c].name = result.columns[c].name;
        fields[c].kind = FieldKind::Text;
        fields[c].size = 4000;
        defs.push_back(&fields[c]);
        columns.push_back(int(c));
        store.addColumn(FieldKind::Text, fields[c].size);
    }
    RowWriter writer(QStringLiteral("result"), defs, columns, store);
    makeRowSource(result, true)->read(writer);
    std::vector<QStringList> rows;
    for (int r = 0; r < store.rows(); ++r) {
        QStringList row;
        for (int c = 0; c < store.columnCount(); ++c) {
            const std::string_view t = store.text(c, r);
            // A NULL cell becomes a null QString, which stays distinct from an empty text.
            row << (store.isNull(c, r) ? QString() : QString::fromUtf8(t.data(), qsizetype(t.size())));
        }
        rows.push_back(row);
    }
    return rows;
}

HangingLookups::HangingLookups() : previous_(qgetenv("LD_PRELOAD"))
{
    // Only programs started after this point inherit the shim; the loader reads LD_PRELOAD at
    // exec.
    qputenv("LD_PRELOAD", QByteArray(TAVREL_BINARY_DIR "/tests/libslow_lookup.so"));
}

HangingLookups::~HangingLookups()
{
    // An empty saved value, whether the variable was set or not, leaves LD_PRELOAD unset.
    if (previous_.isEmpty())
        qunsetenv("LD_PRELOAD");
    else
        qputenv("LD_PRELOAD", previous_);
}
