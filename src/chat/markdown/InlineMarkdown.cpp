/*
 * Turns the inline Markdown of one block of text into a flat list of styled runs. A single
 * left-to-right scan cuts the source into atoms (text, code, delimiters, brackets), and decoded
 * text gathers in a pending string until another kind of atom comes. Links are settled during the
 * scan, when a closing bracket is met; emphasis is settled for a link's or image's inside at that
 * moment and for the rest at the end. Matched pairs only record changes of style depth at atom
 * positions, and a last pass sums these and joins neighbours that look the same.
 */
#include "chat/markdown/InlineMarkdown.h"

#include "chat/markdown/TextUnits.h"

#include <unicode/uchar.h>

#include <array>
#include <map>
#include <vector>

namespace halvern {

using namespace textunits;

namespace {

// Counted from just after the closing bracket, and the final parenthesis must fall within it. It
// bounds the work a single bracket can cause in a text full of unfinished links.
constexpr qsizetype kMaxLinkTail = 2048; // longest "(destination "title")" looked at
constexpr int kMaxParenDepth = 32;

// The four ranges are the printable ASCII characters that are not letters, digits or the space.
// These are also the ones a backslash can escape.
bool isAsciiPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Symbols count as punctuation as well, because they decide the same way whether a delimiter run
// may open or close. ICU's u_ispunct covers only the P categories, so the S categories are tested
// by type.
bool isPunctuation(char32_t c)
{
    if (c < 0x80)
        return isAsciiPunctuation(c);
    const int8_t type = u_charType(UChar32(c));
    return u_ispunct(UChar32(c)) || type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL
        || type == U_OTHER_SYMBOL;
}

// The newline matters twice: charBefore and charAfter return it for the ends of the text, so an
// end behaves like whitespace next to a delimiter.
bool isInlineWhitespace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x80 && u_charType(UChar32(c)) == U_SPACE_SEPARATOR);
}

struct NamedEntity {
    const char *name;
    char32_t value;
};

// Names are compared with their case, and one that is not listed here stays in the text as it was
// typed.
constexpr NamedEntity kEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
    {"copy", 0xA9}, {"reg", 0xAE}, {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
    {"laquo", 0xAB}, {"raquo", 0xBB}, {"times", 0xD7}, {"divide", 0xF7}, {"deg", 0xB0},
    {"middot", 0xB7}, {"bull", 0x2022}, {"euro", 0x20AC}, {"pound", 0xA3}, {"yen", 0xA5},
    {"cent", 0xA2}, {"sect", 0xA7}, {"para", 0xB6}, {"larr", 0x2190}, {"rarr", 0x2192},
    {"uarr", 0x2191}, {"darr", 0x2193}, {"le", 0x2264}, {"ge", 0x2265}, {"ne", 0x2260},
    {"plusmn", 0xB1}, {"infin", 0x221E}, {"check", 0x2713},
};

// Zero, lone surrogate values and values past U+10FFFF become U+FFFD, so a numeric reference such
// as "&#0;" cannot put into the output what isAcceptable refuses in the input.
void appendCodePoint(QString &out, char32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c >= 0x10000) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

// An entity reference at `pos` ("&…;"): its length and value, or 0.
qsizetype matchEntity(QStringView s, qsizetype pos, char32_t &value)
{
    // For "&#x41;" at pos 0 the digits start at 3, the value becomes 0x41, i stops on the
    // semicolon at 5 and the result is 6, the length of the whole reference.
    qsizetype i = pos + 1;
    if (i < s.size() && s[i] == QLatin1Char('#')) {
        ++i;
        const bool hex = i < s.size() && (s[i] == QLatin1Char('x') || s[i] == QLatin1Char('X'));
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        char32_t v = 0;
        // At most 6 hex or 7 decimal digits are read, so the value cannot overflow 32 bits. With
        // one digit more, the character after the loop is not a semicolon and the reference is
        // refused.
        while (i < s.size() && i - digitsStart < (hex ? 6 : 7)
               && (hex ? isHexDigit(s[i].unicode()) : isAsciiDigit(s[i].unicode()))) {
            const char16_t u = s[i].unicode();
            // Setting bit 0x20 lowers the letter: 'F' (0x46) becomes 'f' (0x66), which gives 5 +
            // 10 = 15.
            const int d = u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10;
            v = v * (hex ? 16 : 10) + char32_t(d);
            ++i;
        }
        if (i == digitsStart || i >= s.size() || s[i] != QLatin1Char(';'))
            return 0;
        value = v;
        return i + 1 - pos;
    }
    const qsizetype nameStart = i;
    while (i < s.size() && i - nameStart < 32 && s[i].unicode() < 0x80 && (isLetter(s[i].unicode()) || isAsciiDigit(s[i].unicode())))
        ++i;
    if (i == nameStart || i >= s.size() || s[i] != QLatin1Char(';'))
        return 0;
    const QStringView name = s.mid(nameStart, i - nameStart);
    for (const NamedEntity &e : kEntities) {
        if (name == QLatin1StringView(e.name)) {
            value = e.value;
            return i + 1 - pos;
        }
    }
    return 0;
}

class Parser {
public:
    // The parser keeps a view, so the text must outlive it. Code, delimiter and bracket atoms
    // point into that text until run() copies them out.
    explicit Parser(QStringView s) : m_s(s) {}

    QList<InlineRun> run();

private:
    enum class AtomType { Text, Code, Delimiter, Bracket };
    // A piece of output: text atoms own their text; the others are a range of the source (a
    // delimiter run shrinks as its characters are used).
    struct Atom {
        AtomType type = AtomType::Text;
        int link = -1; // index into m_links
        qsizetype start = 0;
        qsizetype length = 0;
        QString owned;
    };
    // A node of a doubly linked list kept inside m_delims. Links are indices, since the vector may
    // move while it grows, and a removed node stays in the vector, merely unlinked. `count` is
    // what is still unused; `length` stays as scanned, because the multiple-of-three rule needs
    // the original size.
    struct Delimiter {
        int atom;
        char16_t ch;
        int count;
        int length;
        bool canOpen;
        bool canClose;
        int prev = -1;
        int next = -1;
    };
    // An opening bracket waiting for its close. `active` turns false once a link has been
    // completed inside it, and its closing bracket is then plain text.
    struct Bracket {
        int atom;
        bool image;
        bool active = true;
    };
    enum Style { Emphasis, Strong, Strike, StyleCount };

    void flushText();
    void addAtom(AtomType type, qsizetype start, qsizetype length);
    void addTextAtom(QString text, int link);
    QStringView atomText(const Atom &atom) const
    {
        return atom.type == AtomType::Text ? QStringView(atom.owned) : m_s.mid(atom.start, atom.length);
    }
    void scanBackticks(qsizetype &i);
    void scanDelimiterRun(qsizetype &i);
    void closeBracket(qsizetype &i);
    bool scanAutolink(qsizetype &i);
    bool parseLinkTail(qsizetype start, qsizetype &end, QString &destination);
    // Matches the delimiters that follow atom `bottomAtom` (-1: all of them).
    void processEmphasis(int bottomAtom);
    void removeDelimiter(int d);
    void applyStyle(Style style, int openerAtom, int closerAtom);
    char32_t charBefore(qsizetype i) const;
    char32_t charAfter(qsizetype i) const;

    QStringView m_s;
    QString m_pending;
    std::vector<Atom> m_atoms;
    std::vector<Delimiter> m_delims;
    int m_delimTail = -1;
    std::vector<Bracket> m_brackets;
    // A +1 or -1 for each style, to be applied before the atom of the same index. Nested pairs of
    // one style add up, which a plain flag could not express.
    std::vector<std::array<int, StyleCount>> m_styleDelta; // per atom boundary
    QStringList m_links;
    // Code spans: start of every backtick run, by run length, for finding closers.
    std::map<int, std::vector<qsizetype>> m_backtickRuns;
    bool m_backticksIndexed = false;
    qsizetype m_lastCloseParen = -1; // found on first use
};

// Looks at the source, not at the decoded output: after an entity it sees the semicolon. A
// surrogate pair is joined so that its real category is tested.
char32_t Parser::charBefore(qsizetype i) const
{
    if (i <= 0)
        return '\n';
    if (i >= 2 && QChar::isLowSurrogate(m_s[i - 1].unicode()) && QChar::isHighSurrogate(m_s[i - 2].unicode()))
        return QChar::surrogateToUcs4(m_s[i - 2], m_s[i - 1]);
    return m_s[i - 1].unicode();
}

char32_t Parser::charAfter(qsizetype i) const
{
    if (i >= m_s.size())
        return '\n';
    return codePointAt(m_s, i);
}

void Parser::flushText()
{
    if (!m_pending.isEmpty()) {
        // The pending string is assigned anew after the move, because a moved-from string has no
        // promised content.
        m_atoms.push_back({AtomType::Text, -1, 0, 0, std::move(m_pending)});
        m_pending = QString();
    }
}

// Pending text is flushed first, here and in addTextAtom, so that atoms stand in source order.
// Pairs, links and the final pass all rely on that order.
void Parser::addAtom(AtomType type, qsizetype start, qsizetype length)
{
    flushText();
    m_atoms.push_back({type, -1, start, length, QString()});
}

void Parser::addTextAtom(QString text, int link)
{
    flushText();
    m_atoms.push_back({AtomType::Text, link, 0, 0, std::move(text)});
}

void Parser::scanBackticks(qsizetype &i)
{
    qsizetype j = i;
    while (j < m_s.size() && m_s[j] == QLatin1Char('`'))
        ++j;
    const int length = int(j - i);
    // The runs of the whole text are indexed once, on the first backtick. Each later lookup is a
    // binary search, so many unclosed runs do not each scan to the end.
    if (!m_backticksIndexed) {
        for (qsizetype k = 0; k < m_s.size();) {
            if (m_s[k] != QLatin1Char('`')) {
                ++k;
                continue;
            }
            qsizetype e = k;
            while (e < m_s.size() && m_s[e] == QLatin1Char('`'))
                ++e;
            m_backtickRuns[int(e - k)].push_back(k);
            k = e;
        }
        m_backticksIndexed = true;
    }
    const auto &runs = m_backtickRuns[length];
    // Strictly after i, so a run cannot close itself. The closer must have exactly the same
    // length: two backticks are not closed by one or by three.
    const auto closer = std::upper_bound(runs.begin(), runs.end(), i);
    if (closer == runs.end()) {
        m_pending.append(m_s.mid(i, length));
        i = j;
        return;
    }
    QStringView content = m_s.mid(j, *closer - j);
    bool allSpace = true;
    for (QChar c : content) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\n')) {
            allSpace = false;
            break;
        }
    }
    // One space or newline is dropped from each side when both sides have one, so that code can
    // begin or end with a backtick: "`` `a` ``" gives "`a`". Content made only of spaces is left
    // whole.
    if (!allSpace && content.size() >= 2 && (content.front() == QLatin1Char(' ') || content.front() == QLatin1Char('\n'))
        && (content.back() == QLatin1Char(' ') || content.back() == QLatin1Char('\n')))
        content = content.mid(1, content.size() - 2);
    // The content is still a view into the source, so the pointer difference is its offset there.
    addAtom(AtomType::Code, content.data() - m_s.data(), content.size());
    i = *closer + length;
}

void Parser::scanDelimiterRun(qsizetype &i)
{
    const QChar c = m_s[i];
    qsizetype j = i;
    while (j < m_s.size() && m_s[j] == c)
        ++j;
    const int length = int(j - i);
    // Only one or two tildes can strike text through; a longer run is literal.
    if (c == QLatin1Char('~') && length > 2) {
        m_pending.append(m_s.mid(i, length));
        i = j;
        return;
    }
    const char32_t before = charBefore(i);
    const char32_t after = charAfter(j);
    const bool afterSpace = isInlineWhitespace(after);
    const bool beforeSpace = isInlineWhitespace(before);
    const bool afterPunct = isPunctuation(after);
    const bool beforePunct = isPunctuation(before);
    // A run can open when text follows it directly. Punctuation after it is accepted only if
    // whitespace or punctuation stands before the run; `right` is the mirror image.
    const bool left = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
    const bool right = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
    bool canOpen = left;
    bool canClose = right;
    // Underscores inside a word neither open nor close. In "a_b" the run is both left and right
    // with no punctuation around, so both flags become false, while "a*b" keeps both.
    if (c == QLatin1Char('_')) {
        canOpen = left && (!right || beforePunct);
        canClose = right && (!left || afterPunct);
    }
    addAtom(AtomType::Delimiter, i, length);
    // A run that can do neither, such as a star between spaces, keeps its atom and is shown
    // literally, but never enters the list.
    if (canOpen || canClose) {
        Delimiter d{int(m_atoms.size()) - 1, c.unicode(), length, length, canOpen, canClose, m_delimTail, -1};
        m_delims.push_back(d);
        const int index = int(m_delims.size()) - 1;
        if (m_delimTail >= 0)
            m_delims[m_delimTail].next = index;
        m_delimTail = index;
    }
    i = j;
}

// The delimiter must still be linked. Its own links are cleared here, so a second removal would
// take it for the last one and set m_delimTail to -1, losing the list. Callers that walk on must
// read `next` beforehand.
void Parser::removeDelimiter(int d)
{
    Delimiter &del = m_delims[d];
    if (del.prev >= 0)
        m_delims[del.prev].next = del.next;
    if (del.next >= 0)
        m_delims[del.next].prev = del.prev;
    else
        m_delimTail = del.prev;
    del.prev = del.next = -1;
}

void Parser::applyStyle(Style style, int openerAtom, int closerAtom)
{
    if (m_styleDelta.size() < m_atoms.size() + 1)
        m_styleDelta.resize(m_atoms.size() + 1, {0, 0, 0});
    // The range lies between the two atoms and excludes both. In "*a*" the atoms are 0, 1 and 2:
    // the +1 goes to 1 and the -1 to 2, so only the letter is styled.
    m_styleDelta[size_t(openerAtom) + 1][style] += 1;
    m_styleDelta[size_t(closerAtom)][style] -= 1;
}

// Walks the closers from left to right and looks back for the nearest opener that fits.
// `bottomAtom` keeps a link's inside apart: delimiters before its bracket are neither matched nor
// removed, so no pair straddles the bracket.
void Parser::processEmphasis(int bottomAtom)
{
    // openers_bottom per delimiter character, closer length mod 3 and whether the closer can open.
    std::array<int, 18> openersBottom;
    openersBottom.fill(-1);
    auto charIndex = [](char16_t c) { return c == '*' ? 0 : c == '_' ? 1 : 2; };
    auto above = [&](int d) { return d >= 0 && m_delims[size_t(d)].atom > bottomAtom; };

    // The list is linked from its tail, so the first delimiter above the bottom is found by
    // walking back.
    int closer = above(m_delimTail) ? m_delimTail : -1;
    while (closer >= 0 && above(m_delims[size_t(closer)].prev))
        closer = m_delims[size_t(closer)].prev;
    while (closer >= 0) {
        Delimiter &c = m_delims[closer];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        // Three characters, two opening states and three remainders give keys 0 to 17, the size of
        // the array. For tildes the remainder tells one from two, which matters because only equal
        // counts match.
        const int key = charIndex(c.ch) * 6 + (c.canOpen ? 3 : 0) + c.length % 3;
        int opener = c.prev;
        bool found = false;
        while (above(opener) && opener != openersBottom[size_t(key)]) {
            const Delimiter &o = m_delims[opener];
            if (o.ch == c.ch && o.canOpen) {
                if (c.ch == u'~') {
                    found = o.count == c.count;
                } else {
                    // If either run could both open and close, lengths that add up to a multiple
                    // of three do not match unless both are multiples themselves. In "*foo**bar*"
                    // the middle run (1 + 2 = 3) therefore pairs with neither star; the outer two
                    // pair and "**" stays as text.
                    const bool oddMatch = (c.canOpen || o.canClose) && (o.length + c.length) % 3 == 0
                        && !(o.length % 3 == 0 && c.length % 3 == 0);
                    found = !oddMatch;
                }
                if (found)
                    break;
            }
            opener = o.prev;
        }
        if (!found) {
            // No opener for this key lies at or before c.prev, so the next closer with the same
            // key stops its search there. Without it, a long row of unmatched closers would take
            // quadratic time.
            openersBottom[size_t(key)] = c.prev;
            const int next = c.next;
            // A closer that can also open stays in the list, since a later closer may still pair
            // with it.
            if (!c.canOpen)
                removeDelimiter(closer);
            closer = next;
            continue;
        }
        Delimiter &o = m_delims[opener];
        int used;
        Style style;
        if (c.ch == u'~') {
            used = c.count;
            style = Strike;
        } else {
            // Two characters are taken whenever both sides have them. "***a***" first makes a
            // strong pair, leaving one star on each side, and the same closer then goes round
            // again for the emphasis.
            used = (c.count >= 2 && o.count >= 2) ? 2 : 1;
            style = used == 2 ? Strong : Emphasis;
        }
        o.count -= used;
        c.count -= used;
        // The characters nearest the content are used up: the opener loses its end, the closer its
        // beginning. What is left over stays visible on the outside, so "**a*" shows one star
        // before the emphasised letter.
        m_atoms[size_t(o.atom)].length -= used;
        m_atoms[size_t(c.atom)].start += used;
        m_atoms[size_t(c.atom)].length -= used;
        applyStyle(style, o.atom, c.atom);
        // Delimiters between the pair can no longer match.
        for (int d = o.next; d >= 0 && d != closer;) {
            const int next = m_delims[d].next;
            removeDelimiter(d);
            d = next;
        }
        if (m_delims[opener].count == 0)
            removeDelimiter(opener);
        if (m_delims[closer].count == 0) {
            const int next = m_delims[closer].next;
            removeDelimiter(closer);
            closer = next;
        }
    }
    // Whatever is left above the bottom is literal text.
    while (above(m_delimTail))
        removeDelimiter(m_delimTail);
}

// `end` is set only on success, while `destination` may hold a partial value after a failure, so
// it is to be read only when the result is true.
bool Parser::parseLinkTail(qsizetype start, qsizetype &end, QString &destination)
{
    // start is just after "]"; expects "(" destination [title] ")".
    if (m_lastCloseParen < 0)
        m_lastCloseParen = std::max<qsizetype>(m_s.lastIndexOf(QLatin1Char(')')), 0);
    // With no closing parenthesis in the text the stored position is 0, and start is greater than
    // that, so every call is refused here without scanning.
    if (start >= m_lastCloseParen)
        return false; // no ")" left to close it
    const qsizetype limit = std::min(m_s.size(), start + kMaxLinkTail);
    qsizetype i = start;
    if (i >= limit || m_s[i] != QLatin1Char('('))
        return false;
    ++i;
    auto skipSpace = [&] {
        while (i < limit && (m_s[i] == QLatin1Char(' ') || m_s[i] == QLatin1Char('\t') || m_s[i] == QLatin1Char('\n')))
            ++i;
    };
    skipSpace();
    destination.clear();
    // The angle form may hold spaces and unbalanced parentheses, but a newline or another "<"
    // makes the whole tail fail.
    if (i < limit && m_s[i] == QLatin1Char('<')) {
        ++i;
        while (i < limit && m_s[i] != QLatin1Char('>')) {
            const QChar c = m_s[i];
            if (c == QLatin1Char('\n') || c == QLatin1Char('<'))
                return false;
            if (c == QLatin1Char('\\') && i + 1 < limit && isAsciiPunctuation(m_s[i + 1].unicode())) {
                destination.append(m_s[i + 1]);
                i += 2;
                continue;
            }
            destination.append(c);
            ++i;
        }
        if (i >= limit)
            return false;
        ++i;
    } else {
        // Parentheses in a bare destination must balance: in "(b(c)d)" the inner pair takes depth
        // to 1 and back, and the parenthesis met at depth 0 ends the destination "b(c)d". Escaped
        // ones are not counted.
        int depth = 0;
        while (i < limit) {
            const QChar c = m_s[i];
            if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
                break;
            if (c == QLatin1Char('\\') && i + 1 < limit && isAsciiPunctuation(m_s[i + 1].unicode())) {
                destination.append(m_s[i + 1]);
                i += 2;
                continue;
            }
            if (c == QLatin1Char('(')) {
                if (++depth > kMaxParenDepth)
                    return false;
            } else if (c == QLatin1Char(')')) {
                if (depth == 0)
                    break;
                --depth;
            }
            destination.append(c);
            ++i;
        }
        if (depth != 0)
            return false;
    }
    const qsizetype beforeTitle = i;
    skipSpace();
    // A title counts only when whitespace separates it from the destination. It is checked for its
    // closing character and skipped; its text is not returned.
    if (i < limit && i > beforeTitle && (m_s[i] == QLatin1Char('"') || m_s[i] == QLatin1Char('\'') || m_s[i] == QLatin1Char('('))) {
        const QChar close = m_s[i] == QLatin1Char('(') ? QLatin1Char(')') : m_s[i];
        ++i;
        while (i < limit && m_s[i] != close) {
            // Stepping over an escaped character may move i beyond the limit, which the check
            // after the loop catches.
            if (m_s[i] == QLatin1Char('\\'))
                ++i;
            ++i;
        }
        if (i >= limit)
            return false;
        ++i;
        skipSpace();
    }
    if (i >= limit || m_s[i] != QLatin1Char(')'))
        return false;
    end = i + 1;
    return true;
}

void Parser::closeBracket(qsizetype &i)
{
    if (m_brackets.empty()) {
        m_pending.append(QLatin1Char(']'));
        ++i;
        return;
    }
    Bracket bracket = m_brackets.back();
    // The opener is spent whether or not a link follows. On failure its atom keeps its length and
    // is shown as a literal bracket.
    m_brackets.pop_back();
    qsizetype end = 0;
    QString destination;
    if (!bracket.active || !parseLinkTail(i + 1, end, destination)) {
        m_pending.append(QLatin1Char(']'));
        ++i;
        return;
    }
    // Text still pending belongs inside the brackets, so it must become an atom before the loop
    // below hands out the link.
    flushText();
    processEmphasis(bracket.atom);
    // An empty atom prints nothing, which hides "[" or "![". For an image the destination is
    // dropped as well, and its description remains as ordinary styled text.
    m_atoms[size_t(bracket.atom)].length = 0;
    if (!bracket.image) {
        m_links.append(destination);
        const int link = int(m_links.size()) - 1;
        // Overwrites a link set earlier, so an autolink inside the brackets takes the outer
        // destination.
        for (size_t a = size_t(bracket.atom) + 1; a < m_atoms.size(); ++a)
            m_atoms[a].link = link;
        // No links inside links.
        for (Bracket &b : m_brackets) {
            // In "[a [b](c) d](e)" only "b" becomes a link; the outer brackets and "(e)" stay as
            // text. Image brackets remain active, so an image may still enclose a link.
            if (!b.image)
                b.active = false;
        }
    }
    i = end;
}

// On failure i is left alone and the caller keeps "<" as text. On success the inside is taken
// verbatim: no escapes, entities or emphasis are read in it.
bool Parser::scanAutolink(qsizetype &i)
{
    // <scheme:rest> or <local@domain>
    qsizetype j = i + 1;
    const qsizetype n = m_s.size();
    qsizetype k = j;
    // Reads up to 33 characters, one more than a scheme may have, so that a scheme that is too
    // long is noticed and refused.
    while (k < n && k - j <= 32 && m_s[k].unicode() < 0x80
           && (isLetter(m_s[k].unicode()) || isAsciiDigit(m_s[k].unicode()) || m_s[k] == QLatin1Char('+')
               || m_s[k] == QLatin1Char('.') || m_s[k] == QLatin1Char('-')))
        ++k;
    const qsizetype schemeLength = k - j;
    if (schemeLength >= 2 && schemeLength <= 32 && isLetter(m_s[j].unicode()) && k < n && m_s[k] == QLatin1Char(':')) {
        qsizetype e = k + 1;
        while (e < n && m_s[e].unicode() > 0x20 && m_s[e] != QLatin1Char('<') && m_s[e] != QLatin1Char('>'))
            ++e;
        if (e < n && m_s[e] == QLatin1Char('>')) {
            const QString url = m_s.mid(j, e - j).toString();
            m_links.append(url);
            addTextAtom(url, int(m_links.size()) - 1);
            i = e + 1;
            return true;
        }
        return false;
    }
    // E-mail address.
    static const QLatin1StringView localChars(".!#$%&'*+/=?^_`{|}~-");
    qsizetype e = j;
    while (e < n && m_s[e].unicode() < 0x80 && (isLetter(m_s[e].unicode()) || isAsciiDigit(m_s[e].unicode()) || localChars.contains(m_s[e])))
        ++e;
    if (e == j || e >= n || m_s[e] != QLatin1Char('@'))
        return false;
    ++e;
    qsizetype labelStart = e;
    bool ok = false;
    while (e < n) {
        const QChar c = m_s[e];
        if (c.unicode() < 0x80 && (isLetter(c.unicode()) || isAsciiDigit(c.unicode()) || c == QLatin1Char('-'))) {
            ++e;
            continue;
        }
        // Reached at the first character that cannot belong to a domain label. The label just
        // ended must have 1 to 63 characters and no hyphen at either end; a dot then starts the
        // next one, and only ">" ends the address.
        if (e == labelStart || e - labelStart > 63 || m_s[labelStart] == QLatin1Char('-') || m_s[e - 1] == QLatin1Char('-'))
            break;
        if (c == QLatin1Char('.')) {
            labelStart = ++e;
            continue;
        }
        ok = c == QLatin1Char('>');
        break;
    }
    if (!ok)
        return false;
    const QString address = m_s.mid(j, e - j).toString();
    m_links.append(QStringLiteral("mailto:") + address);
    addTextAtom(address, int(m_links.size()) - 1);
    i = e + 1;
    return true;
}

QList<InlineRun> Parser::run()
{
    const qsizetype n = m_s.size();
    m_atoms.reserve(size_t(std::min<qsizetype>(n, 64)));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = m_s[i];
        switch (c.unicode()) {
        case u'\\':
            if (i + 1 < n && isAsciiPunctuation(m_s[i + 1].unicode())) {
                // Escaped characters go straight to the pending text, as decoded entities do, so
                // "\*" and "&#42;" both give a star that cannot act as a delimiter.
                m_pending.append(m_s[i + 1]);
                i += 2;
            } else if (i + 1 < n && m_s[i + 1] == QLatin1Char('\n')) {
                m_pending.append(QLatin1Char('\n')); // hard line break
                i += 2;
            } else {
                m_pending.append(c);
                ++i;
            }
            continue;
        case u'`':
            scanBackticks(i);
            continue;
        case u'*':
        case u'_':
        case u'~':
            scanDelimiterRun(i);
            continue;
        case u'[':
            addAtom(AtomType::Bracket, i, 1);
            m_brackets.push_back({int(m_atoms.size()) - 1, false, true});
            ++i;
            continue;
        case u'!':
            if (i + 1 < n && m_s[i + 1] == QLatin1Char('[')) {
                addAtom(AtomType::Bracket, i, 2);
                m_brackets.push_back({int(m_atoms.size()) - 1, true, true});
                i += 2;
                continue;
            }
            break;
        case u']':
            closeBracket(i);
            continue;
        case u'<':
            if (scanAutolink(i))
                continue;
            break;
        case u'&': {
            char32_t value = 0;
            if (const qsizetype length = matchEntity(m_s, i, value)) {
                appendCodePoint(m_pending, value);
                i += length;
                continue;
            }
            break;
        }
        default:
            break;
        }
        m_pending.append(c);
        ++i;
    }
    flushText();
    // Comes after the last flush, when every atom exists; -1 lies below all atom indices, so every
    // delimiter still linked is handled.
    processEmphasis(-1);

    // Styles from the pairs' ranges, then runs of equal style.
    m_styleDelta.resize(m_atoms.size() + 1, {0, 0, 0});
    std::array<int, StyleCount> depth{0, 0, 0};
    QList<InlineRun> runs;
    for (size_t a = 0; a < m_atoms.size(); ++a) {
        // Summed before empty atoms are skipped: a used-up closer prints nothing, yet its position
        // carries the -1 that ends the style.
        for (int s = 0; s < StyleCount; ++s)
            depth[size_t(s)] += m_styleDelta[a][size_t(s)];
        const Atom &atom = m_atoms[a];
        const QStringView text = atomText(atom);
        if (text.isEmpty())
            continue;
        InlineRun run;
        run.emphasis = depth[Emphasis] > 0;
        run.strong = depth[Strong] > 0;
        run.strikethrough = depth[Strike] > 0;
        run.code = atom.type == AtomType::Code;
        if (atom.link >= 0)
            run.link = m_links.at(atom.link);
        if (!runs.isEmpty()) {
            InlineRun &last = runs.last();
            // Literal delimiters and brackets split plain text into several atoms; joined here, "a
            // * b" comes out as one run. Code spans are kept apart even when they are neighbours.
            if (last.emphasis == run.emphasis && last.strong == run.strong && last.strikethrough == run.strikethrough
                && last.code == run.code && last.link == run.link && !run.code) {
                last.text.append(text);
                continue;
            }
        }
        run.text = text.toString();
        runs.append(std::move(run));
    }
    return runs;
}

// Refuses a null character and any surrogate without its partner.
bool isAcceptable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == 0)
            return false;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Refused text gives no value, which differs from the empty list that empty text gives. The runs
// own copies of their text, so the view needs to stay valid only during the call.
std::optional<QList<InlineRun>> InlineMarkdown::parse(QStringView text)
{
    if (!isAcceptable(text))
        return std::nullopt;
    Parser parser(text);
    return parser.run();
}

} // namespace halvern
