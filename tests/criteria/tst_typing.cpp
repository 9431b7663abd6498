// Typing into the criteria as a user does: the keys and clicks go to the real widgets, and the
// focus moves by Tab, Shift+Tab, clicks and the handlers' own moves.

#include "tests/criteria/criteriafixture.h"

#include "platform/ui/dateeditplus.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/x11linekeys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>

namespace ntr60000::test {
namespace {

// The user's keys and clicks, sent where the focus is.
void type(const char *text)
{
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
}

void tab()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
}

void backtab()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
}

void clickAtStart(QWidget *field)
{
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(2, field->height() / 2));
}

/** From the screen as opened (branch 0001 with the focus): branch 0002, patient 42, Tab. */
void givePatient()
{
    type("0002");
    tab();
    type("42");
    tab();
}

struct TypingCase
{
    const char *name;
    /** Brings the focus into the field by the user's actions; returns the field. */
    std::function<QLineEdit *(TfrmFichEtiq &)> reach;
    const char *typed;
    const char *text;  ///< the field's text afterwards
    const char *error; ///< the message shown on the way; nullptr: none
};

void PrintTo(const TypingCase &c, std::ostream *out)
{
    *out << c.name;
}

/** The screen opened, with the focus on the branch the first activation filled. */
class Keyboard : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(open());
        m_host.errors.clear();
    }
};

class TypedInput : public Keyboard, public testing::WithParamInterface<TypingCase>
{
};

const TypingCase typingCases[] = {
    // The first activation put the focus on the branch it filled.
    {"BranchFilledByTheActivation", [](TfrmFichEtiq &s) { return s.medCdFilial; }, "0002", "0002",
     nullptr},
    {"StartDateAfterThePatientExitFilledIt",
     [](TfrmFichEtiq &s) -> QLineEdit * {
         givePatient();
         EXPECT_EQ(s.depDataConsulta->text(), u"05/01/2026"_qs);
         return s.depDataConsulta;
     },
     "01122025", "01/12/2025", nullptr},
    {"DateAfterItsInvalidDateMessage",
     [](TfrmFichEtiq &s) -> QLineEdit * {
         givePatient();
         type("31022026");
         tab();
         return s.depDataConsulta;
     },
     "28022026", "28/02/2026",
     "Data inválida: 31/02/2026. Informe uma data existente no formato dd/mm/aaaa."},
    {"BranchByShiftTab",
     [](TfrmFichEtiq &s) -> QLineEdit * {
         tab();
         backtab();
         return s.medCdFilial;
     },
     "2", "2", nullptr},
    {"PatientAfterItsNotFoundMessage",
     [](TfrmFichEtiq &s) -> QLineEdit * {
         type("0002");
         tab();
         type("999");
         tab();
         return s.medCdPaciente;
     },
     "42", "42", "Paciente não cadastrado."},
    // A click places the cursor: the mask overwrites from there, the plain field inserts.
    {"ClickIntoTheMaskedBranch",
     [](TfrmFichEtiq &s) -> QLineEdit * {
         tab();
         clickAtStart(s.medCdFilial);
         return s.medCdFilial;
     },
     "2", "2001", nullptr},
    {"ClickIntoTheMaskedStartDate",
     [](TfrmFichEtiq &s) -> QLineEdit * {
         givePatient();
         tab();
         clickAtStart(s.depDataConsulta);
         return s.depDataConsulta;
     },
     "1", "15/01/2026", nullptr},
    {"ClickIntoThePatient",
     [](TfrmFichEtiq &s) -> QLineEdit * {
         givePatient();
         clickAtStart(s.medCdPaciente);
         return s.medCdPaciente;
     },
     "1", "142", nullptr},
};

TEST_P(TypedInput, ReplacesTheWholeTextUnlessAClickPlacedTheCursor)
{
    const TypingCase &c = GetParam();
    QLineEdit *field = c.reach(*m_screen);
    ASSERT_EQ(focused(), field);
    EXPECT_EQ(m_host.errors, c.error ? QStringList{QString::fromUtf8(c.error)} : QStringList());
    type(c.typed);
    EXPECT_EQ(field->text(), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(Typing, TypedInput, testing::ValuesIn(typingCases), [](const auto &info) {
    return std::string(info.param.name);
});

void key(QKeyCombination combination)
{
    QTest::keyClick(QApplication::focusWidget(), combination.key(),
                    combination.keyboardModifiers());
}

struct FailedCheckCase
{
    const char *name;
    const char *start;
    const char *end;
    bool methodList;
    const char *message;
    const char *focus;
};

void PrintTo(const FailedCheckCase &c, std::ostream *out)
{
    *out << c.name;
}

class FailedCheckFromThePatient : public Keyboard,
                                  public testing::WithParamInterface<FailedCheckCase>
{
};

// The patient was validated, the user typed another period and went back to the patient; F9's
// failed check moves the focus out of the patient field by itself, so the patient's exit does
// not run: the period stays as typed and the message speaks of it.
TEST_P(FailedCheckFromThePatient, KeepsThePeriodTheUserTyped)
{
    const FailedCheckCase &c = GetParam();
    givePatient();
    type(c.start);
    tab();
    type(c.end);
    backtab();
    backtab();
    ASSERT_EQ(focused(), m_screen->medCdPaciente);
    m_screen->rbtListaMet->setChecked(c.methodList);
    m_host.errors.clear();
    m_server.clearCalls();

    key(Qt::Key_F9);
    EXPECT_EQ(m_host.errors, QStringList{QString::fromUtf8(c.message)});
    ASSERT_TRUE(focused());
    EXPECT_EQ(focused()->objectName(), QString::fromLatin1(c.focus));
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0) << "no patient exit";
    EXPECT_EQ(m_screen->depDataConsulta->displayText(), QString::fromLatin1(c.start));
    EXPECT_EQ(m_screen->depFinConsulta->displayText(), QString::fromLatin1(c.end));

    // The user's own moves run the exits again, once each: leaving the control the check
    // focused, then the patient.
    m_host.errors.clear();
    m_screen->medCdPaciente->setFocus(Qt::MouseFocusReason);
    tab();
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 1);
    EXPECT_EQ(m_screen->depDataConsulta->Text(), u"05/01/2026"_qs);
}

const FailedCheckCase failedChecks[] = {
    {"MethodList", "01/01/2026", "31/01/2026", true, "Método deve ser informado.", "rbtListaMet"},
    {"PeriodOutOfOrder", "05/02/2026", "04/02/2026", false,
     "Data inicial da consulta deve ser menor ou igual a data final da consulta.",
     "depDataConsulta"},
};

INSTANTIATE_TEST_SUITE_P(Typing,
                         FailedCheckFromThePatient,
                         testing::ValuesIn(failedChecks),
                         [](const auto &info) { return std::string(info.param.name); });

// An impossible start date: the check focuses it without the patient's exit, and the user's Tab
// out of it runs the date's own exit, once.
TEST_F(Keyboard, AnInvalidDateFocusedByACheckIsCheckedAgainWhenTheUserLeavesIt)
{
    givePatient();
    type("31022026");
    backtab();
    m_host.errors.clear();
    m_server.clearCalls();
    key(Qt::Key_F9);
    const QString invalid
        = u"Data inválida: 31/02/2026. Informe uma data existente no formato dd/mm/aaaa."_qs;
    EXPECT_EQ(m_host.errors, QStringList{invalid});
    EXPECT_EQ(focused(), m_screen->depDataConsulta);
    EXPECT_EQ(m_screen->depDataConsulta->Text(), u"31/02/2026"_qs);
    EXPECT_EQ(callsOf(u"GetPaciente"_qs), 0);
    tab();
    EXPECT_EQ(m_host.errors, (QStringList{invalid, invalid}));
    EXPECT_EQ(focused(), m_screen->depDataConsulta);
}

// Every command key works from every control, and in the branch field it is no typed key
// that would clear the patient and the names.
TEST_F(Keyboard, EveryCommandKeyRunsItsCommandFromEveryControl)
{
    givePatient();
    m_screen->rbtListaMet->setChecked(true);
    m_screen->rbtLista->setChecked(true);
    const struct
    {
        QKeyCombination key;
        const char *message;
    } commands[] = {
        {Qt::Key_F9, "Método deve ser informado."},
        {Qt::CTRL | Qt::Key_P, "Tipo de Laudo deve ser informado."},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_S, "Tipo de Laudo deve ser informado."},
        // Edit Report checks no lists: it goes on to the assembly, which this server lacks.
        {Qt::CTRL | Qt::Key_E, "método não roteirizado: GetDados"},
    };
    TfrmFichEtiq &s = *m_screen;
    for (QLineEdit *text : std::initializer_list<QLineEdit *>{s.medCdFilial, s.medCdPaciente,
                                                              s.depDataConsulta, s.depFinConsulta})
        new ntr::test::X11LineKeys(text);
    for (QWidget *control : std::initializer_list<QWidget *>{
             s.medCdFilial, s.medCdPaciente, s.depDataConsulta, s.depFinConsulta, s.rbtTodosMet,
             s.rbtListaMet, s.rbtTodos, s.rbtLista, s.rbtTodosExame, s.rbtListaExame,
             s.cbbReportNames}) {
        for (const auto &command : commands) {
            control->setFocus(Qt::MouseFocusReason);
            m_host.errors.clear();
            key(command.key);
            const QString where = control->objectName() + u' ' + QString::fromUtf8(command.message);
            ASSERT_EQ(m_host.errors.size(), 1) << where.toStdString();
            EXPECT_TRUE(m_host.errors.constFirst().contains(QString::fromUtf8(command.message)))
                << where.toStdString() << ": " << m_host.errors.constFirst().toStdString();
            EXPECT_EQ(s.medCdPaciente->text(), u"42"_qs) << where.toStdString();
            EXPECT_EQ(s.edtNmFilial->text(), u"Norte"_qs) << where.toStdString();
        }
    }
}

/** Answers the next dialog by noting its title; returns where the title goes. */
std::shared_ptr<QString> noteNextDialog(ntr::test::RecordingHost &host)
{
    auto title = std::make_shared<QString>();
    host.answerNextDialog([title](QDialog &dialog) {
        *title = dialog.windowTitle();
        return QDialog::Rejected;
    });
    return title;
}

// The search buttons take no focus; the field each serves opens its search with F2, and a
// "Lista" radio opens its pick list with F2 and with Enter.
TEST_F(Keyboard, EverySearchOpensFromTheKeyboard)
{
    m_server.on(u"Pesquisar"_qs, [](const QJsonArray &) {
        return ntr::test::ScriptedServer::reply(ntr::test::ScriptedServer::packet(
            {ntr::FieldDef::text(u"CDPACIENTE"_qs, 12), ntr::FieldDef::text(u"NMPACIENTE"_qs, 80),
             ntr::FieldDef::dateTime(u"DTCONSPACI"_qs)},
            {{u"42"_qs, u"Bruno Alves"_qs, QDateTime(QDate(2026, 1, 5), QTime(0, 0))}}));
    });
    type("0002");
    const struct
    {
        std::function<void()> reach;
        QKeyCombination key;
        const char *title;
    } searches[] = {
        {[] {}, Qt::Key_F2, "Filial"},
        {[] { tab(); }, Qt::Key_F2, "Paciente"},
        // Tab stops at the group's selected radio; Down selects "Lista".
        {[] {
             type("42");
             tab();
             tab();
             tab();
             key(Qt::Key_Down);
         },
         Qt::Key_F2, "Método de Avaliação"},
        {[] {}, Qt::Key_Return, "Método de Avaliação"},
        {[] {
             tab();
             key(Qt::Key_Down);
         },
         Qt::Key_Enter, "Tipo de Laudo"},
    };
    for (const auto &search : searches) {
        search.reach();
        const std::shared_ptr<QString> title = noteNextDialog(m_host);
        key(search.key);
        EXPECT_EQ(*title, QString::fromUtf8(search.title));
        EXPECT_EQ(m_host.pendingDialogAnswers(), 0) << search.title;
    }
    EXPECT_EQ(m_host.errors, QStringList());
    EXPECT_EQ(m_screen->medCdFilial->text(), u"0002"_qs) << "F2 is no typed key";

    // Back on "Todos", there is no list to pick from: Enter on "Lista" opens nothing.
    key(Qt::Key_Up);
    m_screen->rbtLista->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(m_host.errors, QStringList());
}

// The user clicks away from a field whose exit refuses what it holds: the click lands nowhere.
TEST_F(Keyboard, AClickRefusedByAnExitNeitherSelectsNorOpens)
{
    givePatient();
    type("31022026");
    m_host.errors.clear();
    QTest::mouseClick(m_screen->cbbReportNames, Qt::LeftButton);
    EXPECT_EQ(focused(), m_screen->depDataConsulta);
    EXPECT_FALSE(m_screen->cbbReportNames->view()->isVisible()) << "no list behind the message";
    QTest::mouseClick(m_screen->rbtListaExame, Qt::LeftButton);
    EXPECT_FALSE(m_screen->rbtListaExame->isDown());
    EXPECT_FALSE(m_screen->rbtListaExame->isChecked());
    EXPECT_EQ(m_host.errors.size(), 2);
}

} // namespace
} // namespace ntr60000::test
