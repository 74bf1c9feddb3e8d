#pragma once

class QLocale;
class QTranslator;

// Qt's own texts (standard buttons such as "确定", context menus, the file
// dialogs Qt draws) in Simplified Chinese when the user's language is
// Chinese, like the rest of the program. The translation comes from the
// program's resources where it is built in (Windows), else from Qt's
// translations folder. Returns the installed translator (owned by the
// application), or nullptr when the language is another or no translation
// was found.
QTranslator *installQtTranslation(const QLocale &locale);
