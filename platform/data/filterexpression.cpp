/*
 * Parses a filter text in one left-to-right pass into a list of field and literal pairs. A single
 * position moves through the text: the take methods advance it past what they consume, and fail
 * reports it when something unexpected stands there. Terms are joined only by AND, and neither
 * field names nor literals are checked against a data set here.
 */
#include "platform/data/filterexpression_p.h"

#include "platform/core/errors.h"

namespace ntr::internal {

namespace {

class FilterParser
{
public:
    explicit FilterParser(const QString &expression)
        : m_text(expression)
    {}

    QList<FilterTerm> parse()
    {
        QList<FilterTerm> terms;
        skipBlanks();
        if (atEnd())
            return terms;
        terms.append(parseTerm());
        // After AND a further term is required, so "A = 1 AND" fails for a missing field name.
        while (true) {
            skipBlanks();
            if (atEnd())
                return terms;
            if (!takeAnd())
                fail(QStringLiteral("esperado AND ou o fim da expressão"));
            terms.append(parseTerm());
        }
    }

private:
    FilterTerm parseTerm()
    {
        skipBlanks();
        FilterTerm term;
        term.fieldName = takeName();
        if (term.fieldName.isEmpty())
            fail(QStringLiteral("esperado o nome de um campo"));
        skipBlanks();
        if (atEnd() || m_text.at(m_pos) != u'=')
            fail(QStringLiteral("esperado \"=\""));
        ++m_pos;
        skipBlanks();
        term.literal = takeLiteral();
        return term;
    }

    // Returns an empty name without moving when no letter, digit or underscore stands here;
    // parseTerm turns that into the fault.
    QString takeName()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == u'_'))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    QString takeLiteral()
    {
        if (atEnd())
            fail(QStringLiteral("esperado um valor"));
        if (m_text.at(m_pos) == u'\'')
            return takeQuoted();
        const qsizetype start = m_pos;
        // A bare literal ends at a blank, "=" or a quote. In "A=x=y" the literal is x, and parse
        // then fails at the second "=" because it expects AND.
        while (!atEnd() && !isBlank(m_text.at(m_pos)) && m_text.at(m_pos) != u'='
               && m_text.at(m_pos) != u'\'')
            ++m_pos;
        if (m_pos == start)
            fail(QStringLiteral("esperado um valor"));
        return m_text.mid(start, m_pos - start);
    }

    QString takeQuoted()
    {
        const qsizetype opening = m_pos++;
        QString literal;
        while (true) {
            if (atEnd()) {
                // Moves back to the opening quote so that the message points there and not at the
                // end of the text.
                m_pos = opening;
                fail(QStringLiteral("aspas sem fechamento"));
            }
            const QChar c = m_text.at(m_pos++);
            if (c != u'\'') {
                literal += c;
            } else if (!atEnd() && m_text.at(m_pos) == u'\'') {
                // A doubled quote stands for one quote inside the literal: 'D''A' gives D'A. The
                // second one must be skipped, or it would end the literal.
                literal += c;
                ++m_pos;
            } else {
                return literal;
            }
        }
    }

    bool takeAnd()
    {
        if (m_text.mid(m_pos, 3).compare(u"AND", Qt::CaseInsensitive) != 0)
            return false;
        // The word must end here, so "ANDAR" is not taken as AND followed by a name.
        if (m_pos + 3 < m_text.size() && !isBlank(m_text.at(m_pos + 3)))
            return false;
        m_pos += 3;
        return true;
    }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(m_text.at(m_pos)))
            ++m_pos;
    }

    static bool isBlank(QChar c) { return c.isSpace(); }
    bool atEnd() const { return m_pos >= m_text.size(); }

    [[noreturn]] void fail(const QString &what) const
    {
        throw DataError(QStringLiteral("Expressão de filtro inválida: %1 na posição %2 de \"%3\".")
                            .arg(what)
                            .arg(m_pos + 1)
                            .arg(m_text));
    }

    // Refers to the caller's string without copying it, so the expression must outlive the parser.
    const QString &m_text;
    qsizetype m_pos = 0;
};

} // namespace

QList<FilterTerm> parseFilterExpression(const QString &expression)
{
    return FilterParser(expression).parse();
}

} // namespace ntr::internal
