#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace halvern {

// The fields and the body of a SKILL.md. A text without a well-formed front matter has no
// fields and keeps its whole text as the body.
struct FrontMatter {
    QHash<QString, QString> fields;
    QString body;
};

// Reads the small YAML subset skills use: "key: value" lines, indented continuation lines,
// "|" and ">" block values (with "-"/"+" variants) and quoted scalars.
FrontMatter parseFrontMatter(const QString &text);

// The text of a block value's lines: common indentation removed; literal blocks keep their
// line breaks, folded blocks join lines with spaces and keep blank-line breaks.
QString blockScalarText(const QStringList &lines, bool literal);

// A value wrapped in matching single or double quotes loses them; escapes are kept as written.
QString unquoteScalar(const QString &value);

} // namespace halvern
