#pragma once
// A small SQL tokenizer for the query texts we analyse (date parameters,
// what an Access copy must hold): enough to follow names, parameters,
// literals and operators; comments are skipped.
#include <QString>
#include <vector>

namespace sql
{

struct Token {
    enum Type { Word, QuotedName, Parameter, Literal, Symbol } type;
    QString text; // words upper-cased in `upper`; parameters without ':'
    QString upper;
    qsizetype begin = 0; // where the token stands in the text
    qsizetype end = 0;
};

std::vector<Token> tokenize(const QString &sql);

// A name of a table, alias or column: a quoted name or a word that is no
// keyword.
bool isName(const Token &t);
bool isSymbol(const Token &t, const char *symbol);
bool isKeyword(const Token &t, const char *word);

} // namespace sql
