/*
 * Picks one Chinese font family per run and returns it at 12 pixels.
 */
#include "UiFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace
{

QString chineseFamily()
{
    const QStringList installed = QFontDatabase::families();
    // The first installed name in this order wins, compared without regard to case.
    for (const QString &wanted : {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                  QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")}) {
        if (installed.contains(wanted, Qt::CaseInsensitive))
            return wanted;
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    // With no Simplified Chinese family installed, the name "宋体" is still used.
    return chinese.isEmpty() ? QStringLiteral("宋体") : chinese.first();
}

} // namespace

QFont uiFont()
{
    // Searched once; later calls reuse the family found.
    static const QString family = chineseFamily();
    QFont font(family);
    font.setPixelSize(12);
    return font;
}
