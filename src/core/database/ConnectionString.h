#pragma once
// ADO-style connection strings: "Provider=...;Data Source=...;...".
// Attributes are split at every ";" and then at the first "="; names are
// compared without regard to case, blanks around names and values are
// dropped. Nothing is quoted: a ";" inside a value splits it, exactly as
// the string is given.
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
