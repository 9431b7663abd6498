/*
 * Checks how a report screen turns Qt's focus, key, mouse and window events into form handlers,
 * and how an error raised in a handler reaches the user once. ProbeForm writes a line to its log
 * when one of its handlers runs, so most tests perform an action and compare the log exactly,
 * where order and repetition count. FormTest opens the form in the MDI area, focuses the first
 * field and then clears the log, so that the entries come from the test alone. Errors and notices
 * go to a recording host and are compared in the same way. The Save As and error boundary tests
 * build what they need without the main window.
 */
#include "uifixture.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/basereportform.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/errorboundary.h"
#include "tests/support/printers.h"
#include "tests/support/x11linekeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

using namespace ntr;
using ntr::test::MainWindowTest;

namespace {

/** A screen with three fields, a radio pair and a search button; it logs what ran. */
class ProbeForm : public TfrmDadosGerRel
{
public:
    ProbeForm()
    {
        edtA = addEdit(QStringLiteral("edtA"), 60);
        edtB = addEdit(QStringLiteral("edtB"), 90);
        edtC = addEdit(QStringLiteral("edtC"), 120);
        rbtTodos = new QRadioButton(QStringLiteral("Todos"), grbDadosRel);
        rbtLista = new QRadioButton(QStringLiteral("Lista"), grbDadosRel);
        rbtTodos->setGeometry(300, 60, 80, 16);
        rbtLista->setGeometry(300, 90, 80, 16);
        rbtTodos->setChecked(true);
        btpBusca = new TBtnPesquisa(grbDadosRel);
        btpBusca->setGeometry(180, 60, 21, 21);
        // An exit is logged before exitAction runs, because that action may throw and a refused
        // exit must still be counted. The active control is already the one that receives the
        // focus, which is how the log can name it.
        for (QLineEdit *edit : {edtA, edtB, edtC})
            onExit(edit, [this, edit] {
                // The radio buttons are given no object name, so leaving a field for one of them
                // is logged as "edtAExit->" with nothing after the arrow.
                log << edit->objectName() + QStringLiteral("Exit->")
                           + (activeControl() ? activeControl()->objectName() : QString());
                if (exitAction)
                    exitAction(edit);
            });
        // Only rbtLista is watched. Selecting rbtTodos leaves no entry, and the tests use it to
        // take the selection away from rbtLista.
        onRadioClick(rbtLista, [this] { log << QStringLiteral("rbtListaClick"); });
    }

    void FormCreate(QObject *Sender) override
    {
        TfrmDadosGerRel::FormCreate(Sender);
        // The name of edtA can be in the entry only if this class's constructor has already run.
        // The name is left out when the sender is not the form itself.
        log << QStringLiteral("create:") + (Sender == this ? edtA->objectName() : QString());
    }
    void FormActivate(QObject *Sender) override
    {
        TfrmDadosGerRel::FormActivate(Sender);
        log << QStringLiteral("activate");
    }
    void FormClose(QObject *Sender, CloseAction &Action) override
    {
        log << QStringLiteral("close");
        TfrmDadosGerRel::FormClose(Sender, Action);
        // The base handler chooses its action first, and caNone replaces it afterwards. In the
        // other order the base could overwrite the refusal to close.
        if (keepOpen)
            Action = caNone;
    }
    // The four commands only log and do not call the base class, so the tests need neither data
    // nor a layout. The sender's name shows which button the command came from, also when a
    // shortcut started it.
    void sbtPreviewClick(QObject *Sender) override
    {
        log << QStringLiteral("preview:") + Sender->objectName();
    }
    void sbtPrintClick(QObject *Sender) override
    {
        log << QStringLiteral("print:") + Sender->objectName();
    }
    void sbtSalvarComoClick(QObject *Sender) override
    {
        log << QStringLiteral("salvarComo:") + Sender->objectName();
    }
    void sbtReportEditClick(QObject *Sender) override
    {
        log << QStringLiteral("reportEdit:") + Sender->objectName();
    }

    QLineEdit *edtA, *edtB, *edtC;
    QRadioButton *rbtTodos, *rbtLista;
    TBtnPesquisa *btpBusca;
    QStringList log;
    // Called for the field just left, after its entry was logged. A test refuses an exit by
    // putting the focus back and throwing from here; when it is empty, every exit passes.
    std::function<void(QLineEdit *)> exitAction;
    // Makes FormClose answer with caNone, so the window has to stay open.
    bool keepOpen = false;

private:
    // The group box owns the field. The name matters, since the log prints it for both the field
    // left and the one entered.
    QLineEdit *addEdit(const QString &name, int top)
    {
        auto *edit = new QLineEdit(grbDadosRel);
        edit->setObjectName(name);
        edit->setGeometry(70, top, 100, 21);
        return edit;
    }
};

class FormTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        form = TfrmDadosGerRel::create<ProbeForm>(area);
        form->showNormal();
        // Events still waiting from the opening are delivered now. Arriving later, they could move
        // the focus or add an entry in the middle of a test.
        QCoreApplication::processEvents();
        form->edtA->setFocus();
        ASSERT_TRUE(form->edtA->hasFocus());
        // Drops what the opening itself has logged, such as the creation entry.
        form->log.clear();
    }

    // A guarded pointer, because closing the window deletes the form and the tests must be able to
    // see that.
    QPointer<ProbeForm> form;
};

TEST_F(FormTest, LeavingAFieldForAnotherRunsItsExitWithTheReceiverActive)
{
    QTest::keyClick(form->edtA, Qt::Key_Tab);
    ASSERT_TRUE(form->edtB->hasFocus());
    // A focus change made outside any handler counts as the user's, so it runs the exit just as
    // Tab does.
    form->edtC->setFocus();
    EXPECT_EQ(form->log, QStringList({"edtAExit->edtB", "edtBExit->edtC"}));
    EXPECT_EQ(form->activeControl(), form->edtC);
}

TEST_F(FormTest, CommandsAndSearchButtonsTakeNoFocusAndRunNoExit)
{
    form->btpBusca->OnClick = [this](QObject *) {
        form->log << QStringLiteral("busca");
    };
    // If either button took the focus on the click, an exit of edtA would stand in the log before
    // the command.
    QTest::mouseClick(form->sbtPreview, Qt::LeftButton);
    QTest::mouseClick(form->btpBusca, Qt::LeftButton);
    EXPECT_EQ(form->log, QStringList({"preview:sbtPreview", "busca"}));
    EXPECT_TRUE(form->edtA->hasFocus());
}

// A line edit keeps Ctrl+E ("end of line") and others for itself; the form's come first, and
// no key handler takes them for typing.
TEST_F(FormTest, EveryCommandShortcutRunsFromEveryControlAndIsNoTypedKey)
{
    QStringList typed;
    form->onKeyPress(form->edtA, [&typed](QKeyEvent &event) { typed << event.text(); });
    new ntr::test::X11LineKeys(form->edtA);
    form->edtA->setText(QStringLiteral("0001"));
    // The cursor stands after the first digit, so that both a jump to the end and a typed letter
    // would show in the checks at the end.
    form->edtA->setCursorPosition(1);
    const struct
    {
        QKeyCombination key;
        const char *logged;
    } shortcuts[] = {
        {Qt::Key_F9, "preview:sbtPreview"},
        {Qt::CTRL | Qt::Key_P, "print:sbtPrint"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_S, "salvarComo:sbtSalvarComo"},
        {Qt::CTRL | Qt::Key_E, "reportEdit:sbtReportEdit"},
    };
    // The list covers each kind of control on the form: fields, radio buttons and the combo box.
    // edtA is the one that has the key handler and the line editing keys.
    for (QWidget *control : std::initializer_list<QWidget *>{
             form->edtB, form->edtA, form->rbtTodos, form->rbtLista, form->cbbReportNames}) {
        control->setFocus();
        for (const auto &shortcut : shortcuts) {
            // Giving the focus to the control may itself have logged the exit of the field before
            // it, and that entry is not the shortcut's.
            form->log.clear();
            QTest::keyClick(control, shortcut.key.key(), shortcut.key.keyboardModifiers());
            EXPECT_EQ(form->log, QStringList{QString::fromLatin1(shortcut.logged)})
                << qPrintable(control->objectName());
        }
    }
    EXPECT_EQ(typed, QStringList());
    EXPECT_EQ(form->edtA->text(), u"0001");
    EXPECT_EQ(form->edtA->cursorPosition(), 1) << "Ctrl+E did not go to the end of the line";
}

TEST_F(FormTest, AMessageBoxOrAnotherWindowIsNoExit)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Aviso"),
                                QStringLiteral("Texto"), QMessageBox::Ok, &main);
    // The box deletes itself when it closes, so it must not be touched after the click on its
    // button.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    box->button(QMessageBox::Ok)->click();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    form->edtA->setFocus(); // offscreen gives the focus back to no one by itself

    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    otherEdit->setFocus();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    form->edtA->setFocus();

    // In both rounds the field lost the focus to another window and not to another control of the
    // form. It stayed the active control, so getting the focus back is no move either.
    EXPECT_EQ(form->log, QStringList());
    EXPECT_EQ(form->activeControl(), form->edtA);
}

TEST_F(FormTest, AnExitThatPutsTheFocusBackDoesNotLoop)
{
    // Putting the focus back takes it away from edtB, which has just received it. If that counted
    // as an exit, edtB would refuse in its turn and the two fields would pass the focus between
    // them without end.
    form->exitAction = [this](QLineEdit *edit) {
        edit->setFocus();
        throw UserError(QStringLiteral("Campo inválido."));
    };
    form->edtB->setFocus();
    EXPECT_TRUE(form->edtA->hasFocus());
    EXPECT_EQ(form->activeControl(), form->edtA);
    // The single entry shows that neither the return to edtA nor the error has started a second
    // exit.
    EXPECT_EQ(form->log, QStringList({"edtAExit->edtB"}));
    EXPECT_EQ(host.errors, QStringList({"Campo inválido."}));

    // The user leaves again: the exit runs again, once.
    form->edtC->setFocus();
    EXPECT_EQ(form->log, QStringList({"edtAExit->edtB", "edtAExit->edtC"}));
}

// The window system may give the window back with the focus on another control than the one
// the refused exit put it on, while the message box closes or once it is gone; dismissing the
// message must not run that exit again.
class RefusedExitMessageTest : public FormTest, public testing::WithParamInterface<bool>
{
protected:
    // Chooses between the two moments at which the focus can come back: false while the message
    // box is still closing, true only after it is gone.
    bool focusMovesOnceTheBoxIsGone() const { return GetParam(); }

    /** The window's remembered focus, where the window system gives it back. */
    void giveTheWindowBackOnC()
    {
        form->edtC->setFocus();
        main.activateWindow();
    }
};

TEST_P(RefusedExitMessageTest, DismissingItNeverRunsThatExitAgain)
{
    form->exitAction = [](QLineEdit *edit) {
        edit->setFocus();
        throw UserError(QStringLiteral("Paciente não cadastrado."));
    };
    host.onError = [this](const QString &text) {
        if (host.errors.size() > 3)
            return; // the loop, if there is one, is bounded here
        QMessageBox box(QMessageBox::Critical, QStringLiteral("NTR"), text, QMessageBox::Ok, &main);
        // The timer fires once exec() below has started its event loop, since nothing after that
        // call runs until the box is closed. Tied to the box, it is dropped if the box goes away
        // first.
        QTimer::singleShot(0, &box, [this, &box] {
            if (focusMovesOnceTheBoxIsGone()) {
                // This timer belongs to the main window, because the box is closed by the next
                // line and would take a timer of its own with it.
                QTimer::singleShot(0, &main, [this] { giveTheWindowBackOnC(); });
                box.button(QMessageBox::Ok)->click();
            } else {
                // In this order the focus is already on edtC while the box is open, and the main
                // window is activated only after the click.
                form->edtC->setFocus();
                box.button(QMessageBox::Ok)->click();
                main.activateWindow();
            }
        });
        // exec() runs an event loop of its own inside the report of the error. The focus events
        // therefore arrive while the refused exit is still being handled, which is the situation
        // under test.
        box.exec(); // as the desktop host shows an error
    };
    form->edtB->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // A second error could still be on its way through a timer or a late focus event, so it gets
    // time to appear before the errors are counted.
    QTest::qWait(50);

    EXPECT_EQ(host.errors, QStringList({"Paciente não cadastrado."}));
    EXPECT_EQ(form->log, QStringList({"edtAExit->edtB"}));
    // The user's next move is an exit as always.
    form->exitAction = nullptr;
    // The handler put the focus on edtA, but the window came back on edtC, and the form must
    // follow the real focus. The next exit is then that of edtC.
    ASSERT_EQ(form->activeControl(), form->edtC);
    main.activateWindow(); // offscreen gives the focus back to no one by itself
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // edtC is the active control already, so this only restores the focus and logs nothing. The
    // move to edtB is the one that counts.
    form->edtC->setFocus();
    form->edtB->setFocus();
    EXPECT_EQ(form->log, QStringList({"edtAExit->edtB", "edtCExit->edtB"}));
}

INSTANTIATE_TEST_SUITE_P(
    FormTest, RefusedExitMessageTest, testing::Values(false, true), [](const auto &info) {
        return std::string(info.param ? "OnceTheBoxIsGone" : "WhileTheBoxCloses");
    });

// Alt with a letter is a mnemonic: without one it types nothing and is no key press of the field.
TEST_F(FormTest, AnAltLetterNeverReachesAFieldAsATypedLetter)
{
    QStringList typed;
    form->onKeyPress(form->edtA, [&typed](QKeyEvent &event) { typed << event.text(); });
    form->edtA->setText(QStringLiteral("0001"));
    // V belongs to a command, while Z and 1 belong to none. The first must run its command, the
    // others must do nothing, and no letter or digit may reach the text or the key handler.
    for (const Qt::Key key : {Qt::Key_V, Qt::Key_Z, Qt::Key_1})
        QTest::keyClick(form->edtA, key, Qt::AltModifier);
    QTest::qWait(300); // a mnemonic clicks with the button's short press animation
    EXPECT_EQ(form->edtA->text(), u"0001");
    EXPECT_EQ(typed, QStringList());
    EXPECT_EQ(form->log, QStringList({"preview:sbtPreview"})) << "Alt+V is Visualizar";
}

TEST_F(FormTest, EveryCommandHasItsOwnMnemonicAndKeepsItsCaption)
{
    // The letter need not be the first of the caption: M runs Imprimir and C runs Salvar Como. The
    // caption is compared without its marker, and the letter is proved by pressing it.
    const struct
    {
        QToolButton *button;
        Qt::Key letter;
        const char *caption;
        const char *logged;
    } commands[] = {
        {form->sbtPreview, Qt::Key_V, "Visualizar", "preview:sbtPreview"},
        {form->sbtPrint, Qt::Key_M, "Imprimir", "print:sbtPrint"},
        {form->sbtSalvarComo, Qt::Key_C, "Salvar Como", "salvarComo:sbtSalvarComo"},
        {form->sbtReportEdit, Qt::Key_R, "Editar Relatório", "reportEdit:sbtReportEdit"},
    };
    for (const auto &command : commands) {
        EXPECT_EQ(withoutMnemonic(command.button->text()), QString::fromUtf8(command.caption));
        form->log.clear();
        // The key is sent to a field and not to the button, since a mnemonic has to work while the
        // user is typing.
        QTest::keyClick(form->edtB, command.letter, Qt::AltModifier);
        QTest::qWait(300); // a mnemonic clicks with the button's short press animation
        EXPECT_EQ(form->log, QStringList{QString::fromLatin1(command.logged)}) << command.caption;
    }
}

TEST_F(FormTest, AHandlersFocusMoveRunsNoExitButTheUsersNextMovesDo)
{
    // A command focuses the control of its failed check, as the output checks do.
    runGuarded([this] {
        form->edtC->setFocus();
        throw UserError(QStringLiteral("Data inválida."));
    });
    EXPECT_EQ(form->log, QStringList()) << "edtA was left by the command, not by the user";
    EXPECT_EQ(host.errors, QStringList({"Data inválida."}));
    EXPECT_EQ(form->activeControl(), form->edtC);

    // The moves back to edtB and then edtA come from keys outside any guard, so each runs the exit
    // of the field it leaves. This shows that the handler's focus move has not switched the exits
    // off for good.
    QTest::keyClick(form->edtC, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(form->edtB, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(form->log, QStringList({"edtCExit->edtB", "edtBExit->edtA"}));
}

TEST_F(FormTest, AClickRefusedByAnExitNeitherSelectsNorStaysPressed)
{
    form->exitAction = [](QLineEdit *edit) {
        edit->setFocus();
        throw UserError(QStringLiteral("Campo inválido."));
    };
    // A click is a press and a release. The press moves the focus, which runs the exit, and the
    // exit takes the focus back. The release that follows must then find the button no longer
    // pressed, or it would select it after all.
    QTest::mouseClick(form->rbtLista, Qt::LeftButton);
    EXPECT_TRUE(form->edtA->hasFocus());
    EXPECT_FALSE(form->rbtLista->isDown());
    EXPECT_FALSE(form->rbtLista->isChecked());
    EXPECT_EQ(form->log, QStringList({"edtAExit->"}));
    EXPECT_EQ(host.errors, QStringList({"Campo inválido."}));

    // Once the exit passes, the next click is the user's as always.
    form->exitAction = nullptr;
    // Whatever the refused click has left waiting is delivered first, so that the second click
    // starts from a settled form.
    QCoreApplication::processEvents();
    QTest::mouseClick(form->rbtLista, Qt::LeftButton);
    EXPECT_TRUE(form->rbtLista->isChecked());
    // The second exit passes, so this time the click goes on and selects the button: the exit
    // comes first and the radio handler after it.
    EXPECT_EQ(form->log, QStringList({"edtAExit->", "edtAExit->", "rbtListaClick"}));
}

TEST_F(FormTest, RadioClickRunsOnlyWhenTheButtonBecomesSelected)
{
    QTest::mouseClick(form->rbtLista, Qt::LeftButton);
    // The button is selected already, so this click changes nothing and logs nothing.
    QTest::mouseClick(form->rbtLista, Qt::LeftButton);
    // Selecting one button of the pair clears the other, so the next line is a real change. A
    // change made by code runs the handler as a click does.
    form->rbtTodos->setChecked(true);
    form->rbtLista->setChecked(true);
    // The radio button takes the focus on the click, so the field's exit runs first.
    EXPECT_EQ(form->log, QStringList({"edtAExit->", "rbtListaClick", "rbtListaClick"}));
}

TEST_F(FormTest, KeyPressRunsBeforeTheMaskAndLengthRefuseTheKey)
{
    // The mask holds four characters and turns letters into capitals, so ab12 is stored as AB12
    // and leaves no room for another key.
    form->edtA->setInputMask(QStringLiteral(">nnnn;0; "));
    QTest::keyClicks(form->edtA, QStringLiteral("ab12"));
    QStringList keys;
    // Attached only after the field was filled, so the first four keys are not in the list.
    form->onKeyPress(form->edtA, [&](QKeyEvent &event) { keys << event.text(); });
    QTest::keyClick(form->edtA, Qt::Key_X);       // the field is full: refused
    QTest::keyClick(form->edtA, Qt::Key_Shift);   // a modifier alone is no key press
    QTest::keyClick(form->edtA, Qt::Key_Percent); // refused by the mask
    EXPECT_EQ(form->edtA->text(), QStringLiteral("AB12"));
    QTest::keyClick(form->edtA, Qt::Key_Left); // moving the cursor types nothing
    QTest::keyClick(form->edtA, Qt::Key_Delete);
    QTest::keyClick(form->edtA, Qt::Key_F5);
    QTest::keyClick(form->edtA, Qt::Key_Backspace);
    // The handler sees the key as it was typed: "x" in lower case although the mask would change
    // it, and both "x" and "%" although neither gets into the field. Backspace counts as a key
    // press, while Shift, Left, Delete and F5 do not.
    EXPECT_EQ(keys, QStringList({"x", "%", "\b"}));
}

TEST_F(FormTest, AKeyPressHandlerMaySwallowTheKey)
{
    form->onKeyPress(form->edtA, [](QKeyEvent &event) {
        // Accepting the event tells the form that the key is used up. The letters a and b are not
        // accepted here and go on to the field as usual.
        if (event.key() == Qt::Key_Z)
            event.accept();
    });
    QTest::keyClicks(form->edtA, QStringLiteral("azb"));
    EXPECT_EQ(form->edtA->text(), QStringLiteral("ab"));
}

TEST_F(FormTest, ChangeRunsForTheUserAndForTheProgram)
{
    int changes = 0;
    form->onChange(form->edtB, [&] { ++changes; });
    form->edtB->setText(QStringLiteral("1"));
    QTest::keyClicks(form->edtB, QStringLiteral("23"));
    // Setting the text is one change, and each of the two typed digits is one more.
    EXPECT_EQ(changes, 3);
}

TEST_F(FormTest, ActivationRunsOnlyWhenTheWindowBecomesTheActiveChild)
{
    // The area needs a second child window, because a form that is active already can only be
    // activated after another one has been.
    auto *other = area->addSubWindow(new QLineEdit);
    other->show();
    area->setActiveSubWindow(other);
    area->setActiveSubWindow(form->subWindow());

    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Aviso"),
                                QStringLiteral("Texto"), QMessageBox::Ok, &main);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    box->button(QMessageBox::Ok)->click();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // Together with the message box before it, this is a chance for a false activation. The single
    // entry below comes from the switch between the two child windows.
    form->showNormal(); // already the active child: no new activation

    EXPECT_EQ(form->log, QStringList({"activate"}));
}

TEST_F(FormTest, CloseRunsTheHandlersThenFreesTheWindow)
{
    QPointer<QMdiSubWindow> window = form->subWindow();
    window->close();
    // The log is read now, because it is part of the form and goes away with it below.
    EXPECT_EQ(form->log, QStringList({"close"}));
    // The window is deleted later and not inside close(), and no event loop runs here to do it.
    // Sending the waiting deletions makes it happen before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(form.isNull());
}

TEST_F(FormTest, CloseActionNoneKeepsTheWindow)
{
    form->keepOpen = true;
    form->subWindow()->close();
    // A deletion that had been asked for by mistake would be carried out here, so the form being
    // there afterwards means that none was.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->subWindow()->isVisible());
}

TEST_F(FormTest, FixedSizeWindowThatRestoresFromMinimized)
{
    // The size is that of the form without its frame. The child window around it is larger, so its
    // own size is taken for the attempt to resize it.
    form->setClientSize(470, 223);
    const QSize size = form->subWindow()->size();
    // Asks for 100 pixels more each way, as dragging the border would. The form must keep its 470
    // by 223.
    form->subWindow()->resize(size + QSize(100, 100));
    EXPECT_EQ(form->size(), QSize(470, 223));
    form->subWindow()->showMinimized();
    form->showNormal();
    EXPECT_FALSE(form->subWindow()->isMinimized());
    EXPECT_EQ(form->size(), QSize(470, 223));
    EXPECT_EQ(area->activeSubWindow(), form->subWindow());
}

// FormCreate runs once, after the screen is fully built, with the screen as its sender.
TEST(FormCreateTest, RunsOnTheFullyBuiltScreen)
{
    ntr::test::RecordingHost host;
    QMdiArea area;
    ProbeForm *form = TfrmDadosGerRel::create<ProbeForm>(&area);
    // The exact list also shows that creation ran once. The area is never shown, and no activation
    // is logged.
    EXPECT_EQ(form->log, QStringList({"create:edtA"}));
}

TEST(CommandsTest, TheFrameworkCommandsReportThatNoLayoutIsListed)
{
    ntr::test::RecordingHost host;
    host.context.reportsDirectory = QStringLiteral("/nenhum/diretorio");
    QMdiArea area;
    TfrmDadosGerRel *form = TfrmDadosGerRel::create<TfrmDadosGerRel>(&area);
    // The click goes through the framework's own command, and its error must end up at the host
    // and not leave click().
    form->sbtPrint->click();
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_TRUE(host.errors.first().startsWith("Nenhum relatório foi encontrado no diretório "
                                               "'/nenhum/diretorio'."));
}

/** The framework's Save As over one record, with the user's settings in a file of its own. */
class SaveAsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host gets the settings file before the form is created, so the form cannot read or
        // write any other.
        host.windowSettingsFile = &settings;
        ntr::test::fillCodes(records, {{QStringLiteral("0001"), QStringLiteral("Ana")}});
        form = TfrmDadosGerRel::create<TfrmDadosGerRel>(&area);
        form->setReportDataSource(&source);
    }

    /** Names path in the dialog as the user types it, and saves. */
    static int saveAs(QDialog &dialog, const QString &path)
    {
        auto &files = static_cast<QFileDialog &>(dialog);
        files.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        return QDialog::Accepted;
    }

    // The order of these members matters. The settings file lies in the folder made first, and the
    // data source needs its records. At the end they are destroyed in reverse, so the area goes
    // with its form while the source, the records and the host still exist.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("janelas.ini")), QSettings::IniFormat};
    ntr::test::RecordingHost host;
    ClientDataSet records;
    DataSource source{&records};
    QMdiArea area;
    TfrmDadosGerRel *form = nullptr;
};

TEST_F(SaveAsTest, SigningIsChosenBeforeTheButtonsWithAMnemonicOfItsOwn)
{
    // The answer is prepared before the click, because the dialog is opened and closed again while
    // the click is being handled.
    host.answerNextDialog([](QDialog &dialog) {
        auto *sign = dialog.findChild<QCheckBox *>(QStringLiteral("chkAssinar"));
        auto *type = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        // ASSERT macros cannot be used in a function that returns a value, so the check only
        // records the failure and the lambda returns by itself before it would use a null pointer.
        EXPECT_TRUE(sign && type);
        if (!sign || !type)
            return int(QDialog::Rejected);
        // Follows the focus chain from the file type to the next widget that accepts Tab, passing
        // over the others. The chain is a ring, so the search ends at the type box itself if there
        // is no such widget.
        QWidget *next = type->nextInFocusChain();
        while (next != type && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, sign) << "Tab from the type goes to " << next->metaObject()->className();
        const qsizetype marker = sign->text().indexOf(u'&');
        EXPECT_GE(marker, 0) << "no mnemonic";
        const QChar letter = sign->text().at(marker + 1).toLower();
        for (QWidget *other : dialog.findChildren<QWidget *>()) {
            QString caption;
            if (auto *label = qobject_cast<QLabel *>(other))
                caption = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(other); button != sign)
                caption = button ? button->text() : QString();
            const qsizetype at = caption.indexOf(u'&');
            // A marker at the very end has no letter after it, and at() must not be called beyond
            // the text.
            if (at >= 0 && at + 1 < caption.size()) {
                EXPECT_NE(caption.at(at + 1).toLower(), letter) << qPrintable(caption);
            }
        }
        // The dialog is cancelled, so nothing is written and the list of errors must stay empty.
        return int(QDialog::Rejected);
    });
    form->sbtSalvarComo->click();
    EXPECT_EQ(host.errors, QStringList());
}

TEST_F(SaveAsTest, AnUnsignedSaveIsConfirmedAndTheNextStartsInItsFolder)
{
    QTemporaryDir chosen;
    const QString path = chosen.filePath(QStringLiteral("ficha.csv"));
    host.answerNextDialog([&](QDialog &dialog) {
        EXPECT_NE(static_cast<QFileDialog &>(dialog).directory().absolutePath(),
                  QDir::currentPath())
            << "the first save starts in the documents folder";
        return saveAs(dialog, path);
    });
    form->sbtSalvarComo->click();
    // An error would explain a missing file, so it is checked first and ends the test before the
    // less telling checks.
    ASSERT_EQ(host.errors, QStringList());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(host.informations, QStringList{QStringLiteral("Relatório salvo em %1.").arg(path)});

    QString started;
    host.answerNextDialog([&](QDialog &dialog) {
        started = static_cast<QFileDialog &>(dialog).directory().absolutePath();
        // The second dialog is only asked where it starts and is then cancelled; the folder must
        // be that of the first save.
        return int(QDialog::Rejected);
    });
    form->sbtSalvarComo->click();
    EXPECT_EQ(started, chosen.path());
}

struct GuardCase
{
    const char *name;
    std::function<void()> handler;
    // The messages the host must have shown, in order. It is empty when the handler raises
    // nothing.
    QStringList shown;
};

class ErrorBoundaryTest : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(ErrorBoundaryTest, ShowsEveryErrorOnce)
{
    ntr::test::RecordingHost host;
    // Nothing may escape from the guard, whatever type was thrown, or the test would end here with
    // that exception.
    runGuarded(GetParam().handler);
    EXPECT_EQ(host.errors, GetParam().shown);
    // The mark of being inside a guard must be taken back on the error path too. If it stayed, the
    // next guard would think itself nested and leave its error to an outer one that does not
    // exist.
    EXPECT_FALSE(insideGuard());
}

INSTANTIATE_TEST_SUITE_P(
    Handlers,
    ErrorBoundaryTest,
    ::testing::Values(
        GuardCase{"NoError", [] {}, {}},
        GuardCase{"UserError",
                  [] { MensErro(QStringLiteral("Filial deve ser informada."), true); },
                  {"Filial deve ser informada."}},
        GuardCase{"ServerError",
                  [] { throw ServerError(QStringLiteral("Servidor fora.")); },
                  {"Servidor fora."}},
        GuardCase{"StdException",
                  [] { throw std::runtime_error("falha de leitura"); },
                  {"falha de leitura"}},
        GuardCase{"UnknownException",
                  [] { throw 42; },
                  {"Ocorreu um erro inesperado. A operação foi interrompida."}},
        GuardCase{"NestedGuardLeavesItToTheOuter",
                  [] {
                      // The inner guard must pass its error on. If it showed the message itself
                      // and returned, the next line would throw as well and the list would hold
                      // two messages.
                      runGuarded([] { throw UserError(QStringLiteral("Interno.")); });
                      throw std::logic_error("not reached: the inner error ends the action");
                  },
                  {"Interno."}},
        GuardCase{"ButtonClickedFromAHandler",
                  [] {
                      // Here the signal of a button lies between the two guards, as when a handler
                      // clicks another command. The message must still be shown once and not by
                      // both.
                      QToolButton button;
                      QObject::connect(&button, &QToolButton::clicked, [] {
                          runGuarded([] { throw UserError(QStringLiteral("Do botão.")); });
                      });
                      button.click();
                  },
                  {"Do botão."}}),
    [](const ::testing::TestParamInfo<GuardCase> &info) { return info.param.name; });

} // namespace
