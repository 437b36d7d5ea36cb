#include "chat/markdown/SyntaxHighlighter.h"

#include "ui/BoundedCache.h"
#include "chat/markdown/TextUnits.h"

#include <vector>

namespace halvern {

using namespace textunits;
using Kind = SyntaxHighlighter::Kind;
using Family = SyntaxHighlighter::Spec::Family;

namespace {

BoundedCache<QString, SyntaxHighlighter::Tokens> &cache()
{
    static BoundedCache<QString, SyntaxHighlighter::Tokens> instance(SyntaxHighlighter::kCacheCountLimit,
                                                                     SyntaxHighlighter::kCacheCostLimit);
    return instance;
}

QString cacheKey(const QString &code, const QString &language)
{
    QString key;
    key.reserve(language.size() + 1 + code.size());
    key.append(language);
    key.append(QChar(0));
    key.append(code);
    return key;
}

} // namespace

namespace {

constexpr char32_t kMulti = 0xFFFFFFFF; // a character of several code points

// One forward pass over the characters of the code.
class Tokenizer {
public:
    Tokenizer(const QString &code, const SyntaxHighlighter::Spec &spec) : m_code(code), m_spec(spec)
    {
        m_starts = graphemeStarts(code);
        m_n = qsizetype(m_starts.size()) - 1;
        m_key.resize(size_t(m_n));
        m_first.resize(size_t(m_n));
        for (qsizetype i = 0; i < m_n; ++i) {
            const qsizetype s = m_starts[size_t(i)];
            const qsizetype len = m_starts[size_t(i) + 1] - s;
            const char32_t cp = codePointAt(code, s);
            m_first[size_t(i)] = cp;
            if (len == codePointLength(code, s))
                m_key[size_t(i)] = cp;
            else if (len == 2 && code[s] == QLatin1Char('\r') && code[s + 1] == QLatin1Char('\n'))
                m_key[size_t(i)] = '\n'; // a CRLF ends a line like a lone LF
            else
                m_key[size_t(i)] = kMulti;
        }
    }

    SyntaxHighlighter::Tokens run();

private:
    // Characters.
    bool is(qsizetype i, char32_t c) const { return i >= 0 && i < m_n && m_key[size_t(i)] == c; }
    bool isOneOf(qsizetype i, const char *set) const
    {
        if (i < 0 || i >= m_n)
            return false;
        const char32_t k = m_key[size_t(i)];
        for (const char *p = set; *p; ++p) {
            if (k == char32_t(uchar(*p)))
                return true;
        }
        return false;
    }
    bool letter(qsizetype i) const { return isLetter(m_first[size_t(i)]); }
    bool number(qsizetype i) const { return isNumber(m_first[size_t(i)]); }
    bool whitespace(qsizetype i) const { return isWhitespace(m_first[size_t(i)]); }
    bool asciiDigit(qsizetype i) const { return m_key[size_t(i)] < 0x80 && isAsciiDigit(m_key[size_t(i)]); }
    bool hexDigit(qsizetype i) const { return m_key[size_t(i)] < 0x80 && isHexDigit(m_key[size_t(i)]); }
    bool identChar(qsizetype i) const { return letter(i) || number(i) || is(i, '_'); }
    bool matchesAt(qsizetype i, const QString &marker) const
    {
        if (i + marker.size() > m_n)
            return false;
        for (qsizetype k = 0; k < marker.size(); ++k) {
            if (!is(i + k, marker[k].unicode()))
                return false;
        }
        return true;
    }
    QString text(qsizetype from, qsizetype to) const
    {
        const qsizetype a = m_starts[size_t(from)];
        return m_code.mid(a, m_starts[size_t(to)] - a);
    }
    bool wordStart(qsizetype i) const { return i == 0 || whitespace(i - 1) || isOneOf(i - 1, "(;|&"); }
    qsizetype nextNonSpace(qsizetype j) const
    {
        while (j < m_n && is(j, ' '))
            ++j;
        return j;
    }

    // Emitting: plain pieces gather into one token; other kinds are appended as they come.
    void put(qsizetype from, qsizetype to, Kind kind)
    {
        if (kind == Kind::Plain) {
            if (m_pendingFrom < 0)
                m_pendingFrom = from;
            m_pendingTo = to;
            return;
        }
        flushPlain();
        m_tokens.append({text(from, to), kind});
    }
    void flushPlain()
    {
        if (m_pendingFrom >= 0 && m_pendingTo > m_pendingFrom)
            m_tokens.append({text(m_pendingFrom, m_pendingTo), Kind::Plain});
        m_pendingFrom = -1;
    }

    qsizetype scanString(qsizetype i, bool tripleAllowed) const;
    void emitString(qsizetype i, qsizetype end, char32_t quote);
    qsizetype shellRules(qsizetype i);
    qsizetype markupRules(qsizetype i);
    qsizetype cssRules(qsizetype i);
    qsizetype codeRules(qsizetype i);
    void diff();

    const QString &m_code;
    const SyntaxHighlighter::Spec &m_spec;
    std::vector<qsizetype> m_starts;
    std::vector<char32_t> m_key;
    std::vector<char32_t> m_first;
    qsizetype m_n = 0;
    SyntaxHighlighter::Tokens m_tokens;
    qsizetype m_pendingFrom = -1;
    qsizetype m_pendingTo = -1;
    bool m_commandPosition = true;
    bool m_bareKey = true;
    bool m_quotedKey = true;
};

qsizetype Tokenizer::scanString(qsizetype i, bool tripleAllowed) const
{
    const char32_t q = m_key[size_t(i)];
    const bool triple = tripleAllowed && i + 2 < m_n && is(i + 1, q) && is(i + 2, q);
    qsizetype j = triple ? i + 3 : i + 1;
    while (j < m_n) {
        if (is(j, '\\')) {
            j += 2;
            continue;
        }
        if (triple) {
            if (is(j, q) && j + 2 < m_n && is(j + 1, q) && is(j + 2, q))
                return j + 3;
            ++j;
            continue;
        }
        if (is(j, q))
            return j + 1;
        if (is(j, '\n') && q != '`')
            return j;
        ++j;
    }
    return std::min(j, m_n);
}

void Tokenizer::emitString(qsizetype i, qsizetype end, char32_t quote)
{
    switch (m_spec.family) {
    case Family::Shell: {
        if (quote != '"') {
            put(i, end, Kind::String);
            break;
        }
        qsizetype stretch = i;
        qsizetype k = i;
        while (k < end) {
            if (is(k, '$') && k + 1 < end && (is(k + 1, '{') || letter(k + 1) || is(k + 1, '_'))) {
                qsizetype e;
                if (is(k + 1, '{')) {
                    e = k + 2;
                    while (e < end && !is(e, '}'))
                        ++e;
                    e = e < end ? e + 1 : end;
                } else {
                    e = k + 1;
                    while (e < end && identChar(e))
                        ++e;
                }
                if (k > stretch)
                    put(stretch, k, Kind::String);
                put(k, e, Kind::Variable);
                stretch = k = e;
                continue;
            }
            ++k;
        }
        if (end > stretch)
            put(stretch, end, Kind::String);
        break;
    }
    case Family::Json: {
        const qsizetype next = nextNonSpace(end);
        const bool key = m_quotedKey && next < m_n && is(next, ':');
        put(i, end, key ? Kind::Key : Kind::String);
        m_bareKey = m_quotedKey;
        break;
    }
    default:
        put(i, end, Kind::String);
        break;
    }
    m_commandPosition = false;
}

qsizetype Tokenizer::shellRules(qsizetype i)
{
    if (is(i, '$')) {
        qsizetype e = i + 1;
        if (i + 1 < m_n) {
            if (is(i + 1, '{')) {
                e = i + 2;
                while (e < m_n && !is(e, '}'))
                    ++e;
                e = e < m_n ? e + 1 : m_n;
            } else if (is(i + 1, '(')) {
                put(i, i + 2, Kind::Variable);
                m_commandPosition = true;
                return i + 2;
            } else if (letter(i + 1) || number(i + 1) || is(i + 1, '_') || isOneOf(i + 1, "?#@*!")) {
                e = i + 2;
                while (e < m_n && identChar(e))
                    ++e;
            }
        }
        put(i, e, Kind::Variable);
        m_commandPosition = false;
        return e;
    }
    if (isOneOf(i, "|;&(")) {
        put(i, i + 1, Kind::Plain);
        m_commandPosition = true;
        return i + 1;
    }
    if (whitespace(i)) {
        put(i, i + 1, Kind::Plain);
        return i + 1;
    }
    static const char *const separators = "|;&()\"'`$";
    qsizetype e = i + 1;
    if (!isOneOf(i, separators)) {
        while (e < m_n && !whitespace(e) && !isOneOf(e, separators))
            ++e;
    }
    const QString word = text(i, e);
    const QString lower = word.toLower();
    Kind kind = Kind::Plain;
    if (m_spec.keywords->contains(m_spec.caseInsensitiveKeywords ? lower : word))
        kind = Kind::Keyword;
    else if (m_commandPosition && !word.contains(QLatin1Char('=')) && (letter(i) || is(i, '_') || isOneOf(i, "./~+@")))
        kind = Kind::Command;
    else if (is(i, '-') && wordStart(i) && e - i >= 2)
        kind = Kind::Flag;
    else {
        bool digits = true;
        for (qsizetype k = i; k < e && digits; ++k)
            digits = asciiDigit(k);
        if (digits)
            kind = Kind::Number;
    }
    put(i, e, kind);
    static const QSet<QString> openers = {
        QStringLiteral("if"), QStringLiteral("then"), QStringLiteral("do"), QStringLiteral("else"),
        QStringLiteral("elif"), QStringLiteral("while"), QStringLiteral("until"), QStringLiteral("!"),
        QStringLiteral("time"), QStringLiteral("sudo"), QStringLiteral("exec"), QStringLiteral("xargs"),
        QStringLiteral("env"),
    };
    m_commandPosition = kind == Kind::Keyword && openers.contains(lower);
    return e;
}

qsizetype Tokenizer::markupRules(qsizetype i)
{
    if (!is(i, '<')) {
        put(i, i + 1, Kind::Plain);
        return i + 1;
    }
    qsizetype j = i + 1;
    if (isOneOf(j, "/!?"))
        ++j;
    put(i, j, Kind::Plain);
    auto nameChar = [this](qsizetype k) { return letter(k) || number(k) || isOneOf(k, "_-:"); };
    qsizetype e = j;
    while (e < m_n && nameChar(e))
        ++e;
    put(j, e, Kind::Keyword);
    qsizetype k = e;
    while (k < m_n) {
        if (is(k, '>')) {
            put(k, k + 1, Kind::Plain);
            return k + 1;
        }
        if (is(k, '"') || is(k, '\'')) {
            const char32_t q = m_key[size_t(k)];
            qsizetype v = k + 1;
            while (v < m_n && !is(v, q))
                ++v;
            v = v < m_n ? v + 1 : m_n;
            put(k, v, Kind::String);
            k = v;
            continue;
        }
        if (letter(k) || is(k, '_')) {
            qsizetype v = k + 1;
            while (v < m_n && nameChar(v))
                ++v;
            put(k, v, Kind::Attribute);
            k = v;
            continue;
        }
        put(k, k + 1, Kind::Plain);
        ++k;
    }
    return k;
}

qsizetype Tokenizer::cssRules(qsizetype i)
{
    if (is(i, '"') || is(i, '\'')) {
        const qsizetype end = scanString(i, false);
        put(i, end, Kind::String);
        m_commandPosition = false;
        return end;
    }
    if (asciiDigit(i) || (is(i, '.') && i + 1 < m_n && asciiDigit(i + 1))) {
        qsizetype e = i + 1;
        while (e < m_n && (number(e) || is(e, '.') || letter(e) || is(e, '%')))
            ++e;
        put(i, e, Kind::Number);
        return e;
    }
    if (isOneOf(i, "#.@_-") || letter(i)) {
        qsizetype e = i + 1;
        while (e < m_n && (identChar(e) || is(e, '-')))
            ++e;
        const qsizetype next = nextNonSpace(e);
        Kind kind = Kind::Plain;
        if (is(i, '@'))
            kind = Kind::Keyword;
        else if (next < m_n && is(next, ':'))
            kind = Kind::Key;
        else if (is(i, '#') || is(i, '.'))
            kind = Kind::Type;
        put(i, e, kind);
        return e;
    }
    put(i, i + 1, Kind::Plain);
    return i + 1;
}

qsizetype Tokenizer::codeRules(qsizetype i)
{
    if (asciiDigit(i) && (i == 0 || !identChar(i - 1))) {
        qsizetype e = i;
        while (e < m_n) {
            if (is(e, '.')) {
                if (e + 1 < m_n && !number(e + 1))
                    break;
                ++e;
                continue;
            }
            if (hexDigit(e) || isOneOf(e, "_xX")) {
                ++e;
                continue;
            }
            break;
        }
        put(i, e, Kind::Number);
        return e;
    }
    if (m_spec.attributes && is(i, '@') && i + 1 < m_n && (letter(i + 1) || is(i + 1, '_'))) {
        qsizetype e = i + 1;
        while (e < m_n && (identChar(e) || is(e, '.')))
            ++e;
        put(i, e, Kind::Attribute);
        return e;
    }
    if (letter(i) || is(i, '_')) {
        qsizetype e = i + 1;
        while (e < m_n && identChar(e))
            ++e;
        const QString word = text(i, e);
        const qsizetype next = nextNonSpace(e);
        const bool hasNext = next < m_n;
        Kind kind = Kind::Plain;
        if (m_spec.family == Family::Json && m_bareKey && hasNext && (is(next, ':') || is(next, '=')))
            kind = Kind::Key;
        else if (m_spec.keywords->contains(m_spec.caseInsensitiveKeywords ? word.toLower() : word))
            kind = Kind::Keyword;
        else if (m_spec.literals.contains(word))
            kind = Kind::Keyword;
        else if (hasNext && is(next, '('))
            kind = Kind::Function;
        else if (m_spec.capitalizedTypes && isUppercase(m_first[size_t(i)]) && e - i > 1)
            kind = Kind::Type;
        put(i, e, kind);
        return e;
    }
    put(i, i + 1, Kind::Plain);
    if (is(i, ':') || is(i, '=')) {
        m_bareKey = m_quotedKey = false;
    } else if (m_spec.family == Family::Json && (is(i, ',') || is(i, '{'))) {
        m_bareKey = m_quotedKey = true;
    }
    return i + 1;
}

void Tokenizer::diff()
{
    qsizetype start = 0;
    while (true) {
        const qsizetype nl = m_code.indexOf(QLatin1Char('\n'), start);
        const QString line = m_code.mid(start, nl < 0 ? -1 : nl - start);
        Kind kind = Kind::Plain;
        if (line.startsWith(QLatin1String("+++")) || line.startsWith(QLatin1String("---")))
            kind = Kind::Comment;
        else if (line.startsWith(QLatin1Char('+')))
            kind = Kind::Added;
        else if (line.startsWith(QLatin1Char('-')))
            kind = Kind::Removed;
        else if (line.startsWith(QLatin1String("@@")))
            kind = Kind::Hunk;
        m_tokens.append({line, kind});
        if (nl < 0)
            break;
        m_tokens.append({QStringLiteral("\n"), Kind::Plain});
        start = nl + 1;
    }
}

SyntaxHighlighter::Tokens Tokenizer::run()
{
    if (m_spec.family == Family::Diff) {
        diff();
        return m_tokens;
    }
    qsizetype i = 0;
    while (i < m_n) {
        if (is(i, '\n')) {
            put(i, i + 1, Kind::Plain);
            ++i;
            m_commandPosition = m_bareKey = m_quotedKey = true;
            continue;
        }
        if (m_spec.blockComment && matchesAt(i, m_spec.blockComment->first)) {
            const QString &close = m_spec.blockComment->second;
            qsizetype j = i + m_spec.blockComment->first.size();
            qsizetype end = m_n;
            for (; j + close.size() <= m_n; ++j) {
                if (matchesAt(j, close)) {
                    end = j + close.size();
                    break;
                }
            }
            put(i, end, Kind::Comment);
            i = end;
            continue;
        }
        bool markerMatched = false;
        bool shellHash = false;
        for (const QString &marker : m_spec.lineComments) {
            if (!matchesAt(i, marker))
                continue;
            markerMatched = true;
            shellHash = marker == QLatin1String("#") && m_spec.family == Family::Shell && !wordStart(i);
            break;
        }
        if (markerMatched && !shellHash) {
            qsizetype end = i;
            while (end < m_n && !is(end, '\n'))
                ++end;
            put(i, end, Kind::Comment);
            i = end;
            continue;
        }
        if (!markerMatched && m_spec.family == Family::Css) {
            i = cssRules(i);
            continue;
        }
        if (!markerMatched && m_spec.family == Family::Markup) {
            i = markupRules(i);
            continue;
        }
        if (!shellHash && m_key[size_t(i)] < 0x80 && m_spec.quotes.contains(QChar(char16_t(m_key[size_t(i)])))) {
            const qsizetype end = scanString(i, m_spec.tripleQuotes);
            emitString(i, end, m_key[size_t(i)]);
            i = end;
            continue;
        }
        if (m_spec.family == Family::Shell)
            i = shellRules(i);
        else
            i = codeRules(i);
    }
    flushPlain();
    return m_tokens;
}

} // namespace

SyntaxHighlighter::Tokens SyntaxHighlighter::tokenize(const QString &code, const Spec &spec)
{
    Tokenizer tokenizer(code, spec);
    return tokenizer.run();
}

std::shared_ptr<const SyntaxHighlighter::Tokens> SyntaxHighlighter::highlight(const QString &code, const QString &language)
{
    if (code.size() > kMaxCharacters && graphemeCount(code, kMaxCharacters) > kMaxCharacters)
        return nullptr;
    const std::optional<Spec> languageSpec = spec(language);
    if (!languageSpec)
        return nullptr;
    const QString key = cacheKey(code, language);
    if (auto cached = cache().find(key))
        return cached;
    auto tokens = std::make_shared<const Tokens>(tokenize(code, *languageSpec));
    cache().insert(key, tokens, utf8Length(code));
    return tokens;
}

QColor SyntaxHighlighter::color(Kind kind, bool dark)
{
    auto pick = [dark](QRgb light, QRgb darkValue) { return QColor::fromRgb(dark ? darkValue : light); };
    switch (kind) {
    case Kind::Plain: return {};
    case Kind::Keyword: return pick(0xAD3DA4, 0xFC5FA3);
    case Kind::String: return pick(0xC41A16, 0xFC6A5D);
    case Kind::Comment: return pick(0x5A6672, 0x8E9BA8);
    case Kind::Number: return pick(0x1C00CF, 0xD0BF69);
    case Kind::Type: return pick(0x0B4F79, 0x5DD8FF);
    case Kind::Function: return pick(0x326D74, 0x67B7A4);
    case Kind::Attribute: return pick(0x7A5E00, 0xFD8F3F);
    case Kind::Variable: return pick(0x3E8087, 0x8BD0E6);
    case Kind::Command: return pick(0x326D74, 0x67B7A4);
    case Kind::Flag: return pick(0x815F03, 0xD9C97C);
    case Kind::Key: return pick(0x0F68A0, 0x6BDFFF);
    case Kind::Added: return pick(0x1A7F37, 0x56D364);
    case Kind::Removed: return pick(0xB91C27, 0xF47067);
    case Kind::Hunk: return pick(0x8250DF, 0xB083F0);
    }
    return {};
}

qsizetype SyntaxHighlighter::cacheCount() { return cache().count(); }

bool SyntaxHighlighter::isCached(const QString &code, const QString &language)
{
    return cache().contains(cacheKey(code, language));
}

void SyntaxHighlighter::clearCache() { cache().clear(); }

} // namespace halvern
