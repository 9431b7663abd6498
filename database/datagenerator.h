#pragma once

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <functional>
#include <iterator>

namespace ntr::database {

/** splitmix64: a small generator whose sequence is the same on every machine and build. */
class SeededRandom
{
public:
    explicit SeededRandom(quint64 seed)
        : m_state(seed)
    {}
    quint64 next();
    /** Uniform in [low, high]. */
    int between(int low, int high);
    bool chance(int percent) { return between(1, 100) <= percent; }
    template<typename List>
    const auto &pick(const List &list)
    {
        return list[between(0, int(std::size(list)) - 1)];
    }

private:
    quint64 m_state;
};

/**
 * Writes reference data and patients into a database that already holds the schema. Every
 * value comes from fixed tables and a seeded generator, so the same call always writes the
 * same rows. All writes of one call run in one transaction.
 */
class DataGenerator
{
public:
    explicit DataGenerator(QSqlDatabase db);

    /** The demo data set documented in database/README.md. */
    void writeDemo();

    /** Reference data plus `patients` generated patients of branch "0001", each with
     *  exactly `consultations` consultations; for benchmarks. */
    void writeBulk(int patients, int consultations, quint64 seed);

private:
    struct Consultation
    {
        QString branch;
        QString patient;
        QDateTime when;
        double bmi = 0; ///< IMC of the consultation's weight and height
    };

    /** Whether a generated patient shows every section, or each one by chance. */
    enum class Sections { AtRandom, Every };

    void inTransaction(const std::function<void()> &work);
    void insert(const QString &table, const QVariantList &values);

    void writeReference();
    void writeShowcasePatient();
    void writeEmptySectionsPatient();
    void writeSmallPatient();
    void writeLongTextsPatient();
    void writeBranchTwoPatients();
    void writeGeneratedPatient(const QString &branch,
                               const QString &code,
                               int consultations,
                               SeededRandom &random,
                               Sections sections = Sections::AtRandom);

    void writePatient(const QString &branch,
                      const QString &code,
                      const QString &name,
                      const QString &sex,
                      const QDate &birth);
    Consultation writeConsultation(const QString &branch,
                                   const QString &patient,
                                   const QDateTime &when,
                                   const QString &nutritionist,
                                   SeededRandom &random);
    void writeSurvey(const QString &branch,
                     const QString &patient,
                     const QDate &start,
                     const QStringList &services,
                     SeededRandom &random);
    void writeGeneratedSections(const Consultation &consultation,
                                Sections sections,
                                SeededRandom &random);
    void writeFrequencies(const QString &branch, const QString &patient, SeededRandom &random);
    void writeDescriptions(const QString &branch,
                           const QString &patient,
                           int count,
                           SeededRandom &random);

    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_inserts;
};

} // namespace ntr::database
