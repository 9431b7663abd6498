// Typing into the criteria as a user does: the keys and clicks go to the real widgets, and the
// focus moves by Tab, Shift+Tab, clicks and the handlers' own moves.

#include "tests/criteria/criteriafixture.h"

#include "platform/ui/dateeditplus.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>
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

class TypedInput : public ScreenTest, public testing::WithParamInterface<TypingCase>
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(open());
        m_host.errors.clear();
    }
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

} // namespace
} // namespace ntr60000::test
