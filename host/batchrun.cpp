#include "host/batchrun.h"

#include "host/batchhostservices.h"
#include "host/batchsigning.h"
#include "host/commandline.h"
#include "host/hostsession.h"
#include "platform/core/errors.h"
#include "platform/ui/basereportform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QToolButton>

#include <cstdio>

namespace ntrhost {

namespace {

/** Raised when a step cannot go on; what the user saw is already on standard error. */
struct StepFailed
{
};

/** One code-list group of the screen: its "Lista" radio, its search button and key field. */
struct ListGroup
{
    const char *radio;
    const char *searchButton;
    const char *keyField;
    QString what;
    QString codes;
};

class BatchDriver
{
public:
    BatchDriver(HostSession &session, BatchHostServices &services, const BatchRequest &request)
        : m_session(session)
        , m_services(services)
        , m_request(request)
    {}

    void run()
    {
        showMainWindow();
        m_session.mainWindow().openFichaPaciente();
        settle();
        m_form = openedForm();
        typeCriteria();
        chooseLayout();
        runCommand();
    }

private:
    void check()
    {
        if (m_services.failed())
            throw StepFailed{};
    }

    void failWith(const QString &text)
    {
        m_services.fail(text);
        throw StepFailed{};
    }

    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    /** The offscreen window must be active before focus changes count as exits. */
    void showMainWindow()
    {
        MainWindow &window = m_session.mainWindow();
        window.show();
        window.activateWindow();
        const QDeadlineTimer deadline(5000);
        while (!window.isActiveWindow() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!window.isActiveWindow())
            failWith(QStringLiteral("A janela principal não pôde ser ativada."));
    }

    /** The screen IniProc opened, once its first activation has run. */
    ntr::TfrmDadosGerRel *openedForm()
    {
        check();
        QMdiArea *area = m_session.mainWindow().mdiArea();
        const QDeadlineTimer deadline(5000);
        while (!area->activeSubWindow() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        settle();
        check();
        QMdiSubWindow *window = area->activeSubWindow();
        auto *form = window ? qobject_cast<ntr::TfrmDadosGerRel *>(window->widget()) : nullptr;
        if (!form)
            failWith(QStringLiteral("A tela \"Ficha de Paciente\" não foi aberta."));
        return form;
    }

    template<class W>
    W *control(const char *name) const
    {
        W *widget = m_form->findChild<W *>(QLatin1String(name));
        if (!widget)
            throw ntr::Error(
                QStringLiteral("A tela não tem o controle %1.").arg(QLatin1String(name)));
        return widget;
    }

    /** Moves the focus as Tab or a click would: the control left runs its exit handler. */
    void focus(QWidget *widget)
    {
        widget->setFocus(Qt::TabFocusReason);
        settle();
        check();
    }

    void key(QWidget *widget, int code, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &release);
        check();
    }

    /**
     * Moves into edit as Tab does, which selects its whole text, and types text key by key
     * over it; an empty text is typed as Delete, which empties the field.
     */
    void type(const char *name, const QString &text)
    {
        auto *edit = control<QLineEdit>(name);
        if (!edit->isEnabled()) {
            if (edit->text() != text)
                failWith(QStringLiteral("O campo %1 está bloqueado nesta configuração e mostra "
                                        "\"%2\"; o valor \"%3\" não pode ser digitado.")
                             .arg(QLatin1String(name), edit->text(), text));
            return;
        }
        focus(edit);
        if (text.isEmpty())
            key(edit, Qt::Key_Delete);
        for (const QChar ch : text)
            key(edit, ch.toUpper().unicode(), QString(ch));
        settle();
        check();
    }

    void typeCriteria()
    {
        if (!m_request.filial.isEmpty())
            type("medCdFilial", m_request.filial);
        type("medCdPaciente", m_request.paciente);
        // Leaving the patient puts its consultation date into both dates; typed ones replace it.
        focus(control<QWidget>("depDataConsulta"));
        if (!m_request.de.isEmpty())
            type("depDataConsulta", digitsOf(m_request.de));
        focus(control<QWidget>("depFinConsulta"));
        if (!m_request.ate.isEmpty())
            type("depFinConsulta", digitsOf(m_request.ate));
        focus(control<QWidget>("rbtTodosMet"));

        const ListGroup groups[] = {
            {"rbtListaMet", "btpMetodo", "CDTBMETOAVAL", QStringLiteral("Método"),
             m_request.metodo},
            {"rbtLista", "btpTipoLaudo", "CDTIPOLAUDO", QStringLiteral("Tipo de Laudo"),
             m_request.tipoLaudo},
            {"rbtListaExame", "btpExame", "CDEXAME", QStringLiteral("Exame"), m_request.exame},
        };
        for (const ListGroup &group : groups)
            if (!group.codes.isEmpty())
                chooseList(group);
    }

    /** "Lista", then the search, answered with exactly the group's codes. */
    void chooseList(const ListGroup &group)
    {
        auto *radio = control<QRadioButton>(group.radio);
        focus(radio);
        radio->click();
        settle();
        check();
        auto *search = control<QAbstractButton>(group.searchButton);
        if (!search->isEnabled())
            failWith(QStringLiteral("A pesquisa de %1 não está disponível.").arg(group.what));
        m_services.expectListSearch(group.what, QLatin1String(group.keyField), group.codes);
        search->click();
        settle();
        check();
        if (!m_services.listSearchAnswered())
            failWith(QStringLiteral("A pesquisa de %1 não foi aberta.").arg(group.what));
    }

    static QString digitsOf(const QString &date)
    {
        QString digits;
        for (const QChar ch : date)
            if (ch.isDigit())
                digits.append(ch);
        return digits;
    }

    void chooseLayout()
    {
        QComboBox *layouts = m_form->cbbReportNames;
        focus(layouts);
        if (m_request.layout.isEmpty())
            return;
        const int index = layouts->findData(m_request.layout, Qt::UserRole, Qt::MatchFixedString);
        if (index < 0) {
            QStringList offered;
            for (int i = 0; i < layouts->count(); ++i)
                offered << layouts->itemData(i).toString();
            failWith(QStringLiteral("O relatório %1 não está na lista de relatórios (diretório "
                                    "%2). Disponíveis: %3.")
                         .arg(m_request.layout, m_services.hostContext().reportsDirectory,
                              offered.isEmpty() ? QStringLiteral("nenhum")
                                                : offered.join(QStringLiteral(", "))));
        }
        layouts->setCurrentIndex(index);
        settle();
    }

    void runCommand()
    {
        QAbstractButton *button = nullptr;
        switch (m_request.command) {
        case BatchRequest::Command::SaveAs:
            button = m_form->sbtSalvarComo;
            break;
        case BatchRequest::Command::Print:
            button = m_form->sbtPrint;
            break;
        case BatchRequest::Command::Preview:
            button = m_form->sbtPreview;
            break;
        case BatchRequest::Command::Verify: // done before any screen opens
            return;
        }
        button->click();
        settle();
        check();
        if (!m_request.outputFile.isEmpty()) {
            if (!QFileInfo(m_request.outputFile).isFile())
                failWith(QStringLiteral("O arquivo %1 não foi escrito.").arg(m_request.outputFile));
            std::printf("%s\n", qPrintable(m_request.outputFile));
        }
    }

    HostSession &m_session;
    BatchHostServices &m_services;
    const BatchRequest &m_request;
    ntr::TfrmDadosGerRel *m_form = nullptr;
};

QtMessageHandler defaultMessageHandler = nullptr;

/**
 * Standard error carries the user's messages. Qt's own notes and warnings (the offscreen
 * platform's size hints, a missing XDG_RUNTIME_DIR) are about nothing the user can act on, so
 * they are left out; critical and fatal ones, which mean a broken installation, still show.
 */
void batchMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)
        return;
    defaultMessageHandler(type, context, text);
}

} // namespace

int runBatch(const CommandLine &line, int argc, char **argv)
{
    if (line.batch.command == BatchRequest::Command::Verify)
        return runVerification(line.batch);
    // No display: the same widgets, drawn nowhere.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessageHandler = qInstallMessageHandler(batchMessageHandler);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ntr-host"));
    installPortugueseTranslations();

    // Outlives the session, whose windows still reach the host services while they close.
    BatchHostServices services(line.batch);
    try {
        HostSession session(line.configPath);
        if (!session.databaseError().isEmpty()) {
            services.fail(session.databaseError());
            return 1;
        }
        services.setInner(&session.services());
        ntr::installHostServices(&services);
        BatchDriver(session, services, line.batch).run();
        if (services.failed())
            return 1;
        if (!services.noDataText().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(services.noDataText()));
            return 3;
        }
        return 0;
    } catch (const StepFailed &) {
        return 1;
    } catch (const ntr::Error &error) {
        services.fail(error.message());
        return 1;
    }
}

} // namespace ntrhost
