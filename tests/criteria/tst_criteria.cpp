/*
 * Drives the criteria part of the screen as a user would, by typing, moving the focus and
 * clicking, and then reads the fields, the focus, the calls the scripted server received and the
 * errors the host recorded. Dialogs are answered by a handler that has to be queued before the
 * click that opens them. Many tests run a table of cases on one open screen, so each pass first
 * resets the fields and records that the pass before may have changed. The last part runs the
 * check sequences of the four commands against one table.
 */
#include "tests/criteria/criteriafixture.h"

#include "platform/ui/btnpesquisa.h"
#include "platform/ui/datasettablemodel.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/errorboundary.h"
#include "platform/ui/searchdialog.h"
#include "tests/support/printers.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace ntr60000::test {
namespace {

using ntr::test::ScriptedServer;

// Throws when the screen opened some other dialog, so a handler never works on a null pointer. The
// reference is good only as long as the dialog lives, that is, inside the handler.
ntr::SearchDialog &searchDialog(QDialog &dialog)
{
    auto *search = qobject_cast<ntr::SearchDialog *>(&dialog);
    if (!search)
        throw std::logic_error("not a search dialog");
    return *search;
}

/** A GetPesqExame reply with these exam codes. */
QJsonObject examReply(const QStringList &codes)
{
    // The mark column is a fixed text of one character, as in the contract of GetPesqExame; the
    // other two leave the type at the default of FieldDef.
    ntr::FieldDef mark;
    mark.name = u"IDMARCADO"_qs;
    mark.type = ntr::FieldType::FixedString;
    mark.size = 1;
    ntr::FieldDef code;
    code.name = u"CDEXAME"_qs;
    code.size = 4;
    ntr::FieldDef name;
    name.name = u"NMEXAME"_qs;
    name.size = 40;
    QList<QVariantList> rows;
    // The values follow the column order given to packet(). The mark is empty, so no exam starts
    // out chosen, and code 0010 gets the name Exame 0010. With no codes the reply still has its
    // columns but no rows.
    for (const QString &c : codes)
        rows.append({QString(), c, u"Exame "_qs + c});
    return ScriptedServer::reply(ScriptedServer::packet({mark, code, name}, rows));
}

// Starts each test with the screen open and activated, and with nothing recorded.
class Criteria : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(open());
        // Opening the screen may already call the server or report something; clearing both lets
        // the tests count from zero.
        m_server.clearCalls();
        m_host.errors.clear();
    }

    /** Types a branch and a patient and leaves the patient field: the patient validation. */
    void givePatient(const QString &branch, const QString &patient)
    {
        // The branch is set from code, so only the patient goes through the keyboard path.
        m_screen->medCdFilial->setText(branch);
        typeInto(m_screen->medCdPaciente, patient);
        // The validation hangs on leaving the field, so the focus has to go somewhere else; when
        // it succeeds, the start date keeps the focus.
        moveFocusTo(m_screen->depDataConsulta);
    }
};

// Branch exit: Ajusta, then ValidaFilial for the operator; a failure keeps the user there.
TEST_F(Criteria, BranchExitAdjustsValidatesAndKeepsTheFocusOnFailure)
{
    const struct
    {
        const char *typed;
        const char *field;
        const char *name;
        const char *error;
    } cases[] = {
        {"1", "0001", "Matriz", nullptr},
        {"0002", "0002", "Norte", nullptr},
        {"", "", "", "Filial não cadastrada."},
        {" -;", "", "", "Filial não cadastrada."}, // the mask refuses blanks and signs
        {"AB", "AB", "", "Filial não cadastrada."},
        {"abcde", "ABCD", "", "Filial não cadastrada."},
        {"3", "0003", "", "Operador sem permissão de acesso à filial."},
    };
    for (const auto &c : cases) {
        m_host.errors.clear();
        m_screen->medCdFilial->clear();
        m_screen->edtNmFilial->clear(); // a failed exit keeps the name shown before
        typeInto(m_screen->medCdFilial, QString::fromUtf8(c.typed));
        moveFocusTo(m_screen->medCdPaciente);
        EXPECT_EQ(m_screen->medCdFilial->text(), QString::fromUtf8(c.field)) << c.typed;
        EXPECT_EQ(m_screen->edtNmFilial->text(), QString::fromUtf8(c.name)) << c.typed;
        // Compares the whole list, so a second message for the same exit would fail as well.
        EXPECT_EQ(m_host.errors, c.error ? QStringList{QString::fromUtf8(c.error)} : QStringList())
            << c.typed;
        EXPECT_EQ(focused(), c.error ? m_screen->medCdFilial : m_screen->medCdPaciente) << c.typed;
    }
    // The calls are not cleared inside the loop, so this covers all the cases together.
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0) << "the branch exit does not touch the patient";
}

// One key press and whether it is expected to change the text of the field; the branch and the
// patient tables share it.
struct KeyCase
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool changesText;
};

// Only the user's own change of the text counts: a key that leaves it as it was (Enter, Esc, a
// copy, a key the full field or the mask refuses) keeps the patient and the names shown.
TEST_F(Criteria, OnlyAChangeOfTheTextClearsWhatNoLongerHolds)
{
    // Each code is set before the name that belongs to it, so a clearing caused by the code cannot
    // remove a name just put there.
    const auto fill = [this] {
        m_screen->medCdFilial->setText(u"0001"_qs);
        m_screen->edtNmFilial->setText(u"Matriz"_qs);
        m_screen->medCdPaciente->setText(u"123456789012"_qs);
        m_screen->edtNmPac->setText(u"Ana"_qs);
    };
    const KeyCase branchKeys[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, false},
        {"Esc", Qt::Key_Escape, Qt::NoModifier, false},
        {"Copy", Qt::Key_C, Qt::ControlModifier, false},
        {"RefusedByTheMask", Qt::Key_Minus, Qt::NoModifier, false},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, true},
    };
    for (const KeyCase &c : branchKeys) {
        SCOPED_TRACE(c.name);
        fill();
        moveFocusTo(m_screen->medCdFilial);
        // Puts the cursor at the end with nothing selected. With the text still selected, a digit
        // would replace it instead of being refused by the full field.
        m_screen->medCdFilial->end(false);
        QTest::keyClick(m_screen->medCdFilial, Qt::Key(c.key), c.modifiers);
        // A changed branch clears the patient too, because the patient was given for the old
        // branch.
        EXPECT_EQ(m_screen->medCdPaciente->text(), c.changesText ? QString() : u"123456789012"_qs);
        EXPECT_EQ(m_screen->edtNmFilial->text(), c.changesText ? QString() : u"Matriz"_qs);
        EXPECT_EQ(m_screen->edtNmPac->text(), c.changesText ? QString() : u"Ana"_qs);
    }
    const KeyCase patientKeys[] = {
        {"Copy", Qt::Key_C, Qt::ControlModifier, false},
        {"SelectAll", Qt::Key_A, Qt::ControlModifier, false},
        {"RefusedByTheFullField", Qt::Key_9, Qt::NoModifier, false},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, true},
    };
    for (const KeyCase &c : patientKeys) {
        SCOPED_TRACE(c.name);
        fill();
        moveFocusTo(m_screen->medCdPaciente);
        m_screen->medCdPaciente->end(false);
        QTest::keyClick(m_screen->medCdPaciente, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(m_screen->edtNmPac->text(), c.changesText ? QString() : u"Ana"_qs);
        // A change of the patient goes no further than the patient's name; the branch above it
        // still holds.
        EXPECT_EQ(m_screen->edtNmFilial->text(), u"Matriz"_qs);
    }
}

// The branch's rule, on the patient exit and on the full check sequence (A then R).
TEST_F(Criteria, PatientCodeRuleAppliesOnlyForExactlyS)
{
    // Where the rule applies, 42 is filled with zeros to twelve characters. The lower-case s of
    // branch 0002 counts as no, like N and a missing row.
    const struct
    {
        const char *branch;
        const char *sent;
    } cases[] = {{"0001", "000000000042"}, // "S"
                 {"0002", "42"},           // "s"
                 {"0003", "42"},           // "N"
                 {"0004", "42"}};          // no PARADIETO row
    for (const auto &c : cases) {
        // Removes the code left by the case before, so that only 42 is typed.
        m_screen->medCdPaciente->clear();
        givePatient(QString::fromLatin1(c.branch), u"42"_qs);
        EXPECT_EQ(m_screen->medCdPaciente->text(), QString::fromLatin1(c.sent)) << c.branch;
        EXPECT_EQ(lastArguments(u"GetPaciente"_qs),
                  (QStringList{QString::fromLatin1(c.branch), QString::fromLatin1(c.sent)}))
            << c.branch;

        // Puts the short code back, so that the check sequence has to apply the rule itself and
        // cannot profit from the exit tested above.
        m_screen->medCdPaciente->setText(u"42"_qs);
        // Set after the code, so that a later loss of this name can only come from the check.
        m_screen->edtNmPac->setText(u"nome anterior"_qs);
        m_screen->depDataConsulta->setText(u"01/01/2026"_qs);
        m_screen->depFinConsulta->setText(u"31/12/2026"_qs);
        // The checks report a failure by an exception; runGuarded hands it to the host, where the
        // test finds it in the errors.
        ntr::runGuarded([this] { m_screen->checkCriteriaForPreview(); });
        EXPECT_EQ(m_host.errors, QStringList()) << c.branch;
        EXPECT_EQ(m_screen->medCdPaciente->text(), QString::fromLatin1(c.sent)) << c.branch;
        // The command check asks for the patient with GetVDPaciente, while the exit of the field
        // starts with GetPaciente.
        EXPECT_EQ(lastArguments(u"GetVDPaciente"_qs),
                  (QStringList{QString::fromLatin1(c.branch), QString::fromLatin1(c.sent)}));
        // True only for branch 0001, where 42 is replaced by the padded code.
        const bool rewritten = QString::fromLatin1(c.sent) != u"42"_qs;
        EXPECT_EQ(m_screen->edtNmPac->text(), rewritten ? QString() : u"nome anterior"_qs)
            << "the change of the code clears the name; " << c.branch;
        EXPECT_EQ(m_screen->depDataConsulta->Text(), u"01/01/2026"_qs) << "period untouched";
    }
}

// The exit asks GetPaciente first and calls GetVDPaciente only for a patient that exists. Patient
// 42 then gets its latest consultation, 05/01/2026, as both start and end. SEMCONS exists but has
// no consultation, so it fails at the second call, and 999 fails at the first. An empty field
// calls nothing and lets the focus go on. Quotes and percent signs are ordinary characters of an
// unknown code.
TEST_F(Criteria, PatientExitShowsTheNameAndSetsThePeriodOrKeepsTheFocus)
{
    const struct
    {
        const char *typed;
        const char *error;
        int vdCalls;
        const char *name;
        const char *period;
    } cases[] = {
        {"42", nullptr, 1, "Bruno Alves", "05/01/2026"},
        {"SEMCONS", "Paciente não possui consulta cadastrada.", 1, "", "20/02/2026"},
        {"999", "Paciente não cadastrado.", 0, "", "20/02/2026"},
        {"1' OR '1'='1", "Paciente não cadastrado.", 0, "", "20/02/2026"},
        {"%;--", "Paciente não cadastrado.", 0, "", "20/02/2026"},
        {"", nullptr, 0, "", "20/02/2026"},
    };
    for (const auto &c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        m_host.errors.clear();
        m_server.clearCalls();
        m_screen->medCdPaciente->clear();
        // A known period that no case would set, so that a failed exit can be seen to leave both
        // dates alone.
        m_screen->depDataConsulta->setText(u"20/02/2026"_qs);
        m_screen->depFinConsulta->setText(u"20/02/2026"_qs);
        givePatient(u"0002"_qs, typed);
        EXPECT_EQ(m_host.errors, c.error ? QStringList{QString::fromUtf8(c.error)} : QStringList())
            << c.typed;
        EXPECT_EQ(m_screen->medCdPaciente->text(), typed) << "sent as typed";
        // Exactly one call: the exit must not run twice when the focus is sent back to the field.
        EXPECT_EQ(callsOf(u"GetPaciente"_qs), typed.isEmpty() ? 0 : 1) << c.typed;
        EXPECT_EQ(callsOf(u"GetVDPaciente"_qs), c.vdCalls) << c.typed;
        EXPECT_EQ(m_screen->edtNmPac->text(), QString::fromUtf8(c.name)) << c.typed;
        EXPECT_EQ(m_screen->depDataConsulta->Text(), QString::fromLatin1(c.period)) << c.typed;
        EXPECT_EQ(m_screen->depFinConsulta->Text(), QString::fromLatin1(c.period)) << c.typed;
        EXPECT_EQ(focused(), c.error ? m_screen->medCdPaciente : m_screen->depDataConsulta)
            << c.typed;
    }
}

TEST_F(Criteria, PatientCodeStopsAtTwelveCharacters)
{
    // Thirteen digits are typed; the last one is dropped by the field and never reaches the
    // server.
    givePatient(u"0002"_qs, u"1234567890123"_qs);
    EXPECT_EQ(m_screen->medCdPaciente->text(), u"123456789012"_qs);
    EXPECT_EQ(lastArguments(u"GetPaciente"_qs), (QStringList{u"0002"_qs, u"123456789012"_qs}));
}

// Going from the list to the branch or the patient means the user may be about to correct them, so
// nothing is validated yet. Any other target in the table runs the same patient validation as
// leaving the patient field, including the reset of the period.
TEST_F(Criteria, ReportListExitValidatesThePatientUnlessTheFocusGoesToBranchOrPatient)
{
    m_screen->setReportNames({{u"NTR600"_qs, u"Ficha"_qs}});
    m_screen->medCdFilial->setText(u"0002"_qs);
    m_screen->medCdPaciente->setText(u"42"_qs);
    const struct
    {
        QWidget *target;
        bool validates;
    } cases[] = {{m_screen->medCdFilial, false},    {m_screen->medCdPaciente, false},
                 {m_screen->depDataConsulta, true}, {m_screen->depFinConsulta, true},
                 {m_screen->rbtListaMet, true},     {m_screen->rbtTodosExame, true}};
    for (const auto &c : cases) {
        // Entering the list can itself run the exit of the previous target, such as the patient
        // field. The date is therefore set and the calls are cleared only after this move.
        moveFocusTo(m_screen->cbbReportNames);
        m_screen->depDataConsulta->setText(u"01/01/2020"_qs);
        m_server.clearCalls();
        moveFocusTo(c.target);
        const QString name = c.target->objectName();
        EXPECT_EQ(callsOf(u"GetPaciente"_qs), c.validates ? 1 : 0) << name.toStdString();
        // 05/01/2026 is the latest consultation of patient 42, so this date shows that the
        // validation ran to its end.
        EXPECT_EQ(m_screen->depDataConsulta->Text(),
                  c.validates ? u"05/01/2026"_qs : u"01/01/2020"_qs)
            << name.toStdString();
    }
    EXPECT_EQ(m_host.errors, QStringList());
}

// A failed check moves the focus out of the list by itself: no exit of the user's, so the
// period the user gave stays and the message speaks of it.
TEST_F(Criteria, AFailedCheckLeavingTheReportListKeepsThePeriod)
{
    m_screen->setReportNames({{u"NTR600"_qs, u"Ficha"_qs}});
    m_screen->medCdFilial->setText(u"0002"_qs);
    m_screen->medCdPaciente->setText(u"42"_qs);
    // Two failures send the focus to the start date and one to a radio button. Both are controls
    // that would trigger the patient validation if the user had moved there from the list.
    const struct
    {
        const char *start;
        const char *end;
        // The radio button to select before the check, or null when the case is only about the
        // dates.
        QRadioButton *list;
        QWidget *focus;
        const char *message;
    } cases[] = {
        {"05/02/2026", "04/02/2026", nullptr, m_screen->depDataConsulta,
         "Data inicial da consulta deve ser menor ou igual a data final da consulta."},
        {"31/02/2026", "28/02/2026", nullptr, m_screen->depDataConsulta,
         "Data inválida: 31/02/2026. Informe uma data existente no formato dd/mm/aaaa."},
        {"01/02/2026", "28/02/2026", m_screen->rbtListaMet, m_screen->rbtListaMet,
         "Método deve ser informado."},
    };
    for (const auto &c : cases) {
        // Undoes the list choice of an earlier case before the case at hand makes its own.
        m_screen->rbtTodosMet->setChecked(true);
        if (c.list)
            c.list->setChecked(true);
        m_screen->depDataConsulta->setText(QString::fromLatin1(c.start));
        m_screen->depFinConsulta->setText(QString::fromLatin1(c.end));
        moveFocusTo(m_screen->cbbReportNames);
        // Cleared after the move, because leaving the control of the previous case can call the
        // server or report an error of its own.
        m_server.clearCalls();
        m_host.errors.clear();
        // The button is clicked from code, so that it is the failed check that takes the focus out
        // of the list.
        m_screen->sbtPreview->click();
        EXPECT_EQ(m_host.errors, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(focused(), c.focus) << c.message;
        EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0) << c.message;
        EXPECT_EQ(m_screen->depDataConsulta->Text(), QString::fromLatin1(c.start));
        EXPECT_EQ(m_screen->depFinConsulta->Text(), QString::fromLatin1(c.end));
    }

    // The user leaving the list still validates the patient and resets the period.
    m_screen->rbtTodosMet->setChecked(true);
    moveFocusTo(m_screen->cbbReportNames);
    m_server.clearCalls();
    // Shift+Tab is a move made by the user, in contrast to the cases above, so here the validation
    // is expected.
    QTest::keyClick(m_screen->cbbReportNames, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 1);
    EXPECT_EQ(m_screen->depDataConsulta->Text(), u"05/01/2026"_qs);
}

// The row is added after the screen was opened, so it is listed only if the click reads the table
// again. The list also shows 0003, which the operator may not use: permission is checked on
// leaving the field, not here.
TEST_F(Criteria, BranchSearchRereadsTheBranchesAndKeepsThePatient)
{
    m_screen->medCdPaciente->setText(u"42"_qs);
    exec(u"INSERT INTO FILIAL VALUES ('0005','Oeste')"_qs);
    QStringList listed;
    // Runs while the dialog is open, inside the click below. It captures listed by reference,
    // which works because the variable outlives that click.
    m_host.answerNextDialog([&listed](QDialog &dialog) {
        ntr::SearchDialog &search = searchDialog(dialog);
        for (int row = 0; row < search.model()->rowCount(); ++row)
            listed << search.model()->rowValue(row, u"CDFILIAL").toString();
        // The codes were collected row by row, so the position in the list is also the row number.
        search.setCurrentRow(int(listed.indexOf(u"0005"_qs)));
        search.accept();
        return QDialog::Accepted;
    });
    m_screen->btpFilial->click();
    EXPECT_EQ(listed, (QStringList{u"0001"_qs, u"0002"_qs, u"0003"_qs, u"0004"_qs, u"0005"_qs}));
    EXPECT_EQ(m_screen->medCdFilial->text(), u"0005"_qs);
    EXPECT_EQ(m_screen->edtNmFilial->text(), u"Oeste"_qs);
    // Typing in the branch field clears the patient; choosing a branch from the search does not.
    EXPECT_EQ(m_screen->medCdPaciente->text(), u"42"_qs);
    EXPECT_EQ(m_host.errors, QStringList());
}

TEST_F(Criteria, PatientSearchCopiesCodeAndNameWithoutValidating)
{
    m_server.on(u"Pesquisar"_qs, [](const QJsonArray &) {
        ntr::FieldDef date;
        date.name = u"DTCONSPACI"_qs;
        date.type = ntr::FieldType::DateTime;
        ntr::FieldDef code;
        code.name = u"CDPACIENTE"_qs;
        code.size = 12;
        ntr::FieldDef name;
        name.name = u"NMPACIENTE"_qs;
        name.size = 80;
        // The rows follow the column order code, name, date. A QDateTime built with an empty time
        // stands at midnight of its day.
        return ScriptedServer::reply(ScriptedServer::packet(
            {code, name, date}, {{u"42"_qs, u"Bruno Alves"_qs, QDateTime(QDate(2026, 1, 5), {})},
                                 {u"7"_qs, u"Carla Dias"_qs, QDateTime(QDate(2025, 6, 1), {})}}));
    });
    m_screen->medCdFilial->setText(u"0002"_qs);
    // An old date, so that a validation run by mistake would show as a changed period.
    m_screen->depDataConsulta->setText(u"01/01/2020"_qs);
    m_host.answerNextDialog([](QDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), u"Paciente"_qs);
        searchDialog(dialog).setCurrentRow(1);
        searchDialog(dialog).accept();
        return QDialog::Accepted;
    });
    m_screen->btpPaciente->click();
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_EQ(m_screen->medCdPaciente->text(), u"7"_qs);
    EXPECT_EQ(m_screen->edtNmPac->text(), u"Carla Dias"_qs);
    EXPECT_EQ(m_screen->depDataConsulta->Text(), u"01/01/2020"_qs);
    // Must stop the test here, because the next line reads the second argument.
    ASSERT_EQ(lastArguments(u"Pesquisar"_qs).size(), 2);
    // The parameter goes to the server by its name in the registered statement, P_CDFILIAL, with
    // the branch from the screen as its value.
    EXPECT_EQ(lastArguments(u"Pesquisar"_qs).at(1), u"{\"P_CDFILIAL\":\"0002\"}"_qs);
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0);

    // A cancelled search must leave the earlier choice in place, not clear it.
    m_host.answerNextDialog([](QDialog &) { return QDialog::Rejected; });
    m_screen->btpPaciente->click();
    EXPECT_EQ(m_screen->medCdPaciente->text(), u"7"_qs) << "cancel changes nothing";
    EXPECT_EQ(m_screen->edtNmPac->text(), u"Carla Dias"_qs);
}

// The reply has its columns but no rows. No answer is queued, because the screen is expected to
// report the message instead of opening a list.
TEST_F(Criteria, PatientSearchWithNoPatientsShowsItsEmptyListMessage)
{
    m_server.on(u"Pesquisar"_qs, [](const QJsonArray &) {
        return ScriptedServer::reply(ScriptedServer::packet(
            {ntr::FieldDef::text(u"CDPACIENTE"_qs, 12), ntr::FieldDef::text(u"NMPACIENTE"_qs, 80),
             ntr::FieldDef::dateTime(u"DTCONSPACI"_qs)},
            {}));
    });
    m_screen->medCdFilial->setText(u"0002"_qs);
    m_screen->btpPaciente->click();
    EXPECT_EQ(m_host.errors, QStringList{u"Não há paciente cadastrado."_qs});
}

/** One filter group: its radio buttons, search button and code list. */
struct Group
{
    const char *name;
    QRadioButton *TfrmFichEtiq::*todos;
    QRadioButton *TfrmFichEtiq::*lista;
    ntr::TBtnPesquisa *TfrmFichEtiq::*search;
    const QString &(TfrmFichEtiq::*codes)() const;
};

// The three groups work alike, so one test can run the same steps on each.
const Group groups[] = {
    {"TipoLaudo", &TfrmFichEtiq::rbtTodos, &TfrmFichEtiq::rbtLista, &TfrmFichEtiq::btpTipoLaudo,
     &TfrmFichEtiq::listaTipoLaudo},
    {"Metodo", &TfrmFichEtiq::rbtTodosMet, &TfrmFichEtiq::rbtListaMet, &TfrmFichEtiq::btpMetodo,
     &TfrmFichEtiq::listaMetodo},
    {"Exame", &TfrmFichEtiq::rbtTodosExame, &TfrmFichEtiq::rbtListaExame, &TfrmFichEtiq::btpExame,
     &TfrmFichEtiq::listaExame},
};

TEST_F(Criteria, EachFilterGroupGoesFromAllToListAndBack)
{
    // The exams come from the server and need a scripted reply with rows; without one there would
    // be nothing to mark.
    m_server.on(u"GetPesqExame"_qs, [](const QJsonArray &) {
        return examReply({u"0010"_qs, u"0020"_qs});
    });
    for (const Group &g : groups) {
        TfrmFichEtiq &s = *m_screen;
        EXPECT_TRUE((s.*g.todos)->isChecked()) << g.name;
        EXPECT_FALSE((s.*g.search)->isEnabled()) << g.name;

        // The search button follows the radio buttons: it is enabled only while the list option is
        // selected.
        QTest::mouseClick(s.*g.lista, Qt::LeftButton);
        EXPECT_TRUE((s.*g.search)->isEnabled()) << g.name;
        m_host.answerNextDialog([](QDialog &dialog) {
            searchDialog(dialog).markAllButton()->click();
            return QDialog::Accepted;
        });
        (s.*g.search)->click();
        EXPECT_FALSE((s.*g.codes)().isEmpty()) << g.name;
        // Kept so that the next step can tell an unchanged list from one that was cleared and
        // filled anew.
        const QString chosen = (s.*g.codes)();

        QTest::mouseClick(s.*g.lista, Qt::LeftButton); // already selected: nothing happens
        EXPECT_EQ((s.*g.codes)(), chosen) << g.name;

        // Going back to all drops the chosen codes at once. Selecting the list again starts empty
        // and does not bring the old choice back.
        QTest::mouseClick(s.*g.todos, Qt::LeftButton);
        EXPECT_TRUE((s.*g.codes)().isEmpty()) << g.name;
        EXPECT_FALSE((s.*g.search)->isEnabled()) << g.name;
        QTest::mouseClick(s.*g.lista, Qt::LeftButton);
        EXPECT_TRUE((s.*g.codes)().isEmpty()) << g.name;
    }
    EXPECT_EQ(m_host.errors, QStringList());
}

// Every search of the screen shows its headings and codes whole, and no internal column.
TEST_F(Criteria, SearchDialogsShowWholeCodesAndHeadingsAndNoInternalColumns)
{
    // The reply includes DTCONSPACI, but the expected headings of the patient search do not: this
    // is the internal column that must stay hidden. The codes made of eights are there as wide
    // texts for the width check.
    m_server.on(u"Pesquisar"_qs, [](const QJsonArray &) {
        return ScriptedServer::reply(ScriptedServer::packet(
            {ntr::FieldDef::text(u"CDPACIENTE"_qs, 12), ntr::FieldDef::text(u"NMPACIENTE"_qs, 80),
             ntr::FieldDef::dateTime(u"DTCONSPACI"_qs)},
            {{u"000000000042"_qs, u"Ana Souza"_qs, QDateTime(QDate(2026, 3, 10), {})},
             {u"888888888888"_qs, u"Bruno Alves"_qs, QDateTime(QDate(2026, 1, 5), {})}}));
    });
    m_server.on(u"GetPesqExame"_qs, [](const QJsonArray &) {
        return examReply({u"0010"_qs, u"8888"_qs});
    });
    // The three search buttons are disabled until their list option is selected.
    QTest::mouseClick(m_screen->rbtLista, Qt::LeftButton);
    QTest::mouseClick(m_screen->rbtListaMet, Qt::LeftButton);
    QTest::mouseClick(m_screen->rbtListaExame, Qt::LeftButton);
    const struct
    {
        ntr::TBtnPesquisa *button;
        QStringList headings;
    } searches[] = {
        {m_screen->btpFilial, {u"Código"_qs, u"Nome"_qs}},
        {m_screen->btpPaciente, {u"Código"_qs, u"Nome"_qs}},
        {m_screen->btpTipoLaudo, {QString(), u"Código"_qs, u"Descrição"_qs}},
        {m_screen->btpMetodo, {QString(), u"Código"_qs, u"Nome"_qs}},
        {m_screen->btpExame, {QString(), u"Código"_qs, u"Nome"_qs}},
    };
    for (const auto &search : searches) {
        SCOPED_TRACE(search.button->objectName().toStdString());
        QStringList headings;
        // Measures inside the handler, because the view exists only while the dialog is open. It
        // answers with Rejected, so no search changes the criteria for the next one.
        m_host.answerNextDialog([&headings](QDialog &dialog) {
            QTableView *view = searchDialog(dialog).view();
            QAbstractItemModel *model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString heading = model->headerData(column, Qt::Horizontal).toString();
                headings << heading;
                const int width = view->columnWidth(column);
                EXPECT_GE(width, view->horizontalHeader()->sectionSizeHint(column))
                    << heading.toStdString();
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QString text = model->index(row, column).data().toString();
                    // Asks for six pixels more than the text itself, so a column that fits its
                    // text without any margin fails.
                    EXPECT_GE(width, view->fontMetrics().horizontalAdvance(text) + 6)
                        << text.toStdString();
                }
            }
            return QDialog::Rejected;
        });
        search.button->click();
        // Also catches a dialog that never opened, since the list of headings would then be empty.
        EXPECT_EQ(headings, search.headings);
    }
    EXPECT_EQ(m_host.errors, QStringList());
}

TEST_F(Criteria, MethodListRereadsTheDatabaseAtEveryClick)
{
    QTest::mouseClick(m_screen->rbtListaMet, Qt::LeftButton);
    // The table starts with two methods. Each row is inserted after the dialog has closed, so the
    // second dialog is the first to show method 12, and the counts are 2 and 3; method 13 comes
    // after both.
    QList<int> rowCounts;
    for (const char *added : {"12", "13"}) {
        m_host.answerNextDialog([&rowCounts](QDialog &dialog) {
            EXPECT_EQ(dialog.windowTitle(), u"Método de Avaliação"_qs);
            rowCounts.append(searchDialog(dialog).model()->rowCount());
            return QDialog::Rejected;
        });
        m_screen->btpMetodo->click();
        exec(
            u"INSERT INTO TBMETOAVAL VALUES ('%1','Dobras cutâneas')"_qs.arg(QLatin1String(added)));
    }
    EXPECT_EQ(rowCounts, (QList<int>{2, 3}));
    exec(u"DELETE FROM TBMETOAVAL"_qs);
    // Here the table is empty, so the message replaces the dialog and no answer is queued.
    m_screen->btpMetodo->click();
    EXPECT_EQ(m_host.errors, QStringList{u"Não há método de avaliação cadastrado."_qs});
}

TEST_F(Criteria, ExamListIsFetchedUnderTheBusyIndicatorWhichIsGoneBeforeTheList)
{
    QTest::mouseClick(m_screen->rbtListaExame, Qt::LeftButton);
    m_server.on(u"GetPesqExame"_qs, [](const QJsonArray &) { return examReply({u"0010"_qs}); });
    m_host.busyEvents.clear();
    // Starts as true, so the check below also fails when the dialog never opens.
    bool busyDuringList = true;
    m_host.answerNextDialog([this, &busyDuringList](QDialog &) {
        busyDuringList = m_host.busyVisible();
        return QDialog::Rejected;
    });
    m_screen->btpExame->click(); // empty branch, patient and dates still go to the server
    EXPECT_FALSE(busyDuringList);
    // Exactly one show and one hide, in this order: the fetch must not leave the indicator on or
    // start it twice.
    EXPECT_EQ(m_host.busyEvents, (QStringList{u"show:6"_qs, u"hide"_qs}));
    const QList<ntr::test::RecordedCall> calls = m_server.calls();
    // constLast() needs at least one call.
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.constLast().method, u"GetPesqExame"_qs);
    // The contract gives this method two texts and two date-times, and all four are sent even when
    // the fields are empty.
    EXPECT_EQ(calls.constLast().params.size(), 4);
    EXPECT_EQ(calls.constLast().params.at(1).toString(), QString());

    m_server.on(u"GetPesqExame"_qs, [](const QJsonArray &) { return examReply({}); });
    m_screen->btpExame->click();
    EXPECT_EQ(m_host.errors,
              QStringList{
                  u"Não há exame cadastrado para o paciente no período de consulta informado."_qs});

    // The indicator has to disappear on failure too, since the exception leaves the fetch early.
    // The server's own text must reach the user within the message, and no codes may be left
    // chosen.
    m_server.fail(u"GetPesqExame"_qs, u"falha no servidor"_qs);
    m_host.errors.clear();
    m_host.busyEvents.clear();
    m_screen->btpExame->click();
    EXPECT_EQ(m_host.busyEvents, (QStringList{u"show:6"_qs, u"hide"_qs}));
    ASSERT_EQ(m_host.errors.size(), 1);
    EXPECT_TRUE(m_host.errors.constFirst().contains(u"falha no servidor"_qs))
        << m_host.errors.constFirst().toStdString();
    EXPECT_EQ(m_host.pendingDialogAnswers(), 0);
    EXPECT_TRUE(m_screen->listaExame().isEmpty());
}

// Only the digits are typed. 31022026 stands for 31/02/2026, which does not exist, and 1203 is a
// date without its year. 29022028 passes because 2028 is a leap year, and an empty field passes
// because a missing date is the concern of the commands.
TEST_F(Criteria, LeavingADateFieldChecksItsDate)
{
    const struct
    {
        const char *typed;
        bool refused;
    } cases[] = {
        {"31022026", true}, {"00000000", true}, {"1203", true}, {"29022028", false}, {"", false}};
    for (ntr::TDateEditPlus *field : {m_screen->depDataConsulta, m_screen->depFinConsulta}) {
        for (const auto &c : cases) {
            m_host.errors.clear();
            field->clear();
            typeInto(field, QString::fromLatin1(c.typed));
            moveFocusTo(m_screen->rbtTodosMet);
            EXPECT_EQ(m_host.errors.size(), c.refused ? 1 : 0) << c.typed;
            if (c.refused) {
                EXPECT_TRUE(m_host.errors.constFirst().startsWith(u"Data inválida"_qs));
            }
            // Both branches need the same pointer type, hence the cast.
            const QWidget *expected
                = c.refused ? static_cast<QWidget *>(field) : m_screen->rbtTodosMet;
            EXPECT_EQ(focused(), expected) << c.typed;
        }
    }
}

// The check sequences of the four commands, against one table of criteria.
enum Command { Preview, Print, SalvarComo, ReportEdit };

// What one command is expected to do with a case.
struct Outcome
{
    const char *message; ///< nullptr: every check passes
    const char *focus;   ///< object name of the control with the focus after a failure
};

// A case changes valid criteria through arrange and gives one outcome for each command, in the
// order of the enum.
struct CheckCase
{
    const char *name;
    std::function<void(TfrmFichEtiq &)> arrange;
    Outcome outcome[4]; ///< by Command
};

const Outcome pass{nullptr, nullptr};
// Only the start of the message, which goes on with the date that was typed. The test compares
// with startsWith for this reason.
const char *const invalidDate = "Data inválida";

// Also fixes the order of the checks, as a case with two faults expects the message of the first.
// The command checks know one message for the patient: one without a consultation is reported as
// not registered, unlike on leaving the field. Edit Report checks branch, patient and the form of
// the dates, but accepts an empty date, a reversed period and empty lists.
const CheckCase checkCases[] = {
    {"Valid", [](TfrmFichEtiq &) {}, {pass, pass, pass, pass}},
    {"NoBranchNoPatient",
     [](TfrmFichEtiq &s) {
         // Both are missing, but the message is about the branch, which is checked first.
         s.medCdFilial->clear();
         s.medCdPaciente->clear();
     },
     {{"Filial deve ser informada.", "medCdFilial"},
      {"Filial deve ser informada.", "medCdFilial"},
      {"Filial deve ser informada.", "medCdFilial"},
      {"Filial deve ser informada.", "medCdFilial"}}},
    {"NoPatient",
     [](TfrmFichEtiq &s) { s.medCdPaciente->setText(u"  "_qs); },
     {{"Paciente deve ser informado.", "medCdPaciente"},
      {"Paciente deve ser informado.", "medCdPaciente"},
      {"Paciente deve ser informado.", "medCdPaciente"},
      {"Paciente deve ser informado.", "medCdPaciente"}}},
    {"UnknownPatient",
     [](TfrmFichEtiq &s) { s.medCdPaciente->setText(u"999"_qs); },
     {{"Paciente não cadastrado.", "medCdPaciente"},
      {"Paciente não cadastrado.", "medCdPaciente"},
      {"Paciente não cadastrado.", "medCdPaciente"},
      {"Paciente não cadastrado.", "medCdPaciente"}}},
    {"PatientWithoutConsultation",
     [](TfrmFichEtiq &s) { s.medCdPaciente->setText(u"SEMCONS"_qs); },
     {{"Paciente não cadastrado.", "medCdPaciente"},
      {"Paciente não cadastrado.", "medCdPaciente"},
      {"Paciente não cadastrado.", "medCdPaciente"},
      {"Paciente não cadastrado.", "medCdPaciente"}}},
    // Edit Report keeps the period as typed, so it checks the dates' form too.
    {"ImpossibleStart",
     [](TfrmFichEtiq &s) { s.depDataConsulta->setText(u"31/02/2026"_qs); },
     {{invalidDate, "depDataConsulta"},
      {invalidDate, "depDataConsulta"},
      {invalidDate, "depDataConsulta"},
      {invalidDate, "depDataConsulta"}}},
    {"HalfTypedEnd",
     [](TfrmFichEtiq &s) { s.depFinConsulta->setText(u"12/0"_qs); },
     {{invalidDate, "depFinConsulta"},
      {invalidDate, "depFinConsulta"},
      {invalidDate, "depFinConsulta"},
      {invalidDate, "depFinConsulta"}}},
    {"NoStart",
     [](TfrmFichEtiq &s) { s.depDataConsulta->clear(); },
     {{"Data inicial deve ser informada.", "depDataConsulta"},
      {"Data inicial deve ser informada.", "depDataConsulta"},
      {"Data inicial deve ser informada.", "depDataConsulta"},
      pass}},
    {"NoEnd",
     [](TfrmFichEtiq &s) { s.depFinConsulta->clear(); },
     {{"Data final deve ser informada.", "depFinConsulta"},
      {"Data final deve ser informada.", "depFinConsulta"},
      {"Data final deve ser informada.", "depFinConsulta"},
      pass}},
    {"EndBeforeStart",
     [](TfrmFichEtiq &s) {
         // The end is one day before the start; the next case shows that the same day is allowed.
         s.depDataConsulta->setText(u"05/01/2026"_qs);
         s.depFinConsulta->setText(u"04/01/2026"_qs);
     },
     {{"Data inicial da consulta deve ser menor ou igual a data final da consulta.",
       "depDataConsulta"},
      {"Data inicial da consulta deve ser menor ou igual a data final da consulta.",
       "depDataConsulta"},
      {"Data inicial da consulta deve ser menor ou igual a data final da consulta.",
       "depDataConsulta"},
      pass}},
    {"EqualDates",
     [](TfrmFichEtiq &s) {
         s.depDataConsulta->setText(u"05/01/2026"_qs);
         s.depFinConsulta->setText(u"05/01/2026"_qs);
     },
     {pass, pass, pass, pass}},
    {"MethodAndTypeListsEmpty",
     [](TfrmFichEtiq &s) {
         // With both lists empty the message shows which one comes first: the method for Preview,
         // the report type for Print and SalvarComo.
         s.rbtListaMet->setChecked(true);
         s.rbtLista->setChecked(true);
     },
     {{"Método deve ser informado.", "rbtListaMet"},
      {"Tipo de Laudo deve ser informado.", "rbtLista"},
      {"Tipo de Laudo deve ser informado.", "rbtLista"},
      pass}},
    {"ExamListEmpty",
     [](TfrmFichEtiq &s) { s.rbtListaExame->setChecked(true); },
     {{"Exame deve ser informado.", "rbtListaExame"},
      {"Exame deve ser informado.", "rbtListaExame"},
      {"Exame deve ser informado.", "rbtListaExame"},
      pass}},
};

// Criteria is a plain fixture, so the parameter comes in through WithParamInterface; TestWithParam
// would bring in a second base Test.
class CheckSequences : public Criteria, public testing::WithParamInterface<CheckCase>
{
};

TEST_P(CheckSequences, GiveTheFirstFailingMessageWithItsFocus)
{
    // The order must match the enum Command, whose values index this array, the names below and
    // the outcomes of the case.
    const std::function<void(TfrmFichEtiq &)> commands[]
        = {&TfrmFichEtiq::checkCriteriaForPreview, &TfrmFichEtiq::checkCriteriaForPrint,
           &TfrmFichEtiq::checkCriteriaForSalvarComo, &TfrmFichEtiq::checkCriteriaForReportEdit};
    const char *const names[] = {"Preview", "Print", "SalvarComo", "ReportEdit"};
    for (int command = Preview; command <= ReportEdit; ++command) {
        TfrmFichEtiq &s = *m_screen;
        // Undoes what arrange did for the previous command, so each one starts from the same valid
        // criteria.
        for (QRadioButton *todos : {s.rbtTodos, s.rbtTodosMet, s.rbtTodosExame})
            todos->setChecked(true);
        s.medCdFilial->setText(u"0002"_qs);
        s.medCdPaciente->setText(u"42"_qs);
        s.depDataConsulta->setText(u"01/01/2026"_qs);
        s.depFinConsulta->setText(u"31/01/2026"_qs);
        // Comes after all the defaults, because it changes only what the case is about.
        GetParam().arrange(s);
        // No case expects the focus in this list, so a failing check has to move it to pass.
        moveFocusTo(s.cbbReportNames);
        // Cleared after the move, which can report an error of its own when it leaves a field with
        // bad content.
        m_host.errors.clear();

        ntr::runGuarded([&] { commands[command](s); });

        const Outcome &expected = GetParam().outcome[command];
        if (!expected.message) {
            EXPECT_EQ(m_host.errors, QStringList()) << names[command];
            continue;
        }
        // One message only: the sequence must stop at its first failing check.
        ASSERT_EQ(m_host.errors.size(), 1) << names[command];
        EXPECT_TRUE(m_host.errors.constFirst().startsWith(QString::fromUtf8(expected.message)))
            << names[command] << ": " << m_host.errors.constFirst().toStdString();
        // The next line uses the pointer, so the test ends here when no control has the focus.
        ASSERT_TRUE(focused()) << names[command];
        EXPECT_EQ(focused()->objectName(), QString::fromLatin1(expected.focus)) << names[command];
    }
}

INSTANTIATE_TEST_SUITE_P(Criteria,
                         CheckSequences,
                         testing::ValuesIn(checkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Editing a layout never changes the criteria: the period typed stays, and so does the name.
TEST_F(Criteria, EditReportKeepsThePeriodTyped)
{
    m_screen->medCdFilial->setText(u"0002"_qs);
    m_screen->medCdPaciente->setText(u"42"_qs);
    m_screen->edtNmPac->setText(u"Bruno Alves"_qs);
    m_screen->depDataConsulta->setText(u"01/01/2024"_qs);
    m_screen->depFinConsulta->setText(u"31/12/2026"_qs);
    ntr::runGuarded([this] { m_screen->checkCriteriaForReportEdit(); });
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_EQ(m_screen->depDataConsulta->Text(), u"01/01/2024"_qs);
    EXPECT_EQ(m_screen->depFinConsulta->Text(), u"31/12/2026"_qs);
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0) << "the patient's whole validation ran";
}

} // namespace
} // namespace ntr60000::test
