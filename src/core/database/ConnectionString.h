#pragma once
// ADO-style connection strings: "Provider=...;Data Source=...;...".
// Attributes are split at each ";" and then at the first "="; names are
// compared without regard to case, blanks around names and values are
// dropped. A value may be quoted, in double or in single quotes, so that it
// can hold ";", quotes and outer blanks: a quote of the kind that encloses
// it is doubled inside. An unquoted value ends at the next ";".
#include <QList>
#include <QPair>
#include <QString>

class ConnectionAttributes
{
public:
    static ConnectionAttributes parse(const QString &connectionString);

    // The value of the last attribute of that name; an empty text when absent.
    QString value(const QString &name) const;
    bool contains(const QString &name) const;
    // All attributes in the order given.
    const QList<QPair<QString, QString>> &all() const { return attributes_; }

private:
    QList<QPair<QString, QString>> attributes_;
};

// A value as a connection string holds it: unchanged when it can stand
// bare, else in double quotes (single quotes when it holds a double quote
// and no single one).
QString quotedConnectionValue(const QString &value);
