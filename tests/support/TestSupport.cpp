#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include "core/text/Regional.h"

MessageRecorder::MessageRecorder()
{
    auto rec = std::make_unique<RecordingMessages>();
    log_ = rec->log;
    previous_ = installMessageService(std::move(rec));
}

MessageRecorder::~MessageRecorder()
{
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
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    ProgramRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
