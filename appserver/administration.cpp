/*
 * Carries out the administrator's commands on the clinic database: CSV import and export,
 * operators and their branches, the SQLite copy and the schema upgrade. The commands that go
 * through Qt's SQL layer open the database with openClinicDatabase, hold it in a CommandConnection
 * for as long as they run, and return a Portuguese text saying what was done; refusals are thrown.
 * backupSqlite drives SQLite's C interface directly instead, and upgradeClinicDatabase calls it
 * before touching an older SQLite schema, so a failed copy stops the upgrade.
 */
#include "appserver/administration.h"

#include "appserver/operatorkeys.h"

#include "database/clinicexport.h"
#include "database/clinicimport.h"
#include "database/schema.h"
#include "platform/core/errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace ntr::appserver {

namespace {

/** A connection of its own for one command, removed when the command ends. */
class CommandConnection
{
public:
    CommandConnection(const DatabaseConfig &config, const QString &name)
        : m_name(name)
        , m_db(openClinicDatabase(config, name))
    {}
    // Qt registers connections by name and warns if one is removed while a QSqlDatabase still
    // refers to it. So the order is fixed: close, drop the handle held here, then remove the name.
    // Code that uses db() must let go of its queries and copies before this object ends.
    ~CommandConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    CommandConnection(const CommandConnection &) = delete;
    CommandConnection &operator=(const CommandConnection &) = delete;
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

/** Runs statement with values bound in order; returns the rows it changed, or found. */
int run(QSqlDatabase &db, const QString &statement, const QVariantList &values)
{
    QSqlQuery query(db);
    bool done = query.prepare(statement);
    for (qsizetype i = 0; done && i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    done = done && query.exec();
    if (!done)
        throw DatabaseError(
            QStringLiteral("O banco recusou o comando: %1").arg(query.lastError().text()));
    // For a SELECT only the presence of a first row is told, so the result is 0 or 1 however many
    // rows match.
    if (query.isSelect())
        return query.next() ? 1 : 0;
    return query.numRowsAffected();
}

// Table and column go into the statement as text, because SQL placeholders stand only for values.
// Callers must pass fixed names for them; only code is bound.
bool exists(QSqlDatabase &db, const QString &table, const QString &column, const QString &code)
{
    return run(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(table, column), {code}) > 0;
}

/** A value for a column of size characters at most; what names it in the message. */
void requireFits(const QString &value, int size, const QString &what, bool required = true)
{
    // Blanks alone count as empty when the value is required, yet the length is taken untrimmed,
    // in UTF-16 units. With required false an empty value passes: a CRN may be empty or up to 20
    // long, while a name of three spaces is refused.
    if ((required && value.trimmed().isEmpty()) || value.size() > size)
        throw Error(
            QStringLiteral("%1 inválido: '%2' (de 1 a %3 caracteres).").arg(what, value).arg(size));
}

QString sqliteMessage(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

/** Both ends of an SQLite online backup, closed however it ends. */
struct SqliteFiles
{
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    ~SqliteFiles()
    {
        // sqlite3_open_v2 usually hands back a handle even when it fails, to carry the error text,
        // and that handle must be closed too. Closing a null one does nothing, which covers a
        // target that was never opened.
        sqlite3_close(target);
        sqlite3_close(source);
    }
};

} // namespace

QSqlDatabase openClinicDatabase(const DatabaseConfig &config, const QString &connectionName)
{
    if (config.name.isEmpty())
        throw Error(QStringLiteral("Banco de dados não informado (--banco-nome ou banco/nome em "
                                   "--config)."));
    // SQLite by default creates a missing file when it opens one, so a mistyped path would
    // otherwise give an empty database instead of an error.
    if (config.driver == QLatin1String("QSQLITE") && !QFileInfo::exists(config.name))
        throw Error(QStringLiteral("Banco SQLite não encontrado: %1 (crie-o com --criar-banco %1).")
                        .arg(config.name));
    return openDatabase(config, connectionName, false);
}

QString importClinicFolder(const DatabaseConfig &config, const QString &folder)
{
    const database::ClinicImport import(folder);
    CommandConnection connection(config, QStringLiteral("importar"));
    QStringList lines;
    for (const database::ImportedFile &file : import.writeTo(connection.db()))
        lines.append(QStringLiteral("  %1: %2 linha(s) em %3")
                         .arg(file.fileName)
                         .arg(file.rows)
                         .arg(file.table));
    return QStringLiteral("importação concluída (linhas novas incluídas, as já existentes "
                          "atualizadas):\n")
           + lines.join(QLatin1Char('\n'));
}

QString exportClinicFolder(const DatabaseConfig &config, const QString &folder)
{
    CommandConnection connection(config, QStringLiteral("exportar"));
    QStringList lines;
    for (const database::ImportedFile &file : database::exportClinicFolder(connection.db(), folder))
        lines.append(QStringLiteral("  %1: %2 linha(s)").arg(file.fileName).arg(file.rows));
    return QStringLiteral("banco exportado para %1:\n").arg(folder) + lines.join(QLatin1Char('\n'));
}

QString saveOperator(const DatabaseConfig &config,
                     const QString &code,
                     const QString &name,
                     const QString &crn)
{
    // The code is also the name its keys are issued under.
    if (!OperatorKeys::validName(code))
        throw Error(QStringLiteral("Código de operador inválido: '%1' (até 10 letras, dígitos, "
                                   "'_', '.' ou '-').")
                        .arg(code));
    requireFits(name, 40, QStringLiteral("Nome de operador"));
    requireFits(crn, 20, QStringLiteral("CRN"), false);
    CommandConnection connection(config, QStringLiteral("operador"));
    // An empty CRN is stored as SQL NULL, not as an empty text. The update sets both columns, so
    // leaving the CRN out also clears the one stored before.
    const QVariant registration = crn.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : crn;
    const bool known
        = exists(connection.db(), QStringLiteral("OPERADOR"), QStringLiteral("CDOPERADOR"), code);
    if (known)
        run(connection.db(),
            QStringLiteral("UPDATE OPERADOR SET NMOPERADOR = ?, NRCRNNUTRICI = ? WHERE "
                           "CDOPERADOR = ?"),
            {name, registration, code});
    else
        run(connection.db(),
            QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, NRCRNNUTRICI) VALUES "
                           "(?, ?, ?)"),
            {code, name, registration});
    return known ? QStringLiteral("operador %1 alterado").arg(code)
                 : QStringLiteral("operador %1 cadastrado (permita-lhe filiais com --permitir)")
                       .arg(code);
}

QString setBranchAccess(const DatabaseConfig &config,
                        const QString &operatorCode,
                        const QString &branch,
                        bool allowed)
{
    CommandConnection connection(config, QStringLiteral("filial-operador"));
    QSqlDatabase &db = connection.db();
    if (!exists(db, QStringLiteral("OPERADOR"), QStringLiteral("CDOPERADOR"), operatorCode))
        throw Error(QStringLiteral("Operador %1 não cadastrado (cadastre-o com --operador).")
                        .arg(operatorCode));
    if (!exists(db, QStringLiteral("FILIAL"), QStringLiteral("CDFILIAL"), branch))
        throw Error(QStringLiteral("Filial %1 não cadastrada (importe FILIAL.csv com --importar).")
                        .arg(branch));
    const QVariantList key{operatorCode, branch};
    const bool had = run(db,
                         QStringLiteral("SELECT 1 FROM OPERFILI WHERE CDOPERADOR = ? AND "
                                        "CDFILIAL = ?"),
                         key)
                     > 0;
    // Only a real change reaches the table, so repeating a command does not add a second row; had
    // then picks the wording of the answer.
    if (allowed && !had)
        run(db, QStringLiteral("INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) VALUES (?, ?)"), key);
    if (!allowed && had)
        run(db, QStringLiteral("DELETE FROM OPERFILI WHERE CDOPERADOR = ? AND CDFILIAL = ?"), key);
    if (allowed)
        return had ? QStringLiteral("o operador %1 já podia usar a filial %2")
                         .arg(operatorCode, branch)
                   : QStringLiteral("o operador %1 pode usar a filial %2")
                         .arg(operatorCode, branch);
    return had ? QStringLiteral("o operador %1 não pode mais usar a filial %2")
                     .arg(operatorCode, branch)
               : QStringLiteral("o operador %1 já não podia usar a filial %2")
                     .arg(operatorCode, branch);
}

void backupSqlite(const QString &source, const QString &target)
{
    if (!QFileInfo::exists(source))
        throw Error(QStringLiteral("Banco SQLite não encontrado: %1.").arg(source));
    if (QFileInfo::exists(target))
        throw Error(
            QStringLiteral("O arquivo %1 já existe; escolha outro nome para a cópia.").arg(target));
    // The copy grows under a temporary name, so target appears only once it is complete and
    // checked. A leftover from an interrupted run is removed first, since SQLite would open it as
    // an existing database.
    const QString partial = target + QStringLiteral(".parcial");
    QFile::remove(partial);
    // Holds the first failure. Later steps run only while it is empty, and the end of the function
    // cleans up and throws in one place.
    QString problem;
    {
        // This block ends before the rename so that both handles are closed by then: Windows
        // normally refuses to rename a file that is still open.
        SqliteFiles files;
        const QByteArray from = QFile::encodeName(source);
        const QByteArray to = QFile::encodeName(partial);
        if (sqlite3_open_v2(from.constData(), &files.source, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK)
            problem = QStringLiteral("não foi possível abrir %1: %2")
                          .arg(source, sqliteMessage(files.source));
        else if (sqlite3_open_v2(to.constData(), &files.target,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                 != SQLITE_OK)
            problem = QStringLiteral("não foi possível criar %1: %2")
                          .arg(partial, sqliteMessage(files.target));
        if (problem.isEmpty()) {
            // Busy_timeout: a writer holding the file a moment is waited for, not a failure.
            sqlite3_busy_timeout(files.source, 10000);
            sqlite3_backup *backup
                = sqlite3_backup_init(files.target, "main", files.source, "main");
            // sqlite3_backup_init leaves its error on the target connection, which is why the
            // message is read from there.
            if (!backup) {
                problem = sqliteMessage(files.target);
            } else {
                // The whole file in one step: it sees one consistent state, and readers of
                // the running server are never held up by it.
                const int stepped = sqlite3_backup_step(backup, -1);
                // Finish must be called whatever the step returned, as it frees the backup object.
                // Both results count: a step stopped by a busy or locked database is not reported
                // again by finish.
                const int finished = sqlite3_backup_finish(backup);
                if (stepped != SQLITE_DONE || finished != SQLITE_OK)
                    problem = sqliteMessage(files.target);
            }
        }
        if (problem.isEmpty()) {
            sqlite3_stmt *check = nullptr;
            sqlite3_prepare_v2(files.target, "PRAGMA integrity_check", -1, &check, nullptr);
            // A sound database gives a row with the text ok. If the statement could not be
            // prepared, check stays null and the copy counts as bad; finalizing null does nothing.
            const bool whole
                = check && sqlite3_step(check) == SQLITE_ROW
                  && QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)))
                         == "ok";
            sqlite3_finalize(check);
            if (!whole)
                problem = QStringLiteral("a cópia não passou na verificação de integridade");
        }
    }
    // QFile::rename does not overwrite, so if target has appeared since the first check, it is
    // kept and this copy fails.
    if (problem.isEmpty() && !QFile::rename(partial, target))
        problem = QStringLiteral("não foi possível dar à cópia o nome %1").arg(target);
    if (!problem.isEmpty()) {
        QFile::remove(partial);
        throw Error(QStringLiteral("Cópia de segurança de %1 não feita: %2.").arg(source, problem));
    }
}

QString upgradeClinicDatabase(const DatabaseConfig &config)
{
    CommandConnection connection(config, QStringLiteral("versao-banco"));
    const int version = database::schemaVersion(connection.db());
    if (version == database::currentSchemaVersion)
        return {};
    QString copy;
    // Version 0 and a version newer than the program get no copy and go straight to upgradeSchema.
    // For clinica.db at an older version 3 the copy is named clinica.db.versao3-, then the local
    // time to the second, then .bak, which keeps later attempts from meeting an existing target.
    if (version > 0 && version < database::currentSchemaVersion
        && config.driver == QLatin1String("QSQLITE")) {
        copy = QStringLiteral("%1.versao%2-%3.bak")
                   .arg(config.name)
                   .arg(version)
                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        backupSqlite(config.name, copy);
    }
    database::upgradeSchema(connection.db());
    return copy.isEmpty()
               ? QStringLiteral("banco atualizado da versão %1 para a %2 do esquema")
                     .arg(version)
                     .arg(database::currentSchemaVersion)
               : QStringLiteral("banco atualizado da versão %1 para a %2 do esquema; a cópia de "
                                "antes está em %3")
                     .arg(version)
                     .arg(database::currentSchemaVersion)
                     .arg(copy);
}

} // namespace ntr::appserver
