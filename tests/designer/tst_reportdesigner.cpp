/*
 * Drives the report designer window with Qt mouse, key, wheel and drop events and checks what
 * becomes of the layout document, the layout files and the dialogs. The fixture prepares a
 * temporary directory with one saved layout, three records and an in-memory SQLite database, and
 * passes them to the window in one request, which a test may change before opening it. Results are
 * read from the document or from files loaded again. Modal dialogs are answered by the recording
 * host: a test queues a callback first, then triggers the action that raises the dialog, and finds
 * reported errors in the host's list.
 */
#include "platform/report/designer/designercanvas.h"
#include "platform/report/designer/fieldlist.h"
#include "platform/report/designer/querypanel.h"
#include "platform/report/designer/reportdesigner.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportpreview.h"
#include "tests/designer/designerfixtures.h"
#include "tests/support/recordinghost.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ntr;

namespace {

// Both refer to band 1, the detail band, by position: first the band, then the element in its
// list. Element 0 starts at (0, 0) and measures 20 by 5 mm; element 1 is 80 mm wide. They stay
// valid only as long as nothing in front of them is removed or inserted.
const ElementRef kCodeField{1, 0, false};
const ElementRef kNameField{1, 1, false};

// GoogleTest builds a new fixture object for each test, so edits, files and counters of one test
// do not reach the next. The order of the members matters: source takes the address of records,
// and the window, declared last, works with what stands above it.
class ReportDesignerTest : public ::testing::Test
{
protected:
    // The test body runs only if no ASSERT fails here, so tests can count on the tables, the
    // records and the saved layout. A test that needs another starting point changes the file, the
    // tables or request before it calls openDesigner.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The connection has a name of its own and leaves Qt's default connection alone. A
        // :memory: database lives inside its connection, so the tables last until it is closed and
        // there is no database file to remove.
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                             QStringLiteral("tst_designer_ui"));
        database.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(database.open());
        QSqlQuery query(database);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE EXAME (CDFILIAL TEXT, DSEXAME TEXT)")));
        // Two rows belong to branch 0001 and one to 0002. A query filtered by P_CDFILIAL, which
        // the hook below sets to 0001, finds two of the three, and that tells a bound parameter
        // from an ignored one.
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO EXAME VALUES ('0001', 'Glicemia'), "
                                              "('0001', 'Colesterol'), ('0002', 'Ureia')")));
        test::fillSampleRecords(records);
        saveLayout(test::sampleLayout(), layoutPath(dir.path(), QStringLiteral("NTR600")));

        request.layoutsDirectory = dir.path();
        request.reportCode = QStringLiteral("NTR600");
        request.layoutCode = QStringLiteral("NTR600");
        request.records = &source;
        request.database = database;
        // Plays the screen that supplies query parameters. Every call is counted, and only
        // P_CDFILIAL gets a value, so a query with a parameter of another name comes back from
        // here without one. The lambda captures this and may be called only while the fixture
        // lives.
        request.beforeGetQueryParams = [this](TParams &params, bool &) {
            ++parameterRequests;
            if (TParam *branch = params.findParam(QStringLiteral("P_CDFILIAL")))
                branch->setAsString(QStringLiteral("0001"));
        };
        request.novoCaption = QStringLiteral("Título do relatório");
        request.novoPrompt = QStringLiteral("Informe o título do relatório:");
    }

    void TearDown() override
    {
        // The window goes first, while the connection it works on is still open. QWidget's
        // destructor sends no close event, so a test that ends with unsaved edits does not meet
        // the save question here.
        designer.reset();
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst_designer_ui"));
    }

    // Loads the layout from disk at this moment, so changes to the saved file must come before the
    // call. The wait is needed because Qt gives keyboard focus only inside the active window, and
    // the key tests send their keys to the focused canvas. It returns void because ASSERT_TRUE
    // leaves a function with a plain return.
    void openDesigner()
    {
        designer = std::make_unique<ReportDesigner>(request);
        designer->openLayout(QStringLiteral("NTR600"));
        designer->show();
        designer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(designer.get()));
        canvas()->setFocus();
    }

    DesignerCanvas *canvas() const { return designer->canvas(); }
    // In a Qt scroll area the viewport is the widget that receives mouse and drop events, so these
    // go here, while keys go to the canvas. The rectangles from elementRect and bandRect are used
    // as positions in this widget.
    QWidget *page() const { return canvas()->viewport(); }
    QRectF geometry(const ElementRef &ref) const
    {
        return designer->document()->element(ref).geometry;
    }
    // Gets the scale from an element known in both units: pixel width over width in millimetres.
    // If the 80 mm field were 320 pixels wide, the result would be 4. A wide element keeps the
    // error from rounding to whole pixels small. Needs an open designer.
    double pixelsPerMm() const
    {
        return canvas()->elementRect(kNameField).width() / geometry(kNameField).width();
    }

    // Takes the place of the application's host. It hands queued callbacks the dialogs as they
    // open, in place of a user, and collects error messages in errors, where tests check both that
    // a message came and that none did.
    test::RecordingHost host;
    QTemporaryDir dir;
    QSqlDatabase database;
    ClientDataSet records{QStringLiteral("cdsRelat")};
    DataSource source{&records};
    DesignerRequest request;
    int parameterRequests = 0;
    std::unique_ptr<ReportDesigner> designer;
};

// The three keys show the three steps: an arrow moves by 1 mm, with Ctrl by 0.1 mm, and with Shift
// it changes the size by 1 mm, here from 20 to 21. Each key press is its own undo step, so three
// times Ctrl+Z leads back to (0, 0, 20, 5), and one Ctrl+Y repeats only the first move.
TEST_F(ReportDesignerTest, ClickSelectsAndArrowKeysMoveResizeAndUndo)
{
    openDesigner();
    QTest::mouseClick(page(), Qt::LeftButton, {}, canvas()->elementRect(kCodeField).center());
    ASSERT_EQ(canvas()->selection(), ElementRefs{kCodeField});

    QTest::keyClick(canvas(), Qt::Key_Right);
    QTest::keyClick(canvas(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(canvas(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(geometry(kCodeField).x(), 1.0, 1e-9);
    EXPECT_NEAR(geometry(kCodeField).y(), 0.1, 1e-9);
    EXPECT_NEAR(geometry(kCodeField).width(), 21.0, 1e-9);

    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(geometry(kCodeField).width(), 20.0, 1e-9);
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(geometry(kCodeField), QRectF(0, 0, 20, 5));
    QTest::keyClick(canvas(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_NEAR(geometry(kCodeField).x(), 1.0, 1e-9);
    EXPECT_TRUE(designer->isWindowModified());
}

// The distances 10.6 and 3.8 mm are no multiples of 2, so the even positions 36 and 4 can only
// come from snapping. Press, move and release together must leave a single undo step, however many
// move events arrive in between.
TEST_F(ReportDesignerTest, DraggingMovesOnTheGridAndHandlesResize)
{
    openDesigner();
    const double s = pixelsPerMm();
    const QPoint start = canvas()->elementRect(kNameField).center();
    QTest::mousePress(page(), Qt::LeftButton, {}, start);
    QTest::mouseMove(page(), start + QPoint(qRound(10.6 * s), qRound(3.8 * s)));
    QTest::mouseRelease(page(), Qt::LeftButton, {},
                        start + QPoint(qRound(10.6 * s), qRound(3.8 * s)));
    EXPECT_EQ(geometry(kNameField), QRectF(36, 4, 80, 5)) << "snapped to the 2 mm grid";
    EXPECT_EQ(designer->document()->undoStack()->count(), 1) << "one drag, one step";

    const QPoint corner = canvas()->elementRect(kNameField).bottomRight() + QPoint(1, 1);
    QTest::mousePress(page(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(page(), corner + QPoint(qRound(-20 * s), qRound(4 * s)));
    QTest::mouseRelease(page(), Qt::LeftButton, {},
                        corner + QPoint(qRound(-20 * s), qRound(4 * s)));
    EXPECT_NEAR(geometry(kNameField).width(), 60, 1e-9);
    EXPECT_NEAR(geometry(kNameField).height(), 9, 1.01);
}

TEST_F(ReportDesignerTest, CtrlClickAndRubberBandSelectSeveralForAligning)
{
    openDesigner();
    // Moves the name field 2 mm down so that aligning the tops has something to change. The
    // selection keeps the order of the clicks, and the first element chosen, the code field, gives
    // the line the others are aligned on.
    designer->document()->moveElements({kNameField}, QPointF(0, 2));
    QTest::mouseClick(page(), Qt::LeftButton, {}, canvas()->elementRect(kCodeField).center());
    QTest::mouseClick(page(), Qt::LeftButton, Qt::ControlModifier,
                      canvas()->elementRect(kNameField).center());
    ASSERT_EQ(canvas()->selection(), (ElementRefs{kCodeField, kNameField}));
    ASSERT_TRUE(designer->action(QStringLiteral("actAlinharTopo"))->isEnabled());
    designer->action(QStringLiteral("actAlinharTopo"))->trigger();
    EXPECT_EQ(geometry(kNameField).top(), 0) << "aligned on the first one chosen";

    QTest::mouseClick(page(), Qt::LeftButton, Qt::ControlModifier,
                      canvas()->elementRect(kNameField).center());
    EXPECT_EQ(canvas()->selection(), ElementRefs{kCodeField}) << "Ctrl+click takes one out again";

    // Between the fields and the memo of the detail band there is only the band.
    const QRect band = canvas()->bandRect(1);
    // The code and name fields now stand at the top of the band and are 5 mm high, so a point 6.5
    // mm down is below both.
    const QPoint empty
        = band.topLeft() + QPoint(qRound(150 * pixelsPerMm()), qRound(6.5 * pixelsPerMm()));
    QTest::mouseClick(page(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(canvas()->selection().isEmpty());
    EXPECT_EQ(canvas()->currentBand(), 1);
    // A drag that starts on bare band draws a selection rectangle, while one that starts on an
    // element would move it. This one runs back to two pixels from the band's corner, touches both
    // fields and stays above the memo, which is why the memo survives the Delete key that follows.
    QTest::mousePress(page(), Qt::LeftButton, {}, empty);
    QTest::mouseMove(page(), band.topLeft() + QPoint(2, 2));
    QTest::mouseRelease(page(), Qt::LeftButton, {}, band.topLeft() + QPoint(2, 2));
    EXPECT_EQ(canvas()->selection(), (ElementRefs{kCodeField, kNameField}));

    QTest::keyClick(canvas(), Qt::Key_Delete);
    ASSERT_EQ(designer->document()->layout().bands.at(1).elements.size(), 1);
    EXPECT_EQ(designer->document()->layout().bands.at(1).elements.first().kind, ElementKind::Memo);
}

TEST_F(ReportDesignerTest, PaletteAndFieldDropsPlaceElements)
{
    openDesigner();
    // The palette action only arms the tool; the click on the page places the element. Afterwards
    // the selection tool is active again and the new element is selected, as reference (0, 2), the
    // third in the header band. A further click would therefore select and not place another
    // label.
    designer->action(QStringLiteral("actTexto"))->trigger();
    const QRect band = canvas()->bandRect(0);
    QTest::mouseClick(page(), Qt::LeftButton, {},
                      band.topLeft() + QPoint(qRound(100 * pixelsPerMm()), 10));
    const QList<ReportElement> &header = designer->document()->layout().bands.at(0).elements;
    ASSERT_EQ(header.size(), 3);
    EXPECT_EQ(header.last().kind, ElementKind::Label);
    EXPECT_EQ(header.last().geometry.x(), 100);
    EXPECT_EQ(canvas()->selection(), (ElementRefs{{0, 2, false}}));
    EXPECT_TRUE(designer->action(QStringLiteral("actSelecionar"))->isChecked());

    struct Drop
    {
        const char *field;
        ElementKind kind;
    };
    // The kind of element follows from the field dropped: the blob field becomes a memo, the date
    // a plain data field. The bytes under the field MIME type are just the field's name.
    for (const Drop &drop :
         {Drop{"TXOBSERVACAO", ElementKind::Memo}, Drop{"DTCONSULTA", ElementKind::DataField}}) {
        SCOPED_TRACE(drop.field);
        QMimeData data;
        data.setData(QString::fromLatin1(kFieldMimeType), QByteArray(drop.field));
        // The band's rectangle is asked for again on every round, and the point lies 20 pixels in
        // from its bottom left corner. The events are built by hand because a real drag would run
        // the platform's own drag loop; a drop is sent only after the enter event was accepted, as
        // Qt itself does.
        const QPointF at = canvas()->bandRect(1).bottomLeft() + QPoint(20, -20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(page(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(page(), &dropEvent);
        const ReportElement &placed = designer->document()->layout().bands.at(1).elements.last();
        EXPECT_EQ(placed.kind, drop.kind);
        EXPECT_EQ(placed.field, QString::fromLatin1(drop.field));
    }

    // One step for the label and one for each of the two drops. After three undos the whole layout
    // has to equal the sample again, which also shows that placing leaves no other trace in it.
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(designer->document()->layout() == test::sampleLayout());
}

TEST_F(ReportDesignerTest, BandBottomEdgeDragsTheHeight)
{
    openDesigner();
    const QRect band = canvas()->bandRect(1);
    // QRect::bottom is the last row inside the band, so the edge to grab is one pixel further
    // down. Dragging it 10 mm down gives a height of 30, and the band whose edge was held becomes
    // the current one.
    const QPoint edge(band.center().x(), band.bottom() + 1);
    QTest::mousePress(page(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(page(), edge + QPoint(0, qRound(10 * pixelsPerMm())));
    QTest::mouseRelease(page(), Qt::LeftButton, {}, edge + QPoint(0, qRound(10 * pixelsPerMm())));
    EXPECT_NEAR(designer->document()->layout().bands.at(1).height, 30, 1e-9);
    EXPECT_EQ(canvas()->currentBand(), 1);
}

// The rows follow the order of the field definitions, with name, type and size as columns. The
// type is shown in Portuguese words, and the blob field at index 3 appears as long text.
TEST_F(ReportDesignerTest, FieldListShowsTheRecordsFields)
{
    openDesigner();
    FieldList *list = designer->fieldList();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("NMPACIENTE"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Texto"));
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("60"));
    EXPECT_EQ(list->topLevelItem(3)->text(1), QStringLiteral("Texto longo"));
}

// The wrong name has to be in the file before the window opens, because the point is the check
// made on loading. The element changed is the one kNameField refers to. Correcting it through
// setElement must clear the list without a save or a reload, so the warnings follow every change
// of the document.
TEST_F(ReportDesignerTest, UnknownFieldsAreListedAsWarnings)
{
    ReportLayout layout = test::sampleLayout();
    layout.bands[1].elements[1].field = QStringLiteral("NMPACI");
    saveLayout(layout, layoutPath(dir.path(), QStringLiteral("NTR600")));
    openDesigner();
    ASSERT_EQ(designer->warningList()->count(), 1);
    EXPECT_EQ(designer->warningList()->item(0)->text(),
              QStringLiteral("Detalhe 1: o campo 'NMPACI' não existe nos dados do relatório."));

    ReportElement fixed = designer->document()->element(kNameField);
    fixed.field = QStringLiteral("NMPACIENTE");
    designer->document()->setElement(kNameField, fixed);
    EXPECT_EQ(designer->warningList()->count(), 0);
}

// One answer to the title dialog: the result code it returns, the text typed, and whether a layout
// must come of it. The name ends up in the test's name, where GoogleTest allows only letters,
// digits and underscores.
struct TitleCase
{
    const char *name;
    int answer;
    const char *title;
    bool created;
};

class NewLayoutTitleTest : public ReportDesignerTest,
                           public ::testing::WithParamInterface<TitleCase>
{
};

TEST_P(NewLayoutTitleTest, AsksTheTitleAndSavesUnderTheNextCode)
{
    const TitleCase &c = GetParam();
    openDesigner();
    designer->document()->moveElements({kCodeField}, QPointF(4, 0));
    QString caption;
    QString prompt;
    // The callback runs while saveAsNewLayout waits for its dialog, so the locals it captures by
    // reference are still alive. A dialog of another class is rejected and leaves caption and
    // prompt empty, which fails the comparisons below. All returns must be int, as the lambda's
    // return type is deduced from them.
    host.answerNextDialog([&](QDialog &dialog) {
        auto *input = qobject_cast<QInputDialog *>(&dialog);
        if (!input)
            return int(QDialog::Rejected);
        caption = input->windowTitle();
        prompt = input->labelText();
        input->setTextValue(QString::fromUtf8(c.title));
        return c.answer;
    });
    EXPECT_EQ(designer->saveAsNewLayout(), c.created);
    EXPECT_EQ(caption, QStringLiteral("Título do relatório"));
    EXPECT_EQ(prompt, QStringLiteral("Informe o título do relatório:"));

    const QList<LayoutEntry> entries = listLayouts(dir.path(), QStringLiteral("NTR600"));
    ASSERT_EQ(entries.size(), c.created ? 2 : 1);
    EXPECT_EQ(designer->result().layoutsChanged, c.created);
    // A created layout gets the next free code, here NTR600B, with the title trimmed of its outer
    // spaces, and the designer goes on with that one, unmodified. The edit made before, x = 4, is
    // in the new file only; NTR600 on disk still has x = 0.
    if (c.created) {
        EXPECT_EQ(entries.at(1).code, QStringLiteral("NTR600B"));
        EXPECT_EQ(entries.at(1).title, QString::fromUtf8(c.title).trimmed());
        const ReportLayout saved = loadLayout(layoutPath(dir.path(), QStringLiteral("NTR600B")));
        EXPECT_EQ(saved.bands.at(1).elements.first().geometry.x(), 4) << "the edits go with it";
        EXPECT_EQ(designer->result().layoutCode, QStringLiteral("NTR600B"));
        EXPECT_FALSE(designer->document()->isDirty());
        EXPECT_EQ(loadLayout(layoutPath(dir.path(), QStringLiteral("NTR600")))
                      .bands.at(1)
                      .elements.first()
                      .geometry.x(),
                  0)
            << "the original stays as it was";
    } else {
        EXPECT_TRUE(designer->document()->isDirty());
    }
    // Only a blank title is reported as an error. Cancelling is an ordinary answer and stays
    // silent. The name is wrapped in std::string because comparing two char pointers would compare
    // addresses.
    EXPECT_EQ(host.errors.isEmpty(), std::string(c.name) != "blank");
}

INSTANTIATE_TEST_SUITE_P(
    Answers,
    NewLayoutTitleTest,
    ::testing::Values(TitleCase{"accepted", QDialog::Accepted, "  Ficha resumida ", true},
                      TitleCase{"cancelled", QDialog::Rejected, "Ficha resumida", false},
                      TitleCase{"blank", QDialog::Accepted, "   ", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlike saving under a new title, this starts from an empty layout of three bands. Its file is
// written at once, so the code is taken even before the first edit.
TEST_F(ReportDesignerTest, NewLayoutStartsEmptyUnderANewCode)
{
    openDesigner();
    host.answerNextDialog([](QDialog &dialog) {
        static_cast<QInputDialog &>(dialog).setTextValue(QStringLiteral("Ficha em branco"));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(designer->newLayoutCommand());
    EXPECT_EQ(designer->document()->layout().code, QStringLiteral("NTR600B"));
    EXPECT_EQ(designer->document()->layout().bands.size(), 3);
    EXPECT_TRUE(QFile::exists(layoutPath(dir.path(), QStringLiteral("NTR600B"))));
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(u'\n').toStdString();
}

// What each button of the save question must lead to: whether the window closes and whether the
// file changes. Yes does both, No only closes, and Cancel does neither.
struct CloseCase
{
    const char *name;
    QMessageBox::StandardButton button;
    bool closed;
    bool saved;
};

class CloseWithChangesTest : public ReportDesignerTest,
                             public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseWithChangesTest, AsksToSaveFirst)
{
    const CloseCase &c = GetParam();
    openDesigner();
    designer->document()->moveElements({kCodeField}, QPointF(6, 0));
    QString question;
    // Clicks the real button and also returns its code, so the answer is the same whether the
    // caller looks at the clicked button or at the dialog's result. The file is then read back: x
    // is 6 if it was saved and still 0 otherwise. No answer left over means the question was
    // really asked.
    host.answerNextDialog([&](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        question = box.text();
        box.button(c.button)->click();
        return int(c.button);
    });
    designer->close();
    EXPECT_EQ(question, QStringLiteral("Salvar alterações?"));
    EXPECT_EQ(designer->isVisible(), !c.closed);
    const ReportLayout onDisk = loadLayout(layoutPath(dir.path(), QStringLiteral("NTR600")));
    EXPECT_EQ(onDisk.bands.at(1).elements.first().geometry.x(), c.saved ? 6 : 0);
    EXPECT_EQ(host.pendingDialogAnswers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers,
                         CloseWithChangesTest,
                         ::testing::Values(CloseCase{"Sim", QMessageBox::Yes, true, true},
                                           CloseCase{"Nao", QMessageBox::No, true, false},
                                           CloseCase{"Cancelar", QMessageBox::Cancel, false,
                                                     false}),
                         [](const auto &info) { return std::string(info.param.name); });

// No answer is queued here, so a question that came up would find none waiting.
TEST_F(ReportDesignerTest, ClosingWithoutChangesAsksNothing)
{
    openDesigner();
    designer->close();
    EXPECT_FALSE(designer->isVisible());
    EXPECT_TRUE(host.errors.isEmpty()) << "no dialog was expected";
}

TEST_F(ReportDesignerTest, SaveWritesTheFileWithCtrlS)
{
    openDesigner();
    designer->document()->setBandHeight(1, 40);
    QTest::keyClick(canvas(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(loadLayout(layoutPath(dir.path(), QStringLiteral("NTR600"))).bands.at(1).height, 40);
    EXPECT_FALSE(designer->isWindowModified());
    EXPECT_TRUE(designer->result().layoutsChanged);
}

// The first run asks for parameters once and shows the two rows of branch 0001. The next two show
// the two ways to fail: a parameter nobody fills is named in the panel's status line and gives no
// rows, while SQL the database refuses goes to the host as an error naming the query. The single
// error at the end proves that the first failure was not reported there as well.
TEST_F(ReportDesignerTest, RunningAQueryAsksTheScreenForParameters)
{
    openDesigner();
    QueryPanel *queries = designer->queryPanel();
    queries->setCurrentQuery(0);
    queries->runCurrentQuery();
    EXPECT_EQ(parameterRequests, 1);
    ASSERT_EQ(queries->results()->rowCount(), 2) << queries->statusText().toStdString();
    EXPECT_EQ(queries->results()->horizontalHeaderItem(0)->text(), QStringLiteral("DSEXAME"));
    EXPECT_EQ(queries->results()->item(0, 0)->text(), QStringLiteral("Glicemia"));

    designer->document()->setQuery(
        0, {QStringLiteral("qryExames"),
            QStringLiteral("SELECT DSEXAME FROM EXAME WHERE CDFILIAL = :P_OUTRO")});
    queries->runCurrentQuery();
    EXPECT_EQ(queries->results()->rowCount(), 0);
    EXPECT_TRUE(queries->statusText().contains(QStringLiteral("P_OUTRO")));

    designer->document()->setQuery(
        0, {QStringLiteral("qryExames"), QStringLiteral("SELECT FROM nada")});
    queries->runCurrentQuery();
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_TRUE(host.errors.first().contains(QStringLiteral("qryExames")));
}

// The label exists only in the document and is not saved, so finding its text proves that the
// preview takes the layout from memory. No query was run before F9, and the count of 3 is one
// request for each of the three sample records.
TEST_F(ReportDesignerTest, PreviewShowsTheCurrentLayoutOverTheRecords)
{
    openDesigner();
    ReportElement label = DesignerCanvas::defaultElement(ElementKind::Label, QPointF(120, 0));
    label.text = QStringLiteral("Novo rótulo");
    designer->document()->addElements(1, false, {label});
    int pages = 0;
    bool found = false;
    host.answerNextDialog([&](QDialog &dialog) {
        auto *preview = qobject_cast<ReportPreview *>(&dialog);
        if (!preview)
            return int(QDialog::Rejected);
        pages = preview->pageCount();
        found = preview->findNext(QStringLiteral("Novo rótulo"));
        return int(QDialog::Accepted);
    });
    QTest::keyClick(canvas(), Qt::Key_F9);
    EXPECT_GE(pages, 1);
    EXPECT_TRUE(found) << "the preview fills the layout being edited";
    EXPECT_EQ(parameterRequests, 3) << "the sub-detail query runs once per record";
}

// Uses the function the application calls, which shows the window as a modal dialog, so the edit
// and the save have to happen inside the queued answer. The title is read back from the directory
// listing, and a layout code without a file ends in LayoutNotFound.
TEST_F(ReportDesignerTest, EntryPointOpensTheChosenLayoutAndReportsSaves)
{
    host.answerNextDialog([](QDialog &dialog) {
        auto &window = static_cast<ReportDesigner &>(dialog);
        EXPECT_EQ(window.document()->layout().code, QStringLiteral("NTR600"));
        window.document()->setTitle(QStringLiteral("Ficha completa"));
        window.save();
        return int(QDialog::Accepted);
    });
    const DesignerResult result = runReportDesigner(request);
    EXPECT_TRUE(result.layoutsChanged);
    EXPECT_EQ(result.layoutCode, QStringLiteral("NTR600"));
    EXPECT_EQ(listLayouts(dir.path(), QStringLiteral("NTR600")).first().title,
              QStringLiteral("Ficha completa"));

    request.layoutCode = QStringLiteral("NTR600X");
    EXPECT_THROW(runReportDesigner(request), LayoutNotFound);
}

TEST_F(ReportDesignerTest, ShowsSizesAndDatesInTheRegionalFormatWhateverTheMachinesLocale)
{
    const QLocale machine;
    // Under the C locale numbers have a decimal point, so the commas and day-first dates expected
    // below cannot come from the default locale. The guard puts the old default back however the
    // test ends, including through a failed ASSERT, since the setting holds for the whole process.
    QLocale::setDefault(QLocale::c());
    const auto restore = qScopeGuard([machine] { QLocale::setDefault(machine); });
    QSqlQuery query(database);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE PACI (DTNASCPACI TEXT, PESO REAL)")));
    // Two ways of writing a date as text, one at midnight and one with a time. The first is shown
    // as the date alone, the second with its hours, minutes and seconds.
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO PACI VALUES "
                                          "('1960-03-15T00:00:00.000', 68.4), "
                                          "('1971-11-02 08:30:00', 70)")));
    openDesigner();
    designer->document()->setQuery(
        0, {QStringLiteral("qryExames"), QStringLiteral("SELECT DTNASCPACI, PESO FROM PACI")});
    QueryPanel *queries = designer->queryPanel();
    queries->setCurrentQuery(0);
    queries->runCurrentQuery();
    ASSERT_EQ(queries->results()->rowCount(), 2) << queries->statusText().toStdString();
    EXPECT_EQ(queries->results()->item(0, 0)->text(), QStringLiteral("15/03/1960"));
    EXPECT_EQ(queries->results()->item(0, 1)->text(), QStringLiteral("68,4"));
    EXPECT_EQ(queries->results()->item(1, 0)->text(), QStringLiteral("02/11/1971 08:30:00"));

    canvas()->setCurrentBand(0);
    QStringList sizes;
    for (const QDoubleSpinBox *spin : designer->findChildren<QDoubleSpinBox *>())
        sizes << spin->text();
    EXPECT_TRUE(sizes.contains(QStringLiteral("15,0 mm"))) << sizes.join(u' ').toStdString();
}

// The two windows a user opens from the screen, as the host makes them.
struct WindowCase
{
    const char *name;
    std::function<std::unique_ptr<QWidget>(const DesignerRequest &)> open;
};

// Both windows go through the same checks. The preview needs nothing from the request, while the
// designer also loads a layout, so that it is measured with its content.
const WindowCase windowCases[] = {
    {"visualizacao",
     [](const DesignerRequest &) -> std::unique_ptr<QWidget> {
         return std::make_unique<ReportPreview>();
     }},
    {"designer",
     [](const DesignerRequest &request) -> std::unique_ptr<QWidget> {
         auto designer = std::make_unique<ReportDesigner>(request);
         designer->openLayout(request.layoutCode);
         return designer;
     }},
};

TEST_F(ReportDesignerTest, PreviewAndDesignerOpenInsideTheScreenAndKeepTheirSize)
{
    QSettings settings(dir.filePath(QStringLiteral("janelas.ini")), QSettings::IniFormat);
    host.windowSettingsFile = &settings;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const WindowCase &window : windowCases) {
        SCOPED_TRACE(window.name);
        std::unique_ptr<QWidget> first = window.open(request);
        first->show();
        EXPECT_TRUE(available.contains(first->frameGeometry()))
            << first->frameGeometry().width() << "x" << first->frameGeometry().height() << " in "
            << available.width() << "x" << available.height();
        // The smallest size the window accepts must stay within 1350 by 680 pixels, whatever the
        // screen of the machine that runs the test.
        const QSize minimum = first->minimumSizeHint();
        EXPECT_LE(minimum.width(), 1366 - 16) << minimum.width();
        EXPECT_LE(minimum.height(), 768 - 48 - 40) << minimum.height();

        // Takes the larger value in each direction, so that the resize is not held back by the
        // minimum: a minimum of 300 by 450 gives 500 by 450. The first window is hidden and
        // destroyed before the second is opened, which then has to take this size from the
        // settings file before it is even shown.
        const QSize chosen = QSize(minimum.width(), minimum.height()).expandedTo(QSize(500, 400));
        first->resize(chosen);
        first->hide();
        first.reset();
        std::unique_ptr<QWidget> second = window.open(request);
        EXPECT_EQ(second->size(), chosen);
    }
}

} // namespace

// Scrolling the panel over a value must not change it; the field being edited takes the wheel.
TEST_F(ReportDesignerTest, TheWheelChangesAPropertyOnlyInTheFieldWithTheFocus)
{
    openDesigner();
    // With the chart tool armed, the click places a chart even though fields lie at this spot, and
    // the new chart is selected. The property panel then shows its number fields; hidden and
    // disabled ones are left out below, as no user could reach them.
    designer->action(QStringLiteral("actGrafico"))->trigger();
    QTest::mouseClick(page(), Qt::LeftButton, {}, canvas()->bandRect(1).topLeft() + QPoint(5, 5));
    const ElementRef chart = canvas()->selection().value(0);
    const ReportElement before = designer->document()->element(chart);
    const int steps = designer->document()->undoStack()->count();
    QList<QAbstractSpinBox *> spins;
    for (QDoubleSpinBox *spin : designer->findChildren<QDoubleSpinBox *>())
        if (spin->isVisibleTo(designer.get()) && spin->isEnabled())
            spins << spin;
    ASSERT_FALSE(spins.isEmpty());
    // One notch of the wheel towards the user: 120 is Qt's unit for a step, and the minus sign is
    // for scrolling down. sendEvent delivers it directly to the field, so neither the pointer's
    // position nor the stacking of widgets matters.
    const auto wheel = [](QWidget *field) {
        const QPointF at(field->width() / 2.0, field->height() / 2.0);
        QWheelEvent event(at, field->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(field, &event);
    };
    // The focus is still on the canvas, so no number field may react. The undo count is compared
    // as well, since a value changed and changed back would leave the geometry equal.
    for (QAbstractSpinBox *spin : spins)
        wheel(spin);
    EXPECT_EQ(designer->document()->element(chart).geometry, before.geometry);
    EXPECT_EQ(designer->document()->undoStack()->count(), steps) << "nothing changed";

    QAbstractSpinBox *edited = spins.constFirst();
    edited->setFocus();
    const QString shown = edited->text();
    wheel(edited);
    EXPECT_NE(edited->text(), shown);
    EXPECT_GT(designer->document()->undoStack()->count(), steps);
}

TEST_F(ReportDesignerTest, ChartFromThePaletteIsEditedInThePropertyEditor)
{
    openDesigner();
    designer->action(QStringLiteral("actGrafico"))->trigger();
    QTest::mouseClick(page(), Qt::LeftButton, {}, canvas()->bandRect(1).topLeft() + QPoint(5, 5));
    const ElementRef chart = canvas()->selection().value(0);
    ASSERT_EQ(designer->document()->element(chart).kind, ElementKind::Chart);

    // The editors are found by object name, so renaming one in the panel breaks this test. They
    // are asked for only once a chart is selected.
    auto *fields = designer->findChild<QLineEdit *>(QStringLiteral("edtGraficoCampos"));
    auto *references = designer->findChild<QLineEdit *>(QStringLiteral("edtGraficoReferencias"));
    auto *xField = designer->findChild<QComboBox *>(QStringLiteral("cbbGraficoCampoX"));
    ASSERT_TRUE(fields && references && xField);
    EXPECT_TRUE(fields->isVisibleTo(designer.get()));
    EXPECT_GE(xField->findText(QStringLiteral("DTCONSULTA")), 0) << "the records' fields offered";

    // Setting text from code does not emit editingFinished, so the test emits it for the two line
    // edits. The combo box needs no such help, as setEditText already announces the change. The
    // text "IMC, DSPESO" becomes two series, the second without its leading space, and "18,5 a 25
    // Eutrofia" is one reference band ending at 25.
    xField->setEditText(QStringLiteral("DTCONSULTA"));
    fields->setText(QStringLiteral("IMC, DSPESO"));
    emit fields->editingFinished();
    references->setText(QStringLiteral("18,5 a 25 Eutrofia"));
    emit references->editingFinished();
    const ChartSpec edited = designer->document()->element(chart).chart;
    EXPECT_EQ(edited.xField, QStringLiteral("DTCONSULTA"));
    ASSERT_EQ(edited.series.size(), 2);
    EXPECT_EQ(edited.series[1].field, QStringLiteral("DSPESO"));
    ASSERT_EQ(edited.references.size(), 1);
    EXPECT_EQ(edited.references[0].to, 25);

    // A word where numbers belong is refused: one error is reported, the chart keeps its previous
    // settings and the field goes back to the last accepted text, so the panel and the document do
    // not drift apart.
    references->setText(QStringLiteral("vinte"));
    emit references->editingFinished();
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_EQ(designer->document()->element(chart).chart, edited)
        << "a refused edit changes nothing";
    EXPECT_EQ(references->text(), QStringLiteral("18,5 a 25 Eutrofia"));
}

TEST_F(ReportDesignerTest, ABandIsMadeASectionHeadingInThePropertyEditor)
{
    openDesigner();
    // Between the fields and the memo of the detail band there is only the band.
    const QPoint empty = canvas()->bandRect(1).topLeft()
                         + QPoint(qRound(150 * pixelsPerMm()), qRound(6.5 * pixelsPerMm()));
    QTest::mouseClick(page(), Qt::LeftButton, {}, empty);
    ASSERT_EQ(canvas()->currentBand(), 1);
    auto *section = designer->findChild<QComboBox *>(QStringLiteral("cbbSecao"));
    ASSERT_TRUE(section);
    EXPECT_EQ(section->currentData().toInt(), int(SectionRole::Content));
    // Looks the entry up by its stored value, so the test depends neither on the order nor on the
    // wording of the list. The choice goes into the document at once, without a further
    // confirmation.
    section->setCurrentIndex(section->findData(int(SectionRole::Heading)));
    EXPECT_EQ(designer->document()->layout().bands.at(1).section, SectionRole::Heading);
    EXPECT_TRUE(designer->document()->isDirty());
}
