#pragma once

#include <QByteArray>
#include <QString>

namespace halvern {

// The shell tool's output text from the collected bytes (UTF-8, invalid sequences replaced):
// at most 30,000 user-perceived characters, else the first and last 15,000 around a marker
// "…[N characters omitted]…". With bytes dropped, N adds those bytes to the characters left
// out of the head and the tail.
QString formatShellOutput(const QByteArray &head, const QByteArray &tail, qint64 dropped);

// `bytes` without an incomplete UTF-8 sequence at its end.
QByteArray withoutTrailingPartialSequence(const QByteArray &bytes);
// `bytes` without up to 3 continuation bytes at its start.
QByteArray withoutLeadingContinuationBytes(const QByteArray &bytes);

} // namespace halvern
