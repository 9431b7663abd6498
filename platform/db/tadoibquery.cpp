/*
 * Runs a statement with named parameters on the module that dtmDBGeral() gives and copies the
 * whole result into a ClientDataSet. SQL must be filled before ParamByName is called, because
 * names are looked up in its current text; Open then binds the values through run and loads
 * m_result. Parameter values stay between runs, so a query can be opened again after changing only
 * some of them.
 */
#include "platform/db/tadoibquery.h"

#include "platform/core/errors.h"
#include "platform/db/dtmdbgeral.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ntr {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

/**
 * The parameter names of a statement, as spelled there: a ":" followed by a name, outside
 * quoted literals and identifiers, and not part of a "::" cast.
 */
QStringList parameterNames(const QString &statement)
{
    QStringList names;
    QChar quote;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const QChar c = statement.at(i);
        // A doubled quote closes the literal and opens it again at once, so 'a'':b' is skipped
        // whole without a special case.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        if (i + 1 < statement.size() && statement.at(i + 1) == QLatin1Char(':')) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        if (end >= statement.size() || !isNameStart(statement.at(end)))
            continue;
        while (end < statement.size() && isNamePart(statement.at(end)))
            ++end;
        const QString name = statement.mid(i + 1, end - i - 1);
        if (!names.contains(name, Qt::CaseInsensitive))
            names.append(name);
        // The loop's own step then lands on the first character after the name: for ":ID " at 0,
        // end is 3, i becomes 2 and the scan resumes at 3.
        i = end - 1;
    }
    return names;
}

bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::FixedString;
}

} // namespace

TADOIBQuery::TADOIBQuery(QString name)
    : m_name(std::move(name))
    , m_result(m_name)
{}

const QString &TADOIBQuery::name() const
{
    return m_name;
}

TADOIBQuery::Param &TADOIBQuery::ParamByName(const QString &name)
{
    for (const QString &declared : parameterNames(SQL.join(QLatin1Char('\n')))) {
        // The upper-case key is the one run looks up, so the caller's spelling need not match the
        // statement's. The entry is created on first use.
        if (declared.compare(name, Qt::CaseInsensitive) == 0)
            return m_params[declared.toUpper()];
    }
    throw DatabaseError(
        QStringLiteral("%1: a instrução não tem o parâmetro \"%2\".").arg(m_name, name));
}

QSqlQuery TADOIBQuery::run(TdtmDBGeral &module, const QString &statement) const
{
    QSqlQuery query(module.adcGeral());
    query.setForwardOnly(true);
    // The failed query goes back inactive with its error inside, which is what Open tests and
    // reports.
    if (!query.prepare(statement))
        return query;
    // A parameter that was not set is bound as a default Param's null text and raises no error
    // here.
    for (const QString &name : parameterNames(statement))
        query.bindValue(QLatin1Char(':') + name, m_params.value(name.toUpper()).asString());
    query.exec();
    return query;
}

void TADOIBQuery::Open()
{
    TdtmDBGeral *module = dtmDBGeral();
    if (!module)
        throw DatabaseError(QStringLiteral("%1: não há conexão com o banco de dados.").arg(m_name));
    const QString statement = SQL.join(QLatin1Char('\n'));

    // Every statement of the screens only reads, so one that failed on a connection the
    // database server dropped (a restart, a cut network) is run once more on a new one.
    QSqlQuery query = run(*module, statement);
    // An inactive query does not tell a dropped connection from a faulty statement, so a syntax
    // error also causes one reopen and is reported from the second run. Reopening affects
    // everything else that uses the shared connection.
    if (!query.isActive()) {
        module->reopen();
        query = run(*module, statement);
    }
    if (!query.isActive())
        throw DatabaseError(QStringLiteral("Erro do banco de dados em %1: %2")
                                .arg(m_name, query.lastError().text()));

    const QSqlRecord record = query.record();
    DataPacket packet;
    for (int column = 0; column < record.count(); ++column) {
        const auto declared = std::find_if(fields.cbegin(), fields.cend(), [&](const FieldDef &f) {
            return f.name.compare(record.fieldName(column), Qt::CaseInsensitive) == 0;
        });
        FieldDef def;
        // A declared field brings its type, size and display settings; its name may differ from
        // the column's in case.
        if (declared != fields.cend()) {
            def = *declared;
        } else {
            def.name = record.fieldName(column);
            def.type = FieldType::String;
        }
        packet.fields.append(def);
    }
    while (query.next()) {
        QVariantList row;
        for (int column = 0; column < record.count(); ++column) {
            const QVariant value = query.value(column);
            const bool asText = isText(packet.fields.at(column).type);
            row.append(value.isNull() ? QVariant() : asText ? QVariant(value.toString()) : value);
        }
        packet.rows.append(row);
    }
    // An undeclared text column is as wide as its widest value.
    for (int column = 0; column < packet.fields.size(); ++column) {
        FieldDef &def = packet.fields[column];
        if (!isText(def.type) || def.size > 0)
            continue;
        // Starts at 1 because cutToSize treats 0 as no limit, and a result without rows still
        // needs a width. The length counts UTF-16 units, which is at least the number of
        // characters, so the width cannot cut a value.
        def.size = 1;
        for (const QVariantList &row : std::as_const(packet.rows))
            def.size = std::max<int>(def.size, row.at(column).toString().size());
    }
    // The old result is dropped only once the new packet is complete, so a failed statement leaves
    // the earlier rows in place.
    m_result.close();
    m_result.setFieldDefs(fields);
    m_result.setData(packet);
}

void TADOIBQuery::Close()
{
    m_result.close();
}

bool TADOIBQuery::active() const
{
    return m_result.active();
}

ClientDataSet &TADOIBQuery::Query()
{
    return m_result;
}

Field TADOIBQuery::FieldByName(const QString &name)
{
    return m_result.fieldByName(name);
}

} // namespace ntr
