/*
 * Installs Qt's Simplified Chinese translation, built in or from Qt's folder, only for Chinese
 * locales.
 */
#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

QTranslator *installQtTranslation(const QLocale &locale)
{
    if (locale.language() != QLocale::Chinese)
        return nullptr;
    // The application owns the translator; the unique_ptr deletes it on each failing return.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_zh_CN");
    // The built-in resource is tried first, then Qt's installed translations.
    if (!translator->load(name, QStringLiteral(":/translations")) &&
        !translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    if (!QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}
