#include "support/TestSupport.h"

#include "core/Regional.h"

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
