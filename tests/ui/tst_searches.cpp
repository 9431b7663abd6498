/*
 * Drives the search dialogs from the outside: a list whose checked codes go into a string, a
 * button that leads to a picked row, and a search answered by a scripted server. Each test that
 * needs a dialog first queues an answer on the recording host and then makes the call that opens
 * it; the queued lambda plays the user and its return value is the dialog's outcome. Results are
 * read back from the code string, the event list or the data set's current row. Errors arrive
 * either as exceptions or in the host's error list, and the tests tell the two apart.
 */
#include "uifixture.h"

#include "platform/core/errors.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/pesquisalista.h"
#include "platform/ui/pesquisarserv.h"
#include "platform/ui/searchdialog.h"
#include "tests/support/printers.h"
#include "tests/support/scriptedserver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using namespace ntr;
using ntr::test::MainWindowTest;

namespace {

// Throws instead of returning null, so an answer lambda can use the reference at once.
SearchDialog &searchDialog(QDialog &dialog)
{
    auto *search = qobject_cast<SearchDialog *>(&dialog);
    if (!search)
        throw std::logic_error("not a search dialog");
    return *search;
}

/** Codes of the checked rows, in row order, as the dialog shows them. */
QStringList checkedCodes(const SearchDialog &dialog)
{
    QStringList codes;
    for (int row : dialog.model()->checkedRows())
        codes << dialog.model()->rowValue(row, u"CODIGO").toString();
    return codes;
}

// The rows are sorted neither by code nor by name: 011 is row 0, 001 is row 1 and 003 is row 2. A
// result in source order therefore cannot be mistaken for a sorted one.
class PesquisaListaTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ntr::test::fillCodes(
            dataSet, {{"011", "Bioimpedância"}, {"001", "Antropometria"}, {"003", "Calorimetria"}});
    }
    ClientDataSet dataSet{QStringLiteral("cdsMetodo")};
    DataSource source{&dataSet};
    // The part before the bar is expected as the window title, the part after it as the message
    // for an empty source.
    const QString titles = QStringLiteral("Método de Avaliação|Não há método de avaliação "
                                          "cadastrado.");
};

TEST_F(PesquisaListaTest, StartsFromTheChosenCodesAndWritesThemInSourceOrder)
{
    // Given in the opposite order to the rows, so the checks read back as 011, 003 and the list
    // written at the end show that the order comes from the source and not from this string.
    QString codes = QStringLiteral("003,011");
    QStringList shownChecked;
    host.answerNextDialog([&](QDialog &dialog) {
        SearchDialog &list = searchDialog(dialog);
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Método de Avaliação"));
        shownChecked = checkedCodes(list);
        // The filter leaves one row in view, yet the result still holds 003 and 011: rows hidden
        // by the filter keep their checks.
        list.filterEdit()->setText(QStringLiteral("antropo"));
        EXPECT_EQ(list.filterModel()->rowCount(), 1);
        list.view()->setFocus();
        // Row 1 counts in the unfiltered source, where it is 001; the filtered view has a row 0
        // only. Space then turns its check on.
        list.setCurrentRow(1);
        QTest::keyClick(list.view(), Qt::Key_Space);
        return QDialog::Accepted;
    });
    PesquisaLista(&source, QStringLiteral("CODIGO"), titles, false, codes);
    EXPECT_EQ(shownChecked, QStringList({"011", "003"}));
    EXPECT_EQ(codes, QStringLiteral("011,001,003"));
    EXPECT_EQ(host.errors, QStringList());
}

TEST_F(PesquisaListaTest, MarkAndUnmarkAll)
{
    const struct
    {
        const char *button;
        QString result;
    } cases[] = {{"mark", "011,001,003"}, {"unmark", ""}};
    for (const auto &c : cases) {
        QString codes = QStringLiteral("001");
        host.answerNextDialog([&](QDialog &dialog) {
            SearchDialog &list = searchDialog(dialog);
            (QString::fromLatin1(c.button) == "mark" ? list.markAllButton()
                                                     : list.unmarkAllButton())
                ->click();
            return QDialog::Accepted;
        });
        PesquisaLista(&source, QStringLiteral("CODIGO"), titles, false, codes);
        EXPECT_EQ(codes, c.result) << c.button;
    }
}

TEST_F(PesquisaListaTest, CancelLeavesTheCodeListUnchanged)
{
    QString codes = QStringLiteral("001");
    host.answerNextDialog([](QDialog &dialog) {
        // Accepting after this click would give 011,001,003, so an unchanged 001 shows that the
        // string is written only when the dialog is accepted.
        searchDialog(dialog).markAllButton()->click();
        return QDialog::Rejected;
    });
    PesquisaLista(&source, QStringLiteral("CODIGO"), titles, false, codes);
    EXPECT_EQ(codes, QStringLiteral("001"));
}

TEST_F(PesquisaListaTest, AnEmptySourceRaisesTheEmptyListMessage)
{
    dataSet.emptyDataSet();
    QString codes = QStringLiteral("001");
    try {
        PesquisaLista(&source, QStringLiteral("CODIGO"), titles, false, codes);
        FAIL() << "no error";
    } catch (const UserError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Não há método de avaliação cadastrado."));
    }
    EXPECT_EQ(codes, QStringLiteral("001"));
    EXPECT_EQ(host.pendingDialogAnswers(), 0);
    EXPECT_EQ(host.errors, QStringList()) << "no dialog was opened";
}

// Reuses the three rows of the list tests and records callbacks and dialogs in one list of events,
// so a test can compare their order as well as their presence.
class BtnPesquisaTest : public PesquisaListaTest
{
protected:
    void SetUp() override
    {
        PesquisaListaTest::SetUp();
        button.setTitle(QStringLiteral("Filial"));
        button.setDataSource(&source);
        button.setEmptyError(QStringLiteral("Não há filial cadastrada."));
        button.OnBeforePesq = [this](QObject *sender, bool &) {
            EXPECT_EQ(sender, &button);
            events << QStringLiteral("before");
        };
        button.OnAfterPesq = [this](QObject *) {
            // Reads the current row at the moment of the callback: "after:003" proves that the
            // picked row was current by then, not only when the click returned.
            events << QStringLiteral("after:") + dataSet.fieldByName(u"CODIGO").asString();
        };
    }

    void answerPick(int row, int code = QDialog::Accepted)
    {
        // Row and code are captured by value because the lambda runs during a later click, when
        // this function has returned. A rejected answer still moves the current row, so a cancel
        // is tested with a row selected.
        host.answerNextDialog([this, row, code](QDialog &dialog) {
            SearchDialog &search = searchDialog(dialog);
            events << QStringLiteral("dialog:") + search.windowTitle();
            search.setCurrentRow(row);
            if (code == QDialog::Accepted)
                search.accept();
            return code;
        });
    }

    TBtnPesquisa button;
    QStringList events;
};

TEST_F(BtnPesquisaTest, OwnSearchRunsBeforeDialogAfterWithThePickedRowCurrent)
{
    answerPick(2);
    button.click();
    EXPECT_EQ(events, QStringList({"before", "dialog:Filial", "after:003"}));
    EXPECT_EQ(host.errors, QStringList());
}

TEST_F(BtnPesquisaTest, CancelOrAStopInBeforeEndTheSearch)
{
    answerPick(2, QDialog::Rejected);
    button.click();
    // The first click was cancelled and gave no "after" event. For the second no answer is queued:
    // setting the flag to false has to end the search before a dialog opens.
    button.OnBeforePesq = [this](QObject *, bool &go) {
        events << QStringLiteral("before:stop");
        go = false;
    };
    button.click();
    EXPECT_EQ(events, QStringList({"before", "dialog:Filial", "before:stop"}));
}

TEST_F(BtnPesquisaTest, OnClickReplacesTheOwnSearch)
{
    button.OnClick = [this](QObject *) {
        events << QStringLiteral("click");
    };
    button.click();
    EXPECT_EQ(events, QStringList({"click"}));
    EXPECT_EQ(host.errors, QStringList()) << "no dialog was opened";
}

TEST_F(BtnPesquisaTest, NoRowsShowsTheEmptyErrorOnce)
{
    dataSet.emptyDataSet();
    button.click();
    EXPECT_EQ(events, QStringList({"before"}));
    EXPECT_EQ(host.errors, QStringList({"Não há filial cadastrada."}));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST_F(BtnPesquisaTest, EnterInTheFilterBoxPicksTheFirstMatch)
{
    host.answerNextDialog([](QDialog &dialog) {
        SearchDialog &search = searchDialog(dialog);
        dialog.show();
        QTest::keyClicks(search.filterEdit(), QStringLiteral("calori"));
        QTest::keyClick(search.filterEdit(), Qt::Key_Return);
        // Returns what the dialog itself decided: if Enter did not accept it, the "after" event
        // would be missing.
        return dialog.result();
    });
    button.click();
    EXPECT_EQ(events, QStringList({"before", "after:003"}));
}

TEST_F(BtnPesquisaTest, EndAndHomeInTheListGoToTheLastAndTheFirstRow)
{
    host.answerNextDialog([](QDialog &dialog) {
        SearchDialog &search = searchDialog(dialog);
        dialog.show();
        QTest::keyClick(search.filterEdit(), Qt::Key_Down);
        QTest::keyClick(search.view(), Qt::Key_End);
        EXPECT_EQ(search.currentRow(), search.model()->rowCount() - 1);
        QTest::keyClick(search.view(), Qt::Key_Home);
        EXPECT_EQ(search.currentRow(), 0);
        QTest::keyClick(search.view(), Qt::Key_End);
        QTest::keyClick(search.view(), Qt::Key_Return);
        return dialog.result();
    });
    button.click();
    EXPECT_EQ(events, QStringList({"before", "after:003"}));
}

class PesquisarServTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Pesquisar_Serv is handed no address, so the scripted server's port and key are put in
        // the host's context for it.
        host.context.webPort = server.port();
        host.context.accessKey = server.accessKey();
        dataSet.setFieldDefs({ntr::FieldDef::text(QStringLiteral("CDPACIENTE"), 12),
                              ntr::FieldDef::text(QStringLiteral("NMPACIENTE"), 80)});
        dataSet.createDataSet();
    }

    void serve(const QList<QVariantList> &rows)
    {
        // The rows are captured by value because the handler is called after this function has
        // returned. It ignores the request's parameters; the test that cares about them reads the
        // recorded calls.
        server.on(QStringLiteral("Pesquisar"), [this, rows](const QJsonArray &) {
            return QJsonValue(ntr::test::ScriptedServer::reply(
                ntr::test::ScriptedServer::packet(dataSet.fieldDefs(), rows)));
        });
    }

    bool search()
    {
        return Pesquisar_Serv(&source, QStringLiteral("Paciente"),
                              {QStringLiteral("SELECT CDPACIENTE, NMPACIENTE"),
                               QStringLiteral("FROM PACIENTE WHERE CDFILIAL = :P_CDFILIAL")},
                              QStringLiteral("{\"P_CDFILIAL\":\"0001\"}"), true);
    }

    ntr::test::ScriptedServer server;
    ClientDataSet dataSet{QStringLiteral("cdsPaciente")};
    DataSource source{&dataSet};
};

TEST_F(PesquisarServTest, SendsTheStatementAndParametersAndLeavesThePickedRowCurrent)
{
    serve({{QStringLiteral("000000000007"), QStringLiteral("Ana")},
           {QStringLiteral("000000000042"), QStringLiteral("Bruno")}});
    host.answerNextDialog([](QDialog &dialog) {
        searchDialog(dialog).setCurrentRow(1);
        dialog.accept();
        return QDialog::Accepted;
    });
    ASSERT_TRUE(search());
    EXPECT_EQ(dataSet.fieldByName(u"CDPACIENTE").asString(), QStringLiteral("000000000042"));
    const QList<ntr::test::RecordedCall> calls = server.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].server, QStringLiteral("Pesquisa"));
    EXPECT_EQ(calls[0].method, QStringLiteral("Pesquisar"));
    // The two statement lines arrive joined by a newline, and the parameters travel as JSON text
    // inside a string, not as an object.
    EXPECT_EQ(calls[0].params,
              QJsonArray({QStringLiteral("SELECT CDPACIENTE, NMPACIENTE\nFROM PACIENTE WHERE "
                                         "CDFILIAL = :P_CDFILIAL"),
                          QStringLiteral("{\"P_CDFILIAL\":\"0001\"}")}));
}

TEST_F(PesquisarServTest, CancelReturnsFalse)
{
    serve({{QStringLiteral("000000000007"), QStringLiteral("Ana")}});
    host.answerNextDialog([](QDialog &) { return QDialog::Rejected; });
    EXPECT_FALSE(search());
}

TEST_F(PesquisarServTest, NoRowsAndServerFailuresRaise)
{
    serve({});
    EXPECT_THROW(search(), UserError);
    // Takes the place of the empty reply registered above for the same method, so the same search
    // now ends in a ServerError instead of a UserError.
    server.fail(QStringLiteral("Pesquisar"), QStringLiteral("Instrução não permitida."));
    try {
        search();
        FAIL() << "no error";
    } catch (const ServerError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Instrução não permitida.")));
    }
    EXPECT_EQ(host.pendingDialogAnswers(), 0);
    EXPECT_EQ(host.errors, QStringList());
}

} // namespace
