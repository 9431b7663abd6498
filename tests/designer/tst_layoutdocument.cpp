/*
 * Checks the report designer's document: its edits, undo history, clipboard and saving, plus
 * helpers that find unknown fields and free layout codes. Tests edit the shared sample layout
 * through LayoutDocument and compare the resulting layout, the undo count and the dirty flag.
 * LayoutFileTest adds a saved file, records and an in-memory database, so that edited and reloaded
 * layouts can be filled into pages and compared. The expected numbers are derived from the
 * geometries of the sample layout.
 */
#include "platform/core/errors.h"
#include "platform/report/designer/layoutdocument.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportfiller.h"
#include "tests/designer/designerfixtures.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace ntr;

namespace {

// The values are the band, the position in it, and whether the element belongs to the band's
// header elements. They point into sampleLayout and must follow its order.
const ElementRef kTitleLabel{0, 0, false};
const ElementRef kSystemData{0, 1, false};
const ElementRef kCodeField{1, 0, false};
const ElementRef kNameField{1, 1, false};
const ElementRef kMemo{1, 2, false};
// Position 0 among the heading elements of the third band, not its first data element; the flag
// tells the two apart.
const ElementRef kExamHeading{2, 0, true};

class LayoutDocumentTest : public ::testing::Test
{
protected:
    // Starts each test with a clean document and an empty undo history.
    void SetUp() override { document.reset(test::sampleLayout(), QString()); }

    QRectF geometry(const ElementRef &ref) const { return document.element(ref).geometry; }

    LayoutDocument document;
};

// One edit with the check of its result. The check sees just the layout after the edit; undo and
// redo are checked by the loop that runs the cases.
struct EditCase
{
    const char *name;
    std::function<void(LayoutDocument &)> edit;
    std::function<bool(const ReportLayout &)> expected;
};

TEST_F(LayoutDocumentTest, EveryEditIsOneStepThatUndoesAndRedoes)
{
    // Reads an element from a plain layout, choosing between the header list and the element list
    // as the flag says.
    const auto at = [](const ReportLayout &layout, const ElementRef &ref) -> const ReportElement & {
        const ReportBand &band = layout.bands.at(ref.band);
        return (ref.header ? band.headerElements : band.elements).at(ref.index);
    };
    const std::vector<EditCase> cases = {
        {"add two elements",
         [](LayoutDocument &d) {
             ReportElement line;
             line.kind = ElementKind::Line;
             line.geometry = QRectF(0, 19, 180, 0);
             d.addElements(1, false, {line, line});
         },
         [](const ReportLayout &l) {
             // The detail band starts with three elements, and both new ones go in as a single
             // step.
             return l.bands.at(1).elements.size() == 5;
         }},
        {"add a column heading",
         [](LayoutDocument &d) { d.addElements(2, true, {ReportElement{}}); },
         [](const ReportLayout &l) {
             return l.bands.at(2).headerElements.size() == 2;
         }},
        {"remove across bands",
         [](LayoutDocument &d) {
             // The positions are those before the edit. If removing the code field first shifted
             // the others, the reference to the memo would miss; what must remain is the name
             // field.
             d.removeElements({kTitleLabel, kMemo, kCodeField});
         },
         [](const ReportLayout &l) {
             return l.bands.at(0).elements.size() == 1 && l.bands.at(1).elements.size() == 1
                    && l.bands.at(1).elements.first().field == QStringLiteral("NMPACIENTE");
         }},
        {"move",
         [](LayoutDocument &d) {
             d.moveElements({kCodeField, kNameField}, QPointF(2.5, 1));
         },
         [&](const ReportLayout &l) {
             // Both elements move by the same offset: the name field goes from x 25 to 27.5.
             return at(l, kCodeField).geometry.topLeft() == QPointF(2.5, 1)
                    && at(l, kNameField).geometry.topLeft() == QPointF(27.5, 1);
         }},
        {"move stops at the band's edge",
         [](LayoutDocument &d) { d.moveElements({kCodeField}, QPointF(-5, -5)); },
         [](const ReportLayout &) {
             // This result is not used: the loop below recognises the case by its name and checks
             // it separately.
             return false;
         }},
        {"resize", [](LayoutDocument &d) { d.resizeElements({kMemo}, QSizeF(-10, 4)); },
         [&](const ReportLayout &l) {
             // The size passed is a change, not a new size: 180 by 10 becomes 170 by 14, and the
             // position stays.
             return at(l, kMemo).geometry == QRectF(0, 8, 170, 14);
         }},
        {"set geometries",
         [](LayoutDocument &d) { d.setGeometries({kExamHeading}, {QRectF(1, 1, 30, 4)}); },
         [&](const ReportLayout &l) {
             return at(l, kExamHeading).geometry == QRectF(1, 1, 30, 4);
         }},
        {"align right",
         [](LayoutDocument &d) {
             d.alignElements({kNameField, kCodeField}, AlignEdge::Right);
         },
         [&](const ReportLayout &l) {
             // The first element listed is the reference and the others follow it. The name field
             // ends at 25 + 80 = 105.
             return at(l, kCodeField).geometry.right() == 105;
         }},
        {"align left",
         [](LayoutDocument &d) {
             d.alignElements({kNameField, kMemo}, AlignEdge::Left);
         },
         [&](const ReportLayout &l) {
             return at(l, kMemo).geometry.left() == 25;
         }},
        {"align top",
         [](LayoutDocument &d) {
             d.alignElements({kMemo, kCodeField}, AlignEdge::Top);
         },
         [&](const ReportLayout &l) {
             return at(l, kCodeField).geometry.top() == 8;
         }},
        {"align bottom",
         [](LayoutDocument &d) {
             d.alignElements({kMemo, kNameField}, AlignEdge::Bottom);
         },
         [&](const ReportLayout &l) {
             // The memo ends at 8 + 10 = 18, so the name field, 5 high, moves to top 13 and keeps
             // its size.
             return at(l, kNameField).geometry == QRectF(25, 13, 80, 5);
         }},
        {"same width",
         [](LayoutDocument &d) {
             d.makeSameSize({kNameField, kCodeField}, SizeDimension::Width);
         },
         [&](const ReportLayout &l) {
             // The first element listed gives the width here too: the code field grows from 20 to
             // 80.
             return at(l, kCodeField).geometry.width() == 80;
         }},
        {"same height",
         [](LayoutDocument &d) {
             d.makeSameSize({kMemo, kCodeField}, SizeDimension::Height);
         },
         [&](const ReportLayout &l) {
             return at(l, kCodeField).geometry.height() == 10;
         }},
        {"element properties",
         [](LayoutDocument &d) {
             // Works on a copy and hands it back whole, so all the changed properties make one
             // undo step.
             ReportElement e = d.element(kNameField);
             e.field = QStringLiteral("DTCONSULTA");
             e.format = QStringLiteral("dd/MM/yyyy");
             e.font.bold = true;
             e.hAlign = HAlign::Right;
             e.frame.bottom = true;
             e.printWhen.field = QStringLiteral("DTCONSULTA");
             d.setElement(kNameField, e);
         },
         [&](const ReportLayout &l) {
             const ReportElement &e = at(l, kNameField);
             return e.field == QStringLiteral("DTCONSULTA") && e.font.bold && e.frame.bottom
                    && e.hAlign == HAlign::Right;
         }},
        {"paste",
         [](LayoutDocument &d) {
             d.pasteElements(d.copyElements({kCodeField, kMemo}), 0, false);
         },
         [&](const ReportLayout &l) {
             // The page header had two elements, and the copies follow as 2 and 3. They are
             // shifted by 2 both ways, so the memo from (0, 8) lies at (2, 10).
             return l.bands.at(0).elements.size() == 4
                    && at(l, {0, 3, false}).field == QStringLiteral("TXOBSERVACAO")
                    && at(l, {0, 3, false}).geometry == QRectF(2, 10, 180, 10);
         }},
        {"add band",
         [](LayoutDocument &d) {
             ReportBand summary;
             summary.kind = BandKind::Summary;
             // A position past the end puts the band last: of the three existing bands none moves.
             d.addBand(summary, 99);
         },
         [](const ReportLayout &l) {
             return l.bands.size() == 4 && l.bands.last().kind == BandKind::Summary;
         }},
        {"remove band", [](LayoutDocument &d) { d.removeBand(0); },
         [](const ReportLayout &l) {
             return l.bands.first().kind == BandKind::Detail;
         }},
        {"band height", [](LayoutDocument &d) { d.setBandHeight(1, 32.5); },
         [](const ReportLayout &l) {
             return l.bands.at(1).height == 32.5;
         }},
        {"band properties keep the elements",
         [](LayoutDocument &d) {
             // Carries no elements. The band's own must stay, while its other properties are
             // replaced, so stretch falls back to false.
             ReportBand props;
             props.kind = BandKind::Detail;
             props.height = 25;
             props.startNewPage = true;
             props.printWhen.field = QStringLiteral("NMPACIENTE");
             d.setBandProperties(1, props);
         },
         [](const ReportLayout &l) {
             return l.bands.at(1).startNewPage && !l.bands.at(1).stretch
                    && l.bands.at(1).elements.size() == 3;
         }},
        {"add query",
         [](LayoutDocument &d) {
             d.addQuery({QStringLiteral("qryDieta"), QStringLiteral("SELECT 1")});
         },
         [](const ReportLayout &l) {
             return l.queries.size() == 2;
         }},
        {"edit query",
         [](LayoutDocument &d) {
             d.setQuery(0, {QStringLiteral("qryExames"), QStringLiteral("SELECT :P_CDEXAME")});
         },
         [](const ReportLayout &l) {
             // The parameter names are taken from the new SQL, so the old P_CDFILIAL is gone.
             return l.queries.first().parameterNames() == QStringList{QStringLiteral("P_CDEXAME")};
         }},
        {"remove query", [](LayoutDocument &d) { d.removeQuery(0); },
         [](const ReportLayout &l) {
             return l.queries.isEmpty();
         }},
        {"title", [](LayoutDocument &d) { d.setTitle(QStringLiteral("Ficha resumida")); },
         [](const ReportLayout &l) {
             return l.title == QStringLiteral("Ficha resumida");
         }},
    };

    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same layout, because the expected numbers do not build on
        // earlier edits.
        document.reset(test::sampleLayout(), QString());
        const ReportLayout before = document.layout();
        c.edit(document);
        const ReportLayout after = document.layout();
        // The code field already lies at (0, 0), so it cannot go further up or left. Nothing
        // changes, and there is no step to undo, which the checks below would demand.
        if (std::string(c.name) == "move stops at the band's edge") {
            EXPECT_EQ(after.bands.at(1).elements.first().geometry.topLeft(), QPointF(0, 0));
            EXPECT_EQ(document.undoStack()->count(), 0) << "a change to nothing is no step";
            continue;
        }
        EXPECT_TRUE(c.expected(after));
        // Edits of several elements must also count as one step.
        EXPECT_EQ(document.undoStack()->count(), 1);
        EXPECT_TRUE(document.isDirty());
        document.undoStack()->undo();
        EXPECT_TRUE(document.layout() == before);
        // Undoing back to the state of the reset makes the document clean again.
        EXPECT_FALSE(document.isDirty());
        document.undoStack()->redo();
        EXPECT_TRUE(document.layout() == after);
    }
}

TEST_F(LayoutDocumentTest, InvalidTargetsAreRefused)
{
    // The detail band has elements 0 to 2.
    EXPECT_THROW(document.removeElements({{1, 7, false}}), Error);
    EXPECT_THROW(document.setBandHeight(5, 10), Error);
    EXPECT_THROW(document.addElements(-1, false, {ReportElement{}}), Error);
    // Query names are compared without regard to case, so this one collides with qryExames.
    EXPECT_THROW(document.addQuery({QStringLiteral("QRYEXAMES"), QStringLiteral("SELECT 1")}),
                 Error);
    // Clipboard text can come from anywhere: both text that is no JSON and JSON of another format
    // are refused.
    EXPECT_THROW(document.pasteElements("not json", 0, false), Error);
    EXPECT_THROW(document.pasteElements(R"({"format":"other"})", 0, false), Error);
    // A refused edit must leave nothing in the undo history.
    EXPECT_EQ(document.undoStack()->count(), 0);
}

TEST_F(LayoutDocumentTest, TypingSqlIsOneUndoStepPerQuery)
{
    for (const QString &sql : {QStringLiteral("SELECT"), QStringLiteral("SELECT *"),
                               QStringLiteral("SELECT * FROM T WHERE A = :P_A")}) {
        document.setQuery(0, {QStringLiteral("qryExames"), sql});
    }
    // Consecutive changes to the same query are merged, so one undo takes back the whole typing.
    EXPECT_EQ(document.undoStack()->count(), 1);
    document.removeElements({kMemo});
    document.setQuery(0, {QStringLiteral("qryExames"), QStringLiteral("SELECT 2")});
    // The merged typing, the removal and the new SQL text make three steps. The last does not join
    // the first because the removal lies between them.
    EXPECT_EQ(document.undoStack()->count(), 3) << "an edit in between starts a new step";
    document.undoStack()->undo();
    document.undoStack()->undo();
    document.undoStack()->undo();
    EXPECT_TRUE(document.layout() == test::sampleLayout());
}

TEST_F(LayoutDocumentTest, SignalsChangesAndDirtiness)
{
    QSignalSpy changed(&document, &LayoutDocument::changed);
    QSignalSpy dirty(&document, &LayoutDocument::dirtyChanged);
    document.moveElements({kMemo}, QPointF(1, 0));
    document.undoStack()->undo();
    // The move and its undo are each announced once.
    EXPECT_EQ(changed.count(), 2);
    // Stops here on a wrong count, since the lines below read both signals by position.
    ASSERT_EQ(dirty.count(), 2);
    EXPECT_TRUE(dirty.at(0).at(0).toBool());
    EXPECT_FALSE(dirty.at(1).at(0).toBool());
}

// Compares what a reader of the pages would see: every text, line and box where it lies.
void expectSamePages(const FilledPages &a, const FilledPages &b)
{
    // The counts are asserted before each loop because the loops index both sides. Positions are
    // compared exactly, as both sides come from the same calculation.
    ASSERT_EQ(a.size(), b.size());
    for (int p = 0; p < a.size(); ++p) {
        ASSERT_EQ(a.at(p).texts.size(), b.at(p).texts.size()) << "page " << p + 1;
        for (int t = 0; t < a.at(p).texts.size(); ++t) {
            EXPECT_EQ(a.at(p).texts.at(t).text, b.at(p).texts.at(t).text);
            EXPECT_EQ(a.at(p).texts.at(t).baseline, b.at(p).texts.at(t).baseline);
        }
        ASSERT_EQ(a.at(p).lines.size(), b.at(p).lines.size());
        for (int l = 0; l < a.at(p).lines.size(); ++l)
            EXPECT_EQ(a.at(p).lines.at(l).line, b.at(p).lines.at(l).line);
        ASSERT_EQ(a.at(p).rects.size(), b.at(p).rects.size());
        for (int r = 0; r < a.at(p).rects.size(); ++r)
            EXPECT_EQ(a.at(p).rects.at(r).rect, b.at(p).rects.at(r).rect);
    }
}

// Adds what filling a report needs: a layout file, records and a database with exams. The document
// is opened from the file rather than reset, so it has a path to save to.
class LayoutFileTest : public LayoutDocumentTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        database
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_designer"));
        database.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(database.open());
        QSqlQuery query(database);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE EXAME (CDFILIAL TEXT, DSEXAME TEXT)")));
        // Two exams belong to branch 0001 and one to 0002, so the query parameter has a visible
        // effect.
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO EXAME VALUES ('0001', 'Glicemia'), "
                                              "('0001', 'Colesterol'), ('0002', 'Ureia')")));
        test::fillSampleRecords(records);
        path = layoutPath(dir.path(), QStringLiteral("NTR600"));
        // The file has to exist before the document can open it.
        saveLayout(test::sampleLayout(), path);
        document.open(path);
    }
    void TearDown() override
    {
        database.close();
        // The member still refers to the connection after closing. It is emptied first because Qt
        // expects no handle in use when a connection is removed.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_designer"));
    }

    // Fills a layout with the fixture's records and database, so two calls differ only by the
    // layout given.
    FilledPages fill(const ReportLayout &layout)
    {
        ReportData data;
        data.records = &records;
        data.database = database;
        data.layoutsDirectory = dir.path();
        // A fixed time keeps output that depends on it equal between two fills.
        data.printTime = QDateTime(QDate(2024, 5, 6), QTime(10, 30));
        // The layout's query needs this parameter. With 0001 it returns Glicemia and Colesterol,
        // but not Ureia.
        data.beforeGetQueryParams = [](TParams &params, bool &) {
            params.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0001"));
        };
        return fillReport(layout, data);
    }

    QTemporaryDir dir;
    QSqlDatabase database;
    ClientDataSet records{QStringLiteral("cdsRelat")};
    QString path;
};

TEST_F(LayoutFileTest, EditedLayoutSavedAndReloadedFillsTheSamePages)
{
    document.moveElements({kNameField}, QPointF(10, 2));
    ReportElement label;
    label.text = QStringLiteral("Paciente:");
    label.geometry = QRectF(120, 0, 30, 5);
    label.font.italic = true;
    document.addElements(1, false, {label});
    document.setBandHeight(1, 24);
    // The order is now fixed by name, putting Colesterol before Glicemia.
    document.setQuery(0, {QStringLiteral("qryExames"),
                          QStringLiteral("SELECT DSEXAME FROM EXAME WHERE CDFILIAL = :P_CDFILIAL "
                                         "ORDER BY DSEXAME")});
    ASSERT_TRUE(document.isDirty());
    document.save();
    EXPECT_FALSE(document.isDirty());

    // Loads from disk independently of the document, so the comparison covers what was written and
    // not what is in memory.
    const ReportLayout reloaded = loadLayout(path);
    EXPECT_TRUE(reloaded == document.layout());
    const FilledPages edited = fill(document.layout());
    expectSamePages(edited, fill(reloaded));

    // Equal pages alone would not show that the edit was printed, because both sides could lack
    // the label.
    bool foundLabel = false;
    for (const TextRun &run : edited.first().texts)
        foundLabel = foundLabel || run.text == QStringLiteral("Paciente:");
    EXPECT_TRUE(foundLabel) << "the edit reaches the pages";
}

TEST_F(LayoutFileTest, FailedWriteLeavesTheOldFileWhole)
{
    // The bytes before the edit are kept, to be compared after the failed save.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();

    ReportElement label;
    // A long text makes the new file clearly larger than the old one, whose size becomes the
    // limit.
    label.text = QString(4000, QLatin1Char('x'));
    document.addElements(0, false, {label});

    // A file size limit makes the write fail half-way, as a full disk would.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    // The limit applies to the whole process, so the old value is kept for putting back.
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    // Lowers only the soft limit; a process may raise that again up to the unchanged hard limit.
    limit.rlim_cur = rlim_t(old.size());
    setrlimit(RLIMIT_FSIZE, &limit);
    // The macro catches the exception, so the lines that restore the limit and the signal handler
    // still run.
    EXPECT_THROW(document.save(), Error);
    setrlimit(RLIMIT_FSIZE, &previous);
    // Restored after the limit. While the limit is low the signal must stay ignored, because by
    // default it ends the process instead of letting the write return an error.
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    EXPECT_TRUE(document.isDirty()) << "the edit is still unsaved";
    // The failed save must not leave a partial or temporary file beside the layout.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("NTR600.json")});
}

TEST(UnknownFieldUses, ListsRecordBandUsesOfMissingFields)
{
    ReportLayout layout = test::sampleLayout();
    layout.bands[1].elements[1].field = QStringLiteral("NMPACI");     // data field, unknown
    layout.bands[1].elements[0].field = QStringLiteral("cdpaciente"); // known, other case
    layout.bands[0].elements[0].field = QStringLiteral("IGNORED");    // a label reads no field
    layout.bands[0].elements[1].printWhen.field = QStringLiteral("IDATIVO"); // condition
    layout.bands[1].printWhen.field = QStringLiteral("NMPACIENTE, DTALTA");  // band condition
    layout.bands[2].elements[0].field = QStringLiteral("COLUNA");            // query column

    const QList<UnknownFieldUse> uses = unknownFieldUses(layout, test::sampleFields());
    // Of the six changes three are reported. The known field in another case, the label and the
    // column of the sub-detail's query do not count.
    ASSERT_EQ(uses.size(), 3);
    EXPECT_EQ(uses.at(0).ref, (ElementRef{0, 1, false}));
    EXPECT_EQ(uses.at(0).field, QStringLiteral("IDATIVO"));
    // Index -1 stands for the band itself. Its condition lists two fields, and NMPACIENTE exists,
    // so just DTALTA is at fault. It comes before the band's elements.
    EXPECT_EQ(uses.at(1).ref, (ElementRef{1, -1, false}));
    EXPECT_EQ(uses.at(2).ref, (ElementRef{1, 1, false}));
    EXPECT_EQ(uses.at(2).message,
              QStringLiteral("Detalhe 1: o campo 'NMPACI' não existe nos dados do relatório."));
    // The untouched sample has no unknown field, although DSEXAME is not among the record fields:
    // it belongs to a query.
    EXPECT_TRUE(unknownFieldUses(test::sampleLayout(), test::sampleFields()).isEmpty());
}

TEST(NextLayoutCode, TakesTheFirstFreeLetter)
{
    QTemporaryDir dir;
    // Even in an empty directory the result carries a letter and is not the plain code.
    EXPECT_EQ(nextLayoutCode(dir.path(), QStringLiteral("NTR600")), QStringLiteral("NTR600B"));
    for (const char *code : {"NTR600", "NTR600B", "NTR600D"})
        saveLayout(newLayout(QString::fromLatin1(code), QString()),
                   layoutPath(dir.path(), QString::fromLatin1(code)));
    // B and D are taken, so the gap at C is used rather than the letter after the last one.
    EXPECT_EQ(nextLayoutCode(dir.path(), QStringLiteral("NTR600")), QStringLiteral("NTR600C"));
    // The code becomes part of a file name, so one that would lead out of the directory is
    // refused.
    EXPECT_THROW(nextLayoutCode(dir.path(), QStringLiteral("../x")), Error);
}

} // namespace
