/*
 * Drives the platform's message table, date field, file dialog, masked field, table models, busy
 * overlay and certificate dialog, and compares what they show with literal Portuguese text. Tests
 * where focus matters run keys and focus moves on live widgets, either inside the main window that
 * MainWindowTest supplies or in a window of their own that is active first. The model tests share
 * a three-row dataset whose cursor position is itself part of what is checked. Where code talks to
 * the desktop, a RecordingHost takes the desktop's place and keeps what it was told, so the order
 * of the calls can be compared.
 */
#include "uifixture.h"

#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/report/regionalfiledialog.h"
#include "platform/ui/basereportform.h"
#include "platform/ui/busyoverlay.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/messages.h"
#include "platform/ui/signingcertificatedialog.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <limits>

using namespace ntr;
using ntr::test::MainWindowTest;

namespace {

TEST(MessagesTest, MsgReturnsEverythingAfterTheFirstBarOfItsLine)
{
    // Only the first bar splits a line, so "DataIni<DataFin|Data inicial | final" keeps its second
    // bar in the text. A line without a bar gives no key, a repeated key keeps its first text, and
    // a bar at the end gives a key with an empty text.
    const TMessages messages(
        {QStringLiteral("Pac_Inf|Paciente deve ser informado."), QStringLiteral("sem barra"),
         QStringLiteral("DataIni<DataFin|Data inicial | final"),
         QStringLiteral("Pac_Inf|segunda linha da mesma chave"), QStringLiteral("Vazio|")});
    const struct
    {
        QString key;
        QString text;
    } cases[] = {
        {"Pac_Inf", "Paciente deve ser informado."},
        {"DataIni<DataFin", "Data inicial | final"},
        {"Vazio", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messages.Msg(c.key), c.text) << c.key.toStdString();
    EXPECT_FALSE(messages.hasKey(QStringLiteral("sem barra")));
    // Keys are compared with their case, so a caller must spell them exactly as the table does.
    EXPECT_FALSE(messages.hasKey(QStringLiteral("pac_inf")));
}

TEST(MessagesTest, UnknownKeyRaisesAnErrorNamingIt)
{
    const TMessages messages({QStringLiteral("Fil_Inf|Filial deve ser informada.")});
    try {
        messages.Msg(QStringLiteral("Pac_Cad"));
        // Reached only when Msg returns. A plain EXPECT_THROW would not let the test look at the
        // message of the error.
        FAIL() << "no error";
    } catch (const Error &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("'Pac_Cad'")));
    }
}

// One typed input and what the field must answer once it has been left. Text that is no date still
// comes back from Text(), while GetDate() gives the zero date, as it does for an empty field; only
// the validation tells the two apart.
struct DateCase
{
    const char *name;
    QString typed;  ///< keys typed into the field
    QString text;   ///< Text()
    bool valid;     ///< CheckValidDate returns normally
    QDateTime date; ///< GetDate()
    // Weekday in Portuguese, empty when the text is no date. The test also takes from it whether
    // the text must have the colour of a valid date.
    QString weekday;
};

class DateEditTest : public MainWindowTest, public ::testing::WithParamInterface<DateCase>
{
};

TEST_P(DateEditTest, TextDateAndValidation)
{
    const DateCase &c = GetParam();
    QLineEdit other(&main);
    TDateEditPlus edit(&main);
    // The palette check below needs a colour that the field's ordinary text does not have.
    edit.setValidDateColor(Qt::blue);
    edit.show();
    other.show();
    edit.setFocus();
    // Typing has to start at the first position of the field. The digits then fill in around the
    // slashes: 05032026 becomes 05/03/2026.
    edit.home(false);
    QTest::keyClicks(&edit, c.typed);
    // The field is left before anything is checked. This also gives the focus a known place, so
    // that the validation is seen either to leave it there or to take it back.
    other.setFocus();

    EXPECT_EQ(edit.Text(), c.text);
    EXPECT_EQ(EmptyString(edit.Text()), c.text.isEmpty());
    EXPECT_EQ(edit.GetDate(), c.date);
    EXPECT_EQ(edit.weekdayName(), c.weekday);
    // Both sides are true for a real date and both false otherwise, so the colour and the weekday
    // name can never disagree.
    EXPECT_EQ(edit.palette().color(QPalette::Text) == QColor(Qt::blue), !c.weekday.isEmpty());
    if (c.valid) {
        EXPECT_NO_THROW(edit.CheckValidDate());
        EXPECT_TRUE(other.hasFocus());
    } else {
        try {
            edit.CheckValidDate();
            ADD_FAILURE() << "no error";
        } catch (const UserError &error) {
            // The test fixes only the start of the message, and UserError as its type, so the rest
            // of the wording may change.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Data inválida: ")));
        }
        EXPECT_TRUE(edit.hasFocus()) << "the field takes the focus before raising";
    }
}

// The cases separate an empty field, which passes, from a filled one that is no date, which does
// not. Four digits leave "12/03/", with no year, and that counts as filled. 29/02/2028 passes
// because 2028 is a leap year, while 31/02/2026 has the right shape and fails only as a calendar
// date.
INSTANTIATE_TEST_SUITE_P(
    Dates,
    DateEditTest,
    ::testing::Values(DateCase{"Untouched", "", "", true, zeroDateTime(), ""},
                      DateCase{"Valid", "05032026", "05/03/2026", true,
                               QDateTime(QDate(2026, 3, 5), QTime(0, 0)), "Quinta"},
                      DateCase{"LeapDay", "29022028", "29/02/2028", true,
                               QDateTime(QDate(2028, 2, 29), QTime(0, 0)), "Terça"},
                      DateCase{"ImpossibleDay", "31022026", "31/02/2026", false, zeroDateTime(),
                               ""},
                      DateCase{"AllZeros", "00000000", "00/00/0000", false, zeroDateTime(), ""},
                      DateCase{"HalfTyped", "1203", "12/03/", false, zeroDateTime(), ""}),
    [](const ::testing::TestParamInfo<DateCase> &info) { return info.param.name; });

TEST(DateEditSetDateTest, ShowsTheDateAndEmptiesForTheZeroDate)
{
    TDateEditPlus edit;
    // The time of 14:30 is given on purpose to be lost: the field holds a day, and GetDate()
    // answers with midnight.
    edit.SetDate(QDateTime(QDate(2026, 1, 4), QTime(14, 30)));
    EXPECT_EQ(edit.Text(), QStringLiteral("04/01/2026"));
    EXPECT_EQ(edit.GetDate(), QDateTime(QDate(2026, 1, 4), QTime(0, 0))) << "no time of day";
    EXPECT_EQ(edit.toolTip(), QStringLiteral("Domingo"));
    edit.SetDate(zeroDateTime());
    EXPECT_EQ(edit.Text(), QString());
    // A list with a single name cannot name a whole week, so it is refused with an error.
    EXPECT_THROW(edit.setNomeSemana({QStringLiteral("Domingo")}), Error);
}

TEST(DateEditCalendarTest, TheButtonPicksADateWhileTheFieldKeepsItsTurn)
{
    QWidget window;
    auto *edit = new TDateEditPlus(&window);
    window.show();
    // Focus and key events need an active window, so the test cannot go on without one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    edit->SetDate(QDateTime(QDate(2026, 3, 5), QTime(0, 0)));

    // The action is associated both with the field it was added to and with the button that shows
    // it. The widget that is not the field is therefore the button.
    QWidget *button = nullptr;
    for (QObject *object : edit->calendarAction()->associatedObjects()) {
        if (auto *widget = qobject_cast<QWidget *>(object); widget && widget != edit)
            button = widget;
    }
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << "a click must not run the field's exit";
    QTest::mouseClick(button, Qt::LeftButton);

    auto *calendar = edit->findChild<QCalendarWidget *>();
    ASSERT_TRUE(calendar);
    ASSERT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 5)) << "opens on the date shown";
    calendar->setSelectedDate(QDate(2026, 3, 9));
    // The key goes to the child of the calendar that holds its focus, as a real key press would.
    // Return then confirms the selected day, and the field takes it over.
    QTest::keyClick(calendar->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(edit->Text(), QStringLiteral("09/03/2026"));
}

using FileDialogTest = MainWindowTest;

// Qt takes sizes and dates from the machine's locale and has no Portuguese for the types.
TEST_F(FileDialogTest, SaysFilesTheRegionalWayAndShowsItsCaptionsWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("exames")));
    QFile file(dir.filePath(QStringLiteral("ficha.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();
    // The file is closed and opened again before its time is set, because writing the bytes stamps
    // the file with the current time and would replace the one given here.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QDateTime written(QDate(2026, 3, 10), QTime(14, 5));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();

    QFileDialog dialog(&main, QStringLiteral("Salvar"), dir.path());
    // Only Qt's own dialog has the model and the child widgets that are read below; a native one
    // would offer neither.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    dialog.show();
    // The regional texts are read through the proxy that lies over the file system model, since
    // that is what the view shows. Without a proxy the test stops here.
    QAbstractProxyModel *shown = dialog.proxyModel();
    ASSERT_TRUE(shown);
    auto *files = qobject_cast<QFileSystemModel *>(shown->sourceModel());
    ASSERT_TRUE(files);
    // The proxy has indexes of its own, so the folder's index must be mapped before it can serve
    // as the parent of the rows.
    const QModelIndex root = shown->mapFromSource(files->index(dir.path()));
    // The file system model reads a folder in the background, so the rows arrive some time after
    // the dialog is shown. The two expected are the folder exames and the file ficha.pdf.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->rowCount(root) == 2; }));
    // Rows are kept by name, so the test does not depend on the order in which the dialog sorts
    // them.
    QMap<QString, QStringList> rows;
    for (int row = 0; row < 2; ++row) {
        QStringList cells;
        for (int column = 1; column < 4; ++column)
            cells << shown->index(row, column, root).data().toString();
        rows.insert(shown->index(row, 0, root).data().toString(), cells);
    }
    // The cells start at column 1, so position 1 of the list is column 2, the type.
    EXPECT_EQ(rows.value(QStringLiteral("exames")).value(1), u"Pasta");
    const QStringList pdf = rows.value(QStringLiteral("ficha.pdf"));
    EXPECT_EQ(pdf, (QStringList{regionalLocale().formattedDataSize(2048), u"Arquivo pdf"_qs,
                                u"10/03/2026 14:05"_qs}));

    auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(list);
    // A column narrower than the size hint of its header section would cut off the caption. Column
    // 0, the name, is left out.
    for (int column = 1; column < 4; ++column)
        EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column))
            << qPrintable(shown->headerData(column, Qt::Horizontal).toString());
    auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
    ASSERT_TRUE(places);
    EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0)) << "\"Computador\" whole";
}

using MaskEditTest = MainWindowTest;

TEST_F(MaskEditTest, EnteringByKeyboardOrProgramSelectsTheWholeTextAClickDoesNot)
{
    QLineEdit other(&main);
    TMaskEdit edit(&main);
    edit.setInputMask(QStringLiteral(">nnnn"));
    edit.setText(QStringLiteral("0001"));
    other.show();
    edit.show();
    // Each reason that stands for the keyboard or for a call from code selects everything. A mouse
    // click leaves the cursor to the user, and a closing popup leaves the text as it was.
    const struct
    {
        Qt::FocusReason reason;
        bool selectsAll;
    } cases[] = {{Qt::TabFocusReason, true},      {Qt::BacktabFocusReason, true},
                 {Qt::ShortcutFocusReason, true}, {Qt::OtherFocusReason, true},
                 {Qt::MouseFocusReason, false},   {Qt::PopupFocusReason, false}};
    for (const auto &c : cases) {
        other.setFocus();
        // Moving the cursor to the end also drops the selection of the round before, so a
        // selection found afterwards can only come from this entry.
        edit.end(false);
        edit.setFocus(c.reason);
        EXPECT_EQ(edit.selectedText(), c.selectsAll ? QStringLiteral("0001") : QString())
            << c.reason;
    }

    // A handler putting the focus where it already is selects the text for the correction.
    edit.home(false);
    putFocus(&edit);
    EXPECT_EQ(edit.selectedText(), QStringLiteral("0001"));
    // The selected text is replaced by the first key, so 0001 becomes 7 and not 70001.
    QTest::keyClicks(&edit, QStringLiteral("7"));
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
}

class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each row also gets a hidden field, for example x010 for the code 010, which the tests
        // below use to tell hidden columns from visible ones.
        ntr::test::fillCodes(
            dataSet,
            {{"001", "João Conceição"}, {"002", "MARIA DA SILVA"}, {"010", "Antônio Souza"}});
        dataSet.next(); // the cursor on the second row, to see that reading keeps it there
    }
    ClientDataSet dataSet{QStringLiteral("cdsTeste")};
};

TEST_F(ModelTest, ShowsVisibleFieldsUnderTheirLabelsAndKeepsTheCursor)
{
    DataSetTableModel model(&dataSet);
    EXPECT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Código");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "NOME");
    EXPECT_EQ(model.index(2, 1).data().toString(), "Antônio Souza");
    EXPECT_EQ(model.rowValue(2, u"interno").toString(), "x010") << "hidden fields stay readable";
    // Record numbers count from 1 and model rows from 0. Reading row 2 of the model has left the
    // cursor on record 2, the second row, where SetUp put it; moveCursorTo(2) then goes to the
    // third.
    EXPECT_EQ(dataSet.recNo(), 2);
    model.moveCursorTo(2);
    EXPECT_EQ(dataSet.fieldByName(u"CODIGO").asString(), "010");
}

TEST_F(ModelTest, FilterMatchesAnyVisibleColumnIgnoringCaseAndAccents)
{
    DataSetTableModel model(&dataSet);
    model.setCheckable(true);
    DataSetFilterModel filter;
    filter.setSourceModel(&model);
    // The text may match anywhere in a column, so "01" finds both 001 and 010. Spaces around it
    // are ignored, and an empty text lets every row through.
    const struct
    {
        QString text;
        QList<int> rows;
    } cases[] = {
        {"", {0, 1, 2}},   {"conceicao", {0}}, {"ANTONIO", {2}},
        {"01", {0, 2}},    {"silva", {1}},     {"x010", {}}, // hidden column not searched
        {"  maria ", {1}},
    };
    for (const auto &c : cases) {
        filter.setSearchText(c.text);
        QList<int> rows;
        // The filter numbers its rows anew, so each one is mapped back to its row in the dataset
        // before the comparison.
        for (int row = 0; row < filter.rowCount(); ++row)
            rows << filter.sourceRow(row);
        EXPECT_EQ(rows, c.rows) << c.text.toStdString();
    }
}

class BusyOverlayTest : public MainWindowTest
{
};

TEST_F(BusyOverlayTest, CoversTheWindowAndSwallowsItsInputUntilStopped)
{
    auto *edit = new QLineEdit(&main);
    edit->show();
    edit->setFocus();
    BusyOverlay overlay(&main);
    overlay.start(6);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.geometry(), main.rect());
    EXPECT_EQ(overlay.caption(), QStringLiteral("Buscando os dados do relatório..."));
    overlay.setProgress(QStringLiteral("Consulta 3 de 12"));
    EXPECT_EQ(overlay.progress(), QStringLiteral("Consulta 3 de 12"));
    // The keys are sent to the edit itself, which still has the focus. Covering it is not enough:
    // the overlay must stop the events before they arrive.
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QString());
    EXPECT_TRUE(edit->hasFocus()) << "showing the overlay moves no focus";

    overlay.stop();
    EXPECT_FALSE(overlay.isVisible());
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    // The number given to start() chooses the caption: 6 is the search for the report's data and 0
    // the opening of a screen.
    EXPECT_EQ(BusyOverlay::captionForKind(0), QStringLiteral("Abrindo a tela..."));
}

// A batch reports progress far more often than anyone can read it: the drawn caption lags the
// latest by at most the progress interval, and is always the latest when drawn.
TEST_F(BusyOverlayTest, ProgressCaptionAdvancesWhileRepaintsAreThrottled)
{
    const auto consultation = [](int n) {
        return QStringLiteral("Consulta %1 de 100000").arg(n);
    };
    {
        // The second argument is the least time between two repaints. With the largest int no
        // repaint falls due during the test, so progress() moves on while shownProgress() stays
        // empty.
        BusyOverlay neverAgain(&main, std::numeric_limits<int>::max());
        neverAgain.start(6);
        for (int n = 1; n <= 3; ++n)
            neverAgain.setProgress(consultation(n));
        EXPECT_EQ(neverAgain.progress(), consultation(3));
        EXPECT_EQ(neverAgain.shownProgress(), QString()) << "throttled calls draw nothing";
    }
    {
        // With an interval of 0 each call is due at once, so the drawn text keeps up with every
        // number.
        BusyOverlay everyCall(&main, 0);
        everyCall.start(6);
        for (int n = 1; n <= 3; ++n) {
            everyCall.setProgress(consultation(n));
            EXPECT_EQ(everyCall.shownProgress(), consultation(n));
        }
    }
    BusyOverlay overlay(&main);
    overlay.start(6);
    QStringList shown;
    QElapsedTimer guard;
    guard.start();
    // This part runs with the default interval and real time. It calls as fast as it can until
    // three different captions were drawn, and gives up after 30 seconds so that a caption that
    // never changes fails the test and does not hang it.
    for (int n = 1; shown.size() < 3 && guard.elapsed() < 30000; ++n) {
        overlay.setProgress(consultation(n));
        // A text other than the last one noted means that this very call has repainted, so it must
        // show the number just passed.
        if (overlay.shownProgress() != (shown.isEmpty() ? QString() : shown.last())) {
            EXPECT_EQ(overlay.shownProgress(), consultation(n)) << "a repaint draws the latest";
            shown << overlay.shownProgress();
        }
    }
    EXPECT_EQ(shown.size(), 3) << "the caption on the display advances";
}

TEST(BusyScopeTest, HidesOnTheErrorPath)
{
    ntr::test::RecordingHost host;
    QWidget window;
    try {
        // The scope ends while the error unwinds the block, so the overlay is hidden before the
        // catch runs and cannot stay on a window whose work has failed.
        BusyScope busy(&window, 6);
        ShowAviProgress(QStringLiteral("Consulta 1 de 2"));
        throw UserError(QStringLiteral("falhou"));
    } catch (const UserError &) {
    }
    EXPECT_EQ(host.busyEvents, QStringList({"show:6", "progress:Consulta 1 de 2", "hide"}));
}

} // namespace

namespace {

/** The widget a screen reader names for the focus: a spin box's or dialog button's own. */
QString focusedName()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *button = qobject_cast<QAbstractButton *>(focus))
        return withoutMnemonic(button->text());
    if (auto *edit = qobject_cast<QLineEdit *>(focus))
        return edit->objectName();
    // Any other widget is named by its class, so that a failed comparison shows where Tab went.
    // With no focus at all the name is empty.
    return focus ? QString::fromLatin1(focus->metaObject()->className()) : QString();
}

} // namespace

TEST(SigningDialogTest, EveryFieldHasAMnemonicAndTabReachesEveryChoice)
{
    test::RecordingHost host;
    SigningCertificateDialog dialog;
    dialog.edtArquivo->setObjectName(QStringLiteral("edtArquivo"));
    dialog.edtArquivo->setText(QStringLiteral("/home/ana/certificado.pfx"));
    dialog.edtSenha->setText(QStringLiteral("x"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    dialog.rbtArquivo->setFocus();
    QStringList reached;
    // Each Tab is sent to the widget that has the focus at that moment, starting from the radio
    // button for the file, so the list gives the order in which a user meets the controls.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << focusedName();
    }
    EXPECT_EQ(reached, QStringList({"edtArquivo", "Procurar...", "Certificado de um banco NSS",
                                    "edtSenha", "Assinar"}));

    QSet<QChar> letters;
    for (QWidget *widget : dialog.findChildren<QWidget *>()) {
        QString caption;
        if (auto *label = qobject_cast<QLabel *>(widget))
            caption = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            caption = button->text();
        // Widgets without a caption, such as the line edits, have nothing that could carry a
        // mnemonic.
        if (caption.isEmpty())
            continue;
        const qsizetype marker = caption.indexOf(u'&');
        ASSERT_GE(marker, 0) << qPrintable(caption) << " has no mnemonic";
        // Alt works without regard to case, so the letters are compared in lower case. Two
        // controls with the same letter would make Alt and that letter ambiguous.
        const QChar letter = caption.at(marker + 1).toLower();
        EXPECT_FALSE(letters.contains(letter)) << qPrintable(caption);
        letters.insert(letter);
    }
    // The focus is on the button Assinar after the last Tab, so reaching the password field is the
    // work of the mnemonic alone.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edtSenha) << "Alt+S goes to the password";
}

TEST(SigningDialogTest, OffersTheFileChosenLastAndNeverKeepsThePassword)
{
    test::RecordingHost host;
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("janelas.ini")), QSettings::IniFormat);
    // Set before the first dialog exists, so that both dialogs use this file and the user's own
    // settings stay untouched.
    host.windowSettingsFile = &settings;
    const QString file = QStringLiteral("/home/ana/certificado.pfx");
    {
        SigningCertificateDialog dialog;
        dialog.edtArquivo->setText(file);
        dialog.edtSenha->setText(QStringLiteral("segredo-da-ana"));
        // Taking the certificate is the step that remembers the file. The dialog is then
        // destroyed, so the second one can know the path only from the settings.
        dialog.takeCertificate();
    }
    SigningCertificateDialog again;
    EXPECT_EQ(again.edtArquivo->text(), file);
    EXPECT_TRUE(again.edtSenha->text().isEmpty());
    // QSettings holds changes back in memory. Without writing them out, the search of the file
    // below could miss a password that was stored.
    settings.sync();
    QFile kept(settings.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The raw bytes are searched, so the password would be found under whatever key it was kept.
    EXPECT_FALSE(kept.readAll().contains("segredo-da-ana"));
}
