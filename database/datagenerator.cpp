/*
 * Fills a database with test data inside one transaction, either as a fixed demo set with
 * hand-made edge cases or as a bulk set whose size and seed the caller gives. Control runs from
 * writeDemo or writeBulk through inTransaction to the patient writers, and every row ends in
 * insert, which keeps one prepared query per table. Reference rows go in first because the patient
 * rows cite their codes. A consultation is known by branch, patient and time, and its section rows
 * repeat those three values. Random values come from a SeededRandom passed by reference, so a draw
 * added or removed shifts every later value of that series.
 */
#include "database/datagenerator.h"

#include "database/database.h"
#include "database/schema.h"
#include "platform/host/errors.h"

#include <QSqlError>

#include <algorithm>

namespace ntr::database {

namespace {

// Holds plain pointers to literals so that the tables below can be constexpr. The bytes are UTF-8
// and need text() before they go into a row.
struct CodeName
{
    const char *code;
    const char *name;
};

constexpr CodeName methods[] = {
    {"01", "Índice de massa corporal (IMC)"}, {"02", "Avaliação subjetiva global"},
    {"11", "Circunferências corporais"},      {"12", "Dobras cutâneas"},
    {"13", "Bioimpedância elétrica"},
};

// writeGeneratedSections walks this table with a fixed count of 11, so a row added at the end
// would reach TIPOLAUDO but get no generated reports until that count is raised too.
constexpr CodeName reportTypes[] = {
    {"001", "Anamnese alimentar"},     {"002", "Avaliação antropométrica"},
    {"003", "Evolução nutricional"},   {"004", "Conduta dietoterápica"},
    {"005", "Orientação nutricional"}, {"006", "Exames bioquímicos"},
    {"007", "Prescrição dietética"},   {"008", "Parecer complementar"},
    {"009", "Encaminhamento"},         {"010", "Observações gerais"},
    {"011", "Plano alimentar"},
};

constexpr CodeName exams[] = {
    {"001", "Glicemia de jejum"},  {"002", "Hemoglobina glicada"},
    {"003", "Colesterol total"},   {"004", "HDL colesterol"},
    {"005", "LDL colesterol"},     {"006", "Triglicerídeos"},
    {"007", "Hemoglobina"},        {"008", "Ferritina"},
    {"009", "Vitamina D (25-OH)"}, {"010", "Albumina sérica"},
    {"011", "Creatinina"},         {"012", "Hormônio tireoestimulante (TSH)"},
};

// Positions matter here as well as codes: the two constants for weight classes, the random range 0
// to 14 and the first twelve rows used by writeShowcasePatient all index this table. New rows
// change nothing there only if they go at the end.
constexpr CodeName diagnoses[] = {
    {"D001", "Obesidade grau I (IMC entre 30,0 e 34,9 kg/m²) com acúmulo de gordura abdominal"},
    {"D002", "Hipertensão arterial sistêmica em tratamento medicamentoso, com controle parcial"},
    {"D003", "Diabetes mellitus tipo 2 com hemoglobina glicada acima da meta terapêutica"},
    {"D004", "Dislipidemia mista com elevação de triglicerídeos e redução do HDL colesterol"},
    {"D005", "Anemia ferropriva leve associada a baixo consumo de carnes e leguminosas"},
    {"D006", "Constipação intestinal crônica relacionada à baixa ingestão de fibras e água"},
    {"D007", "Intolerância à lactose referida, com distensão abdominal após laticínios"},
    {"D008", "Esteatose hepática não alcoólica grau II observada em ultrassonografia"},
    {"D009", "Deficiência de vitamina D com níveis séricos abaixo de 20 ng/mL"},
    {"D010", "Doença do refluxo gastroesofágico com sintomas noturnos frequentes"},
    {"D011", "Circunferência da cintura aumentada, com risco cardiovascular elevado para a idade"},
    {"D012", "Hipotireoidismo subclínico em acompanhamento endocrinológico regular"},
    {"D013", "Desnutrição proteico-calórica leve"},
    {"D014", "Gastrite crônica"},
    {"D015", "Síndrome do intestino irritável"},
    {"D016", ""},
};

// The first 24 rows must stay the short names, since kShortFoods cuts the table there. Position 24
// is P025, which writeShowcasePatient picks by index, and writeLongTextsPatient cites P025 to P029
// by code.
constexpr CodeName foods[] = {
    {"P001", "Pão francês"},
    {"P002", "Leite integral"},
    {"P003", "Café com açúcar"},
    {"P004", "Mamão papaia"},
    {"P005", "Arroz branco cozido"},
    {"P006", "Feijão carioca"},
    {"P007", "Peito de frango grelhado"},
    {"P008", "Alface americana"},
    {"P009", "Tomate"},
    {"P010", "Suco de laranja natural"},
    {"P011", "Banana prata"},
    {"P012", "Iogurte natural"},
    {"P013", "Bolacha de água e sal"},
    {"P014", "Macarrão ao sugo"},
    {"P015", "Carne moída refogada"},
    {"P016", "Ovo cozido"},
    {"P017", "Queijo minas frescal"},
    {"P018", "Maçã fuji"},
    {"P019", "Chá de camomila"},
    {"P020", "Peixe assado (tilápia)"},
    {"P021", "Abóbora cabotiá"},
    {"P022", "Farofa de mandioca"},
    {"P023", "Requeijão cremoso"},
    {"P024", "Granola sem açúcar"},
    {"P025", "Torrada integral com geleia de morango sem adição de açúcar, servida com manteiga "
             "sem sal e uma fina camada de ricota temperada com ervas finas, orégano, manjericão "
             "fresco, azeite de oliva extravirgem e uma pitada de sal rosa do Himalaia"},
    {"P026", "Vitamina de banana com aveia em flocos finos, mamão papaia e leite desnatado"},
    {"P027", "Filé de peito de frango grelhado ao molho de ervas finas com limão siciliano"},
    {"P028", "Salada de folhas verdes com tomate-cereja, pepino japonês e azeite extravirgem"},
    {"P029", "Arroz integral cozido com cenoura ralada, ervilha fresca e salsinha picada"},
};

// Foods the generated surveys draw from: the short names.
constexpr int kShortFoods = 24;

constexpr CodeName measures[] = {
    {"01", "Colher de sopa"}, {"02", "Xícara de chá"},           {"03", "Unidade média"},
    {"04", "Fatia fina"},     {"05", "Copo americano (190 mL)"}, {"06", "Concha média"},
    {"07", "Prato raso"},     {"08", "Escumadeira cheia"},
};

// Services (meals) of each branch. "ALMOÇO" and "Almoço " differ from "Almoço" only in case
// and a trailing blank: the sheet treats them as other services.
constexpr CodeName services[] = {
    {"01", "Desjejum"}, {"02", "Colação"}, {"03", "Almoço"}, {"04", "Lanche da tarde"},
    {"05", "Jantar"},   {"06", "Ceia"},    {"07", "ALMOÇO"}, {"08", "Almoço "},
};

constexpr const char *firstNames[] = {
    "Ana",     "Beatriz", "Cecília", "Débora",  "Élida", "Fernanda", "Graça",    "Helena",
    "Iara",    "Júlia",   "Lúcia",   "Márcia",  "Nádia", "Otília",   "Patrícia", "Rosângela",
    "Sônia",   "Tânia",   "André",   "Bruno",   "César", "Diógenes", "Emílio",   "Fábio",
    "Gonçalo", "Heitor",  "Inácio",  "Joaquim", "Lúcio", "Márcio",   "Nélson",   "Otávio",
    "Rogério", "Sérgio",  "Túlio",   "Valério",
};

constexpr const char *lastNames[] = {
    "Araújo",  "Brandão", "Conceição", "Damásio", "Estêvão",  "Falcão",  "Gonçalves",  "Guimarães",
    "Jordão",  "Lemos",   "Magalhães", "Nóbrega", "Peçanha",  "Quintão", "Ribeiro",    "Simões",
    "Tavares", "Valadão", "Xavier",    "Zanatta", "da Silva", "de Sá",   "dos Santos", "Lobão",
};

/** The nutritional assessment of an adult's IMC (kg/m²), by the WHO classes. */
QString assessmentOf(double bmi)
{
    // Each number is the first value that no longer belongs to the class, so the rows must stay in
    // ascending order for the first match to be right. An IMC of 18.5 is not below 18.5 and falls
    // through to "Eutrofia"; 18.49 gives "Magreza leve".
    const std::pair<double, const char *> classes[] = {
        {16.0, "Magreza grave"},     {17.0, "Magreza moderada"}, {18.5, "Magreza leve"},
        {25.0, "Eutrofia"},          {30.0, "Sobrepeso"},        {35.0, "Obesidade grau I"},
        {40.0, "Obesidade grau II"},
    };
    for (const auto &[below, name] : classes)
        if (bmi < below)
            return QString::fromUtf8(name);
    // Reached for 40.0 and above, which has no upper limit and so no row in the table.
    return QStringLiteral("Obesidade grau III");
}

// Diagnoses that name a weight class; a consultation gets one only when its IMC is in it.
constexpr int kObesityDiagnosis = 0;      // D001, obesity grade I
constexpr int kUnderweightDiagnosis = 12; // D013, protein-energy malnutrition

// writeDescriptions takes entries from the front, so its count may not exceed the eight texts
// here.
constexpr const char *descriptions[] = {
    "Frituras",         "Doces e sobremesas", "Refrigerantes", "Embutidos",
    "Bebida alcoólica", "Fast food",          "Adoçante",      "Café",
};

constexpr const char *habitTexts[] = {
    "Realiza cinco refeições por dia; pula o desjejum duas vezes por semana. Janta assistindo "
    "à televisão.",
    "Come rápido, mastiga pouco; belisca doces à tarde no trabalho. Bebe cerca de um litro de "
    "água por dia.",
    "Almoça fora de casa em restaurante por quilo; prefere pratos com molho e frituras.",
};

constexpr const char *intoleranceTexts[] = {
    "Lactose: distensão abdominal após leite e derivados.",
    "Glúten referido pela paciente, sem diagnóstico confirmado.",
    "Frutos do mar: urticária em 2019.",
};

constexpr const char *reclassifications[]
    = {"Normal", "Limítrofe", "Elevado", "Baixo", "Desejável", "Acima da meta"};

QDateTime at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Decodes explicitly as UTF-8 because the tables and literals contain accented letters, which a
// Latin-1 reading would turn into two characters each.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Pads with zeros on the left, so 7 becomes "07". The width is a minimum: a number with more
// digits is not cut.
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString threeDigits(int n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// Sub-group codes are ten characters wide, so 23 becomes "0000000023". An unpadded "7" is
// therefore a different code from sub-group 7.
QString subgroupCode(int n)
{
    return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}

// Every date and time written here goes through this one conversion, so a consultation's time has
// the same form in CONSPACI and in the rows of its sections.
QVariant dbTime(const QDateTime &when)
{
    return dateTimeToDb(when);
}

// Returns a QByteArray inside the variant, so Qt binds the long texts as binary data and not as a
// string.
QVariant blob(const QString &value)
{
    return value.toUtf8();
}

} // namespace

// Moves the state on by a fixed odd step and scrambles a copy of it with shifts and
// multiplications (the SplitMix64 scheme). The result depends on the state alone, so equal states
// give equal series; unsigned overflow is intended and wraps.
quint64 SeededRandom::next()
{
    quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Both ends are included and low may not exceed high. For 150 to 192 the remainder is taken by 43,
// giving 0 to 42, which is added to 150. Even when low equals high one number is used up.
int SeededRandom::between(int low, int high)
{
    return low + int(next() % quint64(high - low + 1));
}

DataGenerator::DataGenerator(QSqlDatabase db)
    : m_db(std::move(db))
{}

// Runs the work as all or nothing: any exception undoes every row and is passed on to the caller.
// The work must not open a transaction of its own through this method.
void DataGenerator::inTransaction(const std::function<void()> &work)
{
    if (!m_db.transaction())
        throw DatabaseError(QStringLiteral("Não foi possível iniciar a transação: %1")
                                .arg(m_db.lastError().text()));
    try {
        work();
    } catch (...) {
        // The prepared queries are dropped before the rollback, so that none is still active on
        // the connection and the next run prepares its own.
        m_inserts.clear();
        m_db.rollback();
        throw;
    }
    // The same holds on success: the queries go away before the commit ends the transaction they
    // were used in.
    m_inserts.clear();
    if (!m_db.commit())
        throw DatabaseError(
            QStringLiteral("Não foi possível gravar os dados: %1").arg(m_db.lastError().text()));
}

// The statement names no columns, so the values must follow the table's column order and cover
// each column. The table name becomes part of the SQL text and must be a fixed name from this
// code; only the values are bound.
void DataGenerator::insert(const QString &table, const QVariantList &values)
{
    auto it = m_inserts.find(table);
    // The query is prepared on the first row of a table and reused for the rest, which spares
    // parsing the same SQL for each row. The number of marks is fixed by that first row, so later
    // rows of the table must pass equally many values.
    if (it == m_inserts.end()) {
        QStringList marks(values.size(), QStringLiteral("?"));
        QSqlQuery query(m_db);
        if (!query.prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)")
                               .arg(table, marks.join(QLatin1Char(',')))))
            throw DatabaseError(QStringLiteral("Falha ao preparar a inclusão em %1: %2")
                                    .arg(table, query.lastError().text()));
        it = m_inserts.insert(table, query);
    }
    // Binding by position replaces the values of the previous row, so nulls have to be passed as
    // empty variants and not left out.
    for (int i = 0; i < values.size(); ++i)
        it->bindValue(i, values.at(i));
    if (!it->exec())
        throw DatabaseError(
            QStringLiteral("Falha ao incluir em %1: %2").arg(table, it->lastError().text()));
}

// Builds the fixed set: patients 1 to 43 in branch 0001 and a few in branch 0002. Patient 2 gets
// only its PACIENTE row, as the case of someone without a consultation.
void DataGenerator::writeDemo()
{
    inTransaction([this] {
        writeReference();
        writeShowcasePatient();
        writePatient(QStringLiteral("0001"), QStringLiteral("000000000002"),
                     text("João Gonçalves Peixoto"), QStringLiteral("M"), QDate(1978, 11, 2));
        writeEmptySectionsPatient();
        // This one series feeds patient 4 and then patients 6 to 42, so a changed draw in one
        // alters all that follow. The hand-made patients seed their own generators and can be
        // edited without moving these.
        SeededRandom random(60000);
        // Twenty consultations with every section present, which makes this the full, large case
        // of the set.
        writeGeneratedPatient(QStringLiteral("0001"), QStringLiteral("000000000004"), 20, random,
                              Sections::Every);
        writeSmallPatient();
        // The codes are padded to 12 digits, for example "000000000006". The number of
        // consultations is drawn before the patient's own values, from the same series.
        for (int n = 6; n <= 42; ++n)
            writeGeneratedPatient(QStringLiteral("0001"),
                                  QStringLiteral("%1").arg(n, 12, 10, QLatin1Char('0')),
                                  random.between(1, 20), random);
        writeBranchTwoPatients();
        writeLongTextsPatient();
    });
}

// Numbers the patients from 1 in branch 0001 and writes the same reference rows as writeDemo, so
// the two are alternatives for filling a database and not steps to be run one after the other.
void DataGenerator::writeBulk(int patients, int consultations, quint64 seed)
{
    inTransaction([&] {
        writeReference();
        SeededRandom random(seed);
        for (int n = 1; n <= patients; ++n)
            writeGeneratedPatient(QStringLiteral("0001"),
                                  QStringLiteral("%1").arg(n, 12, 10, QLatin1Char('0')),
                                  consultations, random);
    });
}

// Must run before the patient writers, because they use these codes for operators, foods,
// measures, exams and diagnoses without looking them up.
void DataGenerator::writeReference()
{
    insert(QStringLiteral("FILIAL"), {QStringLiteral("0001"), text("Clínica Central São Paulo")});
    insert(QStringLiteral("FILIAL"), {QStringLiteral("0002"), text("Unidade Jardim Botânico")});
    insert(QStringLiteral("PARADIETO"), {QStringLiteral("0001"), QStringLiteral("S")});

    insert(QStringLiteral("OPERADOR"), {QStringLiteral("NUTRI01"), text("Ana Beatriz Sá Nogueira"),
                                        QStringLiteral("CRN-3 45821")});
    // The receptionist has no professional registration, so the last column is null here and
    // filled for the two nutritionists.
    insert(QStringLiteral("OPERADOR"),
           {QStringLiteral("RECEP02"), text("Carlos Eduardo Lima"), QVariant()});
    insert(QStringLiteral("OPERADOR"), {QStringLiteral("NUTRI03"), text("Fábio Guimarães Peçanha"),
                                        QStringLiteral("CRN-4 10377")});
    // NUTRI01 is admitted to both branches because writeGeneratedPatient signs its consultations
    // with that code in either branch. NUTRI03 belongs to 0002 only and RECEP02 to 0001 only.
    const QPair<const char *, const char *> access[]
        = {{"NUTRI01", "0001"}, {"NUTRI01", "0002"}, {"RECEP02", "0001"}, {"NUTRI03", "0002"}};
    for (const auto &[operatorCode, branch] : access)
        insert(QStringLiteral("OPERFILI"), {text(operatorCode), text(branch)});

    for (const CodeName &m : methods)
        insert(QStringLiteral("TBMETOAVAL"), {text(m.code), text(m.name)});
    for (const CodeName &t : reportTypes)
        insert(QStringLiteral("TIPOLAUDO"), {text(t.code), text(t.name)});
    for (const CodeName &e : exams)
        insert(QStringLiteral("EXAME"), {text(e.code), text(e.name)});
    for (const CodeName &d : diagnoses)
        insert(QStringLiteral("DIAGNOSTICO"), {text(d.code), text(d.name)});
    // The text is cut after decoding, so the limit of 200 counts characters and cannot split an
    // accented letter. Only P025 is long enough to be shortened.
    for (const CodeName &f : foods)
        insert(QStringLiteral("PRODUTO"),
               {text(f.code), text(f.name).left(200)}); // P025 fills the column
    for (const CodeName &m : measures)
        insert(QStringLiteral("MEDICASE"), {text(m.code), text(m.name)});
    // Both branches get the same eight services, so a service code means the same meal in either.
    for (const char *branch : {"0001", "0002"})
        for (const CodeName &s : services)
            insert(QStringLiteral("SERVFILI"), {text(branch), text(s.code), text(s.name)});
}

// An invalid birth date is stored as null, which writeEmptySectionsPatient uses on purpose; a
// valid one is stored as midnight of that day.
void DataGenerator::writePatient(const QString &branch,
                                 const QString &code,
                                 const QString &name,
                                 const QString &sex,
                                 const QDate &birth)
{
    insert(QStringLiteral("PACIENTE"),
           {branch, code, name, sex,
            birth.isValid() ? dbTime(QDateTime(birth, QTime(0, 0))) : QVariant()});
}

// Writes one CONSPACI row with random measurements that agree with each other, and returns the key
// and the IMC so that the section writers can attach rows and choose fitting diagnoses. An empty
// nutritionist becomes null.
DataGenerator::Consultation DataGenerator::writeConsultation(const QString &branch,
                                                             const QString &patient,
                                                             const QDateTime &when,
                                                             const QString &nutritionist,
                                                             SeededRandom &random)
{
    // Height is drawn in whole centimetres and weight in tenths of a kilo, so the texts written
    // with two and one decimals lose nothing and still match the stored IMC.
    const int heightCm = random.between(150, 192);
    const double weight = random.between(480, 1150) / 10.0;
    const double bmi = weight / ((heightCm / 100.0) * (heightCm / 100.0));
    // With 170 cm and a draw of 700 the row says "1,70" and "70,0"; the IMC is 70 / 2.89 = 24.22,
    // hence "Eutrofia", and the ideal weights are 60.69 and 71.961 for IMC 21 and 24.9.
    // Measurements are texts with a decimal comma, while these last figures stay numbers.
    insert(QStringLiteral("CONSPACI"),
           {branch, patient, dbTime(when), nutritionist.isEmpty() ? QVariant() : nutritionist,
            assessmentOf(bmi), QStringLiteral("01"),
            QString::number(heightCm / 100.0, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')),
            QStringLiteral("01"),
            QString::number(weight, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')),
            QStringLiteral("02"), QString::number(random.between(14, 20)), QStringLiteral("02"),
            QString::number(random.between(62, 125)), bmi, 21.0 * heightCm * heightCm / 10000.0,
            24.9 * heightCm * heightCm / 10000.0, text("Balança digital Welmy W200")});
    return {branch, patient, when, bmi};
}

// Needs 1 to 1096 consultations: the survey is dated from the first one, and each has to find a
// day of its own. The patient row is written first, then the consultations in date order, then the
// data that belong to the patient as a whole.
void DataGenerator::writeGeneratedPatient(const QString &branch,
                                          const QString &code,
                                          int consultations,
                                          SeededRandom &random,
                                          Sections sections)
{
    // With Every the percentages below are skipped, so no section is left to chance. Otherwise
    // each section may be absent, which gives patients with gaps.
    const bool every = sections == Sections::Every;
    const bool female = random.chance(60);
    const QString name = QStringLiteral("%1 %2 %3")
                             .arg(text(random.pick(firstNames)), text(random.pick(lastNames)),
                                  text(random.pick(lastNames)));
    // Adults only: the IMC classes of the assessment are the adults' ones.
    writePatient(branch, code, name, female ? QStringLiteral("F") : QStringLiteral("M"),
                 QDate(random.between(1935, 2005), random.between(1, 12), random.between(1, 28)));

    // Distinct consultation days spread over 2024 to 2026, each at a quarter hour.
    QList<QDateTime> times;
    // Draws until enough distinct days are found; a day already taken is thrown away and drawn
    // again. The closer the count comes to 1096, the more draws are wasted.
    while (times.size() < consultations) {
        // Day offsets 0 to 1095 run from 1 January 2024 to 31 December 2026. The time is 480
        // minutes plus up to 38 quarters, so from 08:00 to 17:30.
        const QDateTime when = at(2024, 1, 1, 0, 0)
                                   .addDays(random.between(0, 1095))
                                   .addSecs(60 * (8 * 60 + 15 * random.between(0, 38)));
        if (std::none_of(times.begin(), times.end(),
                         [&](const QDateTime &t) { return t.date() == when.date(); }))
            times.append(when);
    }
    // Sorted so that rows are written from the oldest visit to the latest and times.first() below
    // is the earliest one.
    std::sort(times.begin(), times.end());
    for (const QDateTime &when : times)
        writeGeneratedSections(
            writeConsultation(branch, code, when, QStringLiteral("NUTRI01"), random), sections,
            random);

    // The seven-day survey begins a week before the first visit and so ends the day before it: a
    // visit on 10 March gives 3 to 9 March. Only services 01 to 06 are used, leaving the near
    // doubles 07 and 08 to the showcase patient.
    if (every || random.chance(80)) {
        QStringList meals;
        for (int i = 0; i < 6; ++i)
            meals.append(twoDigits(i + 1));
        writeSurvey(branch, code, times.first().date().addDays(-7), meals, random);
    }
    if (every || random.chance(85))
        writeFrequencies(branch, code, random);
    writeDescriptions(branch, code, random.between(every ? 2 : 0, 6), random);
}

// Writes the rows that hang on one consultation, repeating its branch, patient and time as their
// key. The order of the blocks is also the order of the draws, so moving one changes the values of
// the others.
void DataGenerator::writeGeneratedSections(const Consultation &c,
                                           Sections sections,
                                           SeededRandom &random)
{
    const bool every = sections == Sections::Every;
    // When every section is wanted the test stops before the draw, so the two modes use up the
    // series differently even from the same seed.
    const auto present = [&](int percent) {
        return every || random.chance(percent);
    };
    const QVariant when = dbTime(c.when);
    // At least two exams when all sections are wanted, otherwise possibly none.
    const int examCount = random.between(every ? 2 : 0, 4);
    // Each pass draws from its own block of three codes, 001-003, 004-006, 007-009 and 010-012, so
    // an exam cannot occur twice in one consultation. With i = 2 and a draw of 1 the code is 1 + 7
    // % 12 = "008".
    for (int i = 0; i < examCount; ++i)
        insert(QStringLiteral("EXAMREAL"),
               {c.branch, c.patient, when, threeDigits(1 + (i * 3 + random.between(0, 2)) % 12),
                i + 1, random.between(10, 3000) / 10.0, QStringLiteral("mg/dL"),
                text(random.pick(reclassifications))});

    // A weight-class diagnosis only where the IMC lies in that class; the others at random.
    QList<int> chosen;
    if (c.bmi >= 30.0 && c.bmi < 35.0)
        chosen.append(kObesityDiagnosis);
    else if (c.bmi < 18.5)
        chosen.append(kUnderweightDiagnosis);
    // The weight-class diagnosis comes on top of the random ones, so a consultation has at most
    // five in all.
    const int diagnosisCount = int(chosen.size()) + random.between(every ? 1 : 0, 4);
    // Draws again on a repeat or on a weight-class entry. Thirteen entries remain eligible and at
    // most five are needed, so the loop can finish. The range stops at 14 to leave out D016, whose
    // name is empty.
    while (chosen.size() < diagnosisCount) {
        const int d = random.between(0, 14);
        if (d != kObesityDiagnosis && d != kUnderweightDiagnosis && !chosen.contains(d))
            chosen.append(d);
    }
    // Two diagnoses share each number in the last column: the first and second get 1, the third
    // and fourth 2, the fifth 3.
    for (int i = 0; i < chosen.size(); ++i)
        insert(QStringLiteral("DIAGPACI"),
               {c.branch, c.patient, when, text(diagnoses[chosen.at(i)].code),
                QString::number(1 + i / 2)});
    for (int t = 0; t < 11; ++t)
        if (present(35))
            insert(
                QStringLiteral("LAUDPACI"),
                {c.branch, c.patient, when, text(reportTypes[t].code), 1,
                 blob(QStringLiteral("%1: paciente orientado(a) quanto à alimentação equilibrada. "
                                     "Retorno em %2 dias.")
                          .arg(text(reportTypes[t].name))
                          .arg(random.between(15, 90)))});
    // The upper limit is drawn anew before each pass, so a chosen method gets one to three rows
    // and each test uses up a number. Drawing it once beforehand would change every value that
    // follows.
    for (const CodeName &m : methods)
        if (present(50))
            for (int seq = 1; seq <= random.between(1, 3); ++seq)
                insert(QStringLiteral("RESUAVAL"),
                       {c.branch, c.patient, when, text(m.code), twoDigits(seq),
                        QStringLiteral("%1 - medida %2").arg(text(m.name).left(25)).arg(seq),
                        QStringLiteral("Resultado %1,%2")
                            .arg(random.between(10, 99))
                            .arg(random.between(0, 9))});
    if (present(70))
        insert(QStringLiteral("HABIALIM"),
               {c.branch, c.patient, when, blob(text(random.pick(habitTexts)))});
    if (present(40))
        insert(QStringLiteral("INTOALIM"),
               {c.branch, c.patient, when, blob(text(random.pick(intoleranceTexts)))});
}

// Covers seven whole days, from midnight of the start to one second before midnight of the seventh
// day. Service codes may repeat; each list entry becomes one item, numbered from "001".
void DataGenerator::writeSurvey(const QString &branch,
                                const QString &patient,
                                const QDate &start,
                                const QStringList &serviceCodes,
                                SeededRandom &random)
{
    const QDateTime from(start, QTime(0, 0));
    const QDateTime to(start.addDays(6), QTime(23, 59, 59));
    // The last value lies a minute after the end, so 00:00:59 on the following day. The start time
    // is what ties the items below to this row.
    insert(QStringLiteral("INQUERITO"),
           {branch, patient, dbTime(from), dbTime(to), dbTime(to.addSecs(60))});
    // Foods come only from the short names at the front of the table. Quantities are drawn in
    // tenths, from 0.5 to 4.0.
    for (int i = 0; i < serviceCodes.size(); ++i)
        insert(QStringLiteral("ITEMINQU"),
               {branch, patient, dbTime(from), threeDigits(i + 1), serviceCodes.at(i),
                text(foods[random.between(0, kShortFoods - 1)].code),
                text(random.pick(measures).code), random.between(5, 40) / 10.0,
                random.between(1, 4)});
}

void DataGenerator::writeFrequencies(const QString &branch,
                                     const QString &patient,
                                     SeededRandom &random)
{
    static const char frequencyKinds[] = {'D', 'S', 'M', 'R', 'N'};
    int seq = 0;
    // Each of the 22 sub-groups has an 80 percent chance of a row, and the number rises only when
    // one is written, so it has no gaps. Four sub-groups share a group label: 1 to 4 give "G1", 5
    // to 8 "G2", and 21 and 22 "G6".
    for (int group = 1; group <= 22; ++group)
        if (random.chance(80))
            insert(QStringLiteral("FREQCONS"),
                   {branch, patient, ++seq, QStringLiteral("G%1").arg(1 + (group - 1) / 4),
                    subgroupCode(group), QString(QLatin1Char(random.pick(frequencyKinds))),
                    QString::number(random.between(1, 7))});
}

void DataGenerator::writeDescriptions(const QString &branch,
                                      const QString &patient,
                                      int count,
                                      SeededRandom &random)
{
    // Takes the first count texts in table order, so none repeats; only the number in the last
    // column is random. Zero writes nothing.
    for (int i = 0; i < count; ++i)
        insert(QStringLiteral("DESCFREQ"),
               {branch, patient, i + 1, text(descriptions[i]), QStringLiteral("S"),
                QString::number(random.between(1, 14))});
}

// 000000000001: every section, with the awkward cases the sheet must handle.
void DataGenerator::writeShowcasePatient()
{
    const QString branch = QStringLiteral("0001");
    const QString patient = QStringLiteral("000000000001");
    writePatient(branch, patient, text("Maria da Conceição Araújo"), QStringLiteral("F"),
                 QDate(1960, 3, 15));
    // She loses weight from visit to visit, still within obesity grade I; the IMC keeps every
    // decimal of weight / height², and the ideal weights are IMC 21 and 24,9 at her height.
    const struct
    {
        QDateTime when;
        double weight;
        const char *waist;
    } visits[] = {{at(2024, 2, 10, 9, 30), 98.0, "104,0"},
                  {at(2025, 6, 18, 14, 0), 94.6, "101,5"},
                  {at(2026, 1, 22, 10, 15), 91.3, "99,0"}};
    constexpr double height = 1.725;
    int visitNumber = 0;
    for (const auto &visit : visits) {
        ++visitNumber;
        const QVariant t = dbTime(visit.when);
        // The three visits give about 32.93, 31.79 and 30.68, all between 30 and 35, which is what
        // makes D001 true at each of them.
        const double bmi = visit.weight / (height * height);
        // Height and body measurements are awkward on purpose: "1,725 m" carries a unit and three
        // decimals. The fixed 62.5 and 74.1 are 62.49 and 74.09 rounded, so they must change along
        // with the height.
        insert(QStringLiteral("CONSPACI"),
               {branch, patient, t, QStringLiteral("NUTRI01"), assessmentOf(bmi),
                QStringLiteral("01"), text("1,725 m"), QStringLiteral("01"),
                QString::number(visit.weight, 'f', 1).replace(u'.', u','), QStringLiteral("02"),
                text("16,5"), QStringLiteral("02"), text(visit.waist), bmi, 62.5, 74.1,
                text("Balança Filizola calibrada em 2024")});
        // Three exams: the two of lowest order are reported, the third is not.
        insert(QStringLiteral("EXAMREAL"), {branch, patient, t, QStringLiteral("001"), 1, 7.5,
                                            QStringLiteral("mg/dL"), text("Elevado")});
        insert(QStringLiteral("EXAMREAL"), {branch, patient, t, QStringLiteral("003"), 2, 120.0,
                                            QStringLiteral("mg/dL"), text("Desejável")});
        // The third exam exists but has neither result nor unit, so its row would stand out if it
        // were reported.
        insert(QStringLiteral("EXAMREAL"),
               {branch, patient, t, QStringLiteral("006"), 3, QVariant(), QString(), QString()});
        // Twelve long diagnoses: joined they pass 1000 characters.
        for (int d = 0; d < 12; ++d)
            insert(QStringLiteral("DIAGPACI"),
                   {branch, patient, t, text(diagnoses[d].code), QString::number(1 + d / 4)});
        // Report types 001-006, 008 and 011; two of type 003 (the first one is reported).
        const char *typesWritten[] = {"001", "002", "003", "004", "005", "006", "008", "011"};
        // Types 007, 009 and 010 are left out, so the sheet also meets report types without a
        // text. The visit number in the text shows which consultation a report came from.
        for (const char *type : typesWritten)
            insert(QStringLiteral("LAUDPACI"),
                   {branch, patient, t, text(type), 1,
                    blob(QStringLiteral("Laudo %1 da consulta %2: paciente relata melhora do "
                                        "apetite e adesão parcial ao plano alimentar.")
                             .arg(text(type))
                             .arg(visitNumber))});
        insert(QStringLiteral("LAUDPACI"),
               {branch, patient, t, QStringLiteral("003"), 2,
                blob(text("Segunda evolução do mesmo dia (não deve sair na ficha)."))});
        // Methods 11 and 13 do not start at sequence 01, and 11 skips 06, so a reader may not
        // assume that sequences begin at 1 or run without gaps.
        const QPair<const char *, const char *> evaluations[]
            = {{"01", "01"}, {"01", "02"}, {"11", "05"}, {"11", "07"},
               {"12", "01"}, {"12", "02"}, {"13", "02"}, {"13", "03"}};
        for (const auto &[method, seq] : evaluations)
            insert(QStringLiteral("RESUAVAL"),
                   {branch, patient, t, text(method), text(seq),
                    QStringLiteral("Método %1, sequência %2").arg(text(method), text(seq)),
                    text("Resultado dentro do esperado para a idade; reavaliar em três meses.")});
        insert(QStringLiteral("HABIALIM"), {branch, patient, t, blob(text(habitTexts[0]))});
        insert(QStringLiteral("INTOALIM"), {branch, patient, t, blob(text(intoleranceTexts[0]))});
    }

    // An older survey and the latest one: 25 items, services in runs (X X Y Y Y ...), items
    // 13 to 15 of one service, services differing only in case or a trailing blank.
    SeededRandom random(1);
    // This survey lies well before the one below and has two items only, which makes it easy to
    // see if the wrong one is picked as the latest.
    writeSurvey(branch, patient, QDate(2023, 11, 6), {QStringLiteral("01"), QStringLiteral("03")},
                random);
    const QStringList serviceRuns
        = {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("02"),
           QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("07"), QStringLiteral("08"),
           QStringLiteral("03"), QStringLiteral("04"), QStringLiteral("04"), QStringLiteral("04"),
           QStringLiteral("05"), QStringLiteral("05"), QStringLiteral("05"), QStringLiteral("05"),
           QStringLiteral("06"), QStringLiteral("06"), QStringLiteral("01"), QStringLiteral("01"),
           QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"), QStringLiteral("05"),
           QStringLiteral("06")};
    // Written by hand because writeSurvey picks foods and quantities at random, while this case
    // needs chosen ones.
    const QDateTime from(QDate(2025, 6, 9), QTime(0, 0));
    const QDateTime to(QDate(2025, 6, 15), QTime(23, 59, 59));
    insert(QStringLiteral("INQUERITO"),
           {branch, patient, dbTime(from), dbTime(to), dbTime(to.addSecs(60))});
    // The first seven items try number formatting: decimals, values above a thousand, a missing
    // quantity, a whole number, a very small one and one of nine digits.
    const QVariant quantities[] = {12.34, 1000.25, 1000.5, QVariant(), 2.0, 0.05, 123456789.0};
    // The third item gets P025, the longest name; the others follow the table, and the last wraps
    // round to P001. From the eighth item on the quantity is 1 + i / 2, so 4.5 there and 13.0 at
    // the end.
    for (int i = 0; i < serviceRuns.size(); ++i)
        insert(QStringLiteral("ITEMINQU"),
               {branch, patient, dbTime(from), threeDigits(i + 1), serviceRuns.at(i),
                text(foods[i % 25 == 2 ? 24 : i % 24].code), text(measures[i % 8].code),
                i < 7 ? quantities[i] : QVariant(1.0 + i / 2.0), 1.0});

    // Food frequency: sub-group 5 missing, 7 twice (the later row counts), codes outside the
    // 22 sub-groups, and an empty frequency number.
    int seq = 0;
    // Counts the rows itself, so the order of the calls below sets the sequence numbers that
    // decide which of two rows is the later one.
    auto frequency = [&](const QString &subgroup, const char *kind, const char *number) {
        insert(QStringLiteral("FREQCONS"),
               {branch, patient, ++seq, QStringLiteral("G1"), subgroup, text(kind), text(number)});
    };
    for (int group = 1; group <= 22; ++group)
        if (group != 5)
            frequency(subgroupCode(group), group % 2 ? "D" : "S", group == 9 ? "" : "3");
    // Comes after the loop so that it gets a higher sequence number, 22, than the first row for
    // sub-group 7 and replaces "D" and "3" with "M" and "12".
    frequency(subgroupCode(7), "M", "12");
    frequency(subgroupCode(23), "D", "1");
    // Without padding this is not sub-group 7, so it must not displace the row just above the
    // out-of-range code.
    frequency(QStringLiteral("7"), "D", "2");
    SeededRandom descriptionRandom(2);
    writeDescriptions(branch, patient, 6, descriptionRandom);
}

// 000000000003: one consultation and nothing else; every section of the sheet stays empty.
void DataGenerator::writeEmptySectionsPatient()
{
    const QString branch = QStringLiteral("0001");
    const QString patient = QStringLiteral("000000000003");
    // The birth date is invalid on purpose, so even the patient row holds a null.
    writePatient(branch, patient, text("Antônia Luíza de Sá"), QStringLiteral("F"), QDate());
    QVariantList row = {branch, patient, dbTime(at(2025, 3, 3, 8, 0))};
    // Fills the row with nulls up to the 17 columns of CONSPACI. The count has to match the other
    // writers, since the insert query for this table is shared with them.
    while (row.size() < 17)
        row.append(QVariant());
    insert(QStringLiteral("CONSPACI"), row);
}

// 000000000005: one exam, three diagnoses of which the first has an empty name, a short survey.
void DataGenerator::writeSmallPatient()
{
    const QString branch = QStringLiteral("0001");
    const QString patient = QStringLiteral("000000000005");
    writePatient(branch, patient, text("Inês Müller Câmara"), QStringLiteral("F"),
                 QDate(1999, 12, 31));
    SeededRandom random(5);
    const Consultation c = writeConsultation(branch, patient, at(2024, 8, 5, 16, 45),
                                             QStringLiteral("NUTRI01"), random);
    insert(QStringLiteral("EXAMREAL"), {branch, patient, dbTime(c.when), QStringLiteral("009"), 1,
                                        18.4, QStringLiteral("ng/mL"), text("Baixo")});
    // The nameless diagnosis has the lowest order number, so joining the names must cope with an
    // empty first entry before D009 and D007.
    insert(QStringLiteral("DIAGPACI"),
           {branch, patient, dbTime(c.when), QStringLiteral("D016"), QStringLiteral("1")});
    insert(QStringLiteral("DIAGPACI"),
           {branch, patient, dbTime(c.when), QStringLiteral("D009"), QStringLiteral("2")});
    insert(QStringLiteral("DIAGPACI"),
           {branch, patient, dbTime(c.when), QStringLiteral("D007"), QStringLiteral("3")});
    writeSurvey(branch, patient, QDate(2024, 7, 29),
                {QStringLiteral("01"), QStringLiteral("03"), QStringLiteral("05")}, random);
    writeDescriptions(branch, patient, 2, random);
}

// 000000000043: an 80-character name, long food names in the diet plan, and a consultation
// without a professional.
void DataGenerator::writeLongTextsPatient()
{
    const QString branch = QStringLiteral("0001");
    const QString patient = QStringLiteral("000000000043");
    writePatient(branch, patient,
                 text("Francisca Aparecida Conceição dos Santos Figueiredo de Albuquerque e "
                      "Vasconcelos"),
                 QStringLiteral("F"), QDate(1972, 8, 9));
    // A generator of its own keeps this patient independent of the 37 generated ones written
    // before it.
    SeededRandom random(43);
    const Consultation first = writeConsultation(branch, patient, at(2025, 9, 1, 8, 30),
                                                 QStringLiteral("NUTRI01"), random);
    writeGeneratedSections(first, Sections::Every, random);
    // The empty code makes writeConsultation store null for the professional; the consultation
    // still gets its sections, as any other does.
    const Consultation second
        = writeConsultation(branch, patient, at(2025, 10, 6, 15, 0), QString(), random);
    writeGeneratedSections(second, Sections::Every, random);

    // The survey ends on 31 August, the day before the first visit. It is written by hand because
    // writeSurvey draws only short food names, and the items here need P025 to P029.
    const QDateTime from(QDate(2025, 8, 25), QTime(0, 0));
    const QDateTime to(QDate(2025, 8, 31), QTime(23, 59, 59));
    insert(QStringLiteral("INQUERITO"),
           {branch, patient, dbTime(from), dbTime(to), dbTime(to.addSecs(60))});
    const struct
    {
        const char *service;
        const char *food;
        const char *measure;
        double quantity;
    } items[] = {
        {"01", "P026", "05", 1.0}, {"01", "P025", "04", 2.0}, {"03", "P029", "07", 1.0},
        {"03", "P027", "03", 1.0}, {"03", "P028", "07", 0.5}, {"04", "P026", "05", 1.0},
        {"05", "P027", "03", 1.0}, {"05", "P028", "07", 1.0},
    };
    int seq = 0;
    for (const auto &item : items)
        insert(QStringLiteral("ITEMINQU"),
               {branch, patient, dbTime(from), threeDigits(++seq), text(item.service),
                text(item.food), text(item.measure), item.quantity, 1.0});
    writeFrequencies(branch, patient, random);
    writeDescriptions(branch, patient, 4, random);
}

// Branch "0002" has no patient-code rule: codes stay as typed.
void DataGenerator::writeBranchTwoPatients()
{
    const QString branch = QStringLiteral("0002");
    SeededRandom random(2002);
    // Codes of two, four and three digits stand beside the 12-digit ones of branch 0001. The first
    // two patients are signed by NUTRI01, who is admitted to this branch as well.
    writeGeneratedPatient(branch, QStringLiteral("77"), 3, random);
    writeGeneratedPatient(branch, QStringLiteral("1234"), 1, random);
    writePatient(branch, QStringLiteral("900"), text("Pedro Álvares Cabral Neto"),
                 QStringLiteral("M"), QDate(1950, 4, 22));
    writeConsultation(branch, QStringLiteral("900"), at(2026, 2, 2, 11, 0),
                      QStringLiteral("NUTRI03"), random);
    // The code of branch 0001's patient without consultation, here with one: a search of 0001
    // must still not list that patient.
    writePatient(branch, QStringLiteral("000000000002"), text("Joana Peixoto Gonçalves"),
                 QStringLiteral("F"), QDate(1988, 9, 14));
    // The same code thus has a consultation in 0002 and none in 0001, so a search that matched on
    // the patient code without the branch would give a wrong result.
    writeConsultation(branch, QStringLiteral("000000000002"), at(2025, 11, 4, 9, 0),
                      QStringLiteral("NUTRI03"), random);
}

} // namespace ntr::database
