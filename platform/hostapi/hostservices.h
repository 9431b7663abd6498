#pragma once

#include "platform/core/wireformat.h"
#include "platform/hostapi/serverresult.h"
#include "platform/hostapi/signaturesettings.h"
#include "platform/hostapi/signingcertificate.h"
#include "platform/ntrclient_export.h"

#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

QT_BEGIN_NAMESPACE
class QDialog;
class QSettings;
class QWidget;
QT_END_NAMESPACE

namespace ntr {

/** The logged-in context and the host's settings that screens read; each host fills it once. */
struct HostContext
{
    QString operador;
    QString filial;
    QString nomeFilial;
    bool moduFili = false; ///< the module works on the host's fixed branch
    quint8 moduloAtiv = 0;

    // Application server: address, access key (never logged or shown) and time-outs in seconds.
    QString webURL = QStringLiteral("127.0.0.1");
    int webPort = wire::defaultPort;
    QString accessKey;
    int connectTimeoutSeconds = 5;
    int readTimeoutSeconds = 30;
    /** HTTPS to the server, its certificate checked against serverCaFile (empty: the system's
     *  store). */
    bool serverTls = false;
    QString serverCaFile;
    /** Connections over which a report's per-consultation calls go at once; 1: one by one. */
    int serverConnections = 4;

    /** Directory of the stored report layouts. */
    QString reportsDirectory;

    /** The policy, timestamp and validation data of the signatures made here. */
    SignatureSettings signature;
};

/**
 * What a screen module needs of the application that hosts it. The host installs one
 * implementation at start (installHostServices); tests install one that records what happened.
 * Screens never call this interface directly: they call the free functions below, which keep
 * the names the screens were written against.
 */
class HostServices
{
public:
    virtual ~HostServices() = default;

    /** The context, as the host filled it. */
    virtual const HostContext &hostContext() const = 0;

    /** The host's main window: parent of child windows and of the busy indicator. */
    virtual QWidget *mainWindow() const = 0;

    /** Where the host keeps the user's window sizes; nullptr keeps none (batch mode). */
    virtual QSettings *windowSettings() const { return nullptr; }

    /** Shows an error text to the user, once (a message box in the host). */
    virtual void showError(const QString &text) = 0;

    /** Tells the user that something they asked for is done (a message box in the host). */
    virtual void showInformation(const QString &text) { Q_UNUSED(text); }

    /** Busy indicator over a window; kind 0 first activation, 6 report data. */
    virtual void showBusy(QWidget *window, int kind) = 0;
    /** Progress caption of the visible busy indicator ("Consulta 3 de 12"). */
    virtual void setBusyProgress(const QString &text) = 0;
    virtual void hideBusy() = 0;

    /**
     * Runs a modal dialog and returns its QDialog::DialogCode. The host calls exec(); tests
     * answer the dialog from a script instead.
     */
    virtual int execDialog(QDialog &dialog) = 0;

    /**
     * A report just previewed, printed or saved had no records: text is what its no-data
     * page says. The page itself tells the user; the batch mode reports it by its exit status.
     */
    virtual void reportWithoutData(const QString &text) { Q_UNUSED(text); }

    /**
     * The certificate to sign the PDF about to be written at pdfPath with, once the user
     * chose "Assinar digitalmente"; none when the user gives up. The password goes no further
     * than the signing. Without a way to ask, none.
     */
    virtual std::optional<SigningCertificate> signingCertificate(const QString &pdfPath)
    {
        Q_UNUSED(pdfPath);
        return std::nullopt;
    }
};

/** Installs the host's implementation (not owned). Passing nullptr uninstalls it. */
NTRCLIENT_EXPORT void installHostServices(HostServices *services);
/** The installed implementation; throws ntr::Error when none is installed. */
NTRCLIENT_EXPORT HostServices &hostServices();
NTRCLIENT_EXPORT bool hasHostServices();

// Validation and messages.

/** True for an empty text or one of blanks only. */
NTRCLIENT_EXPORT bool EmptyString(const QString &text);

/**
 * With raise true, throws UserError carrying text and shows nothing itself: the error
 * boundary shows it once. With raise false, shows the text through the host and returns.
 */
NTRCLIENT_EXPORT void MensErro(const QString &text, bool raise);

/**
 * Returns the data of a server result (one packet, or the array of GetDadosRel). A result
 * that signals a server-side failure raises ServerError with the server's message when raise
 * is true; it never comes back as data. flags is reserved and must be 0.
 */
NTRCLIENT_EXPORT QJsonValue CheckResultServ(const ServerResult &result, bool raise, int flags);

/**
 * The stored form of a code: blanks trimmed; a code of digits only shorter than width is
 * padded on the left with zeros to width ("42", 4 -> "0042"); any other code is returned
 * trimmed and otherwise unchanged ("AB1", "12345" with width 4).
 */
NTRCLIENT_EXPORT QString Ajusta(const QString &code, int width);

// Logged-in context, from the installed host.
NTRCLIENT_EXPORT QString Operador();
NTRCLIENT_EXPORT QString FiliProc();
NTRCLIENT_EXPORT QString NomeFiliProc();
NTRCLIENT_EXPORT bool ModuFili();
NTRCLIENT_EXPORT quint8 ModuloAtiv();
NTRCLIENT_EXPORT QString WebURL();
NTRCLIENT_EXPORT int WebPort();

// Busy indicator, through the host.

/** Shows the busy indicator over window and returns at once (kind 0 or 6). */
NTRCLIENT_EXPORT void ActiveShowAvi(QWidget *window, int kind);
/** Hides the busy indicator. */
NTRCLIENT_EXPORT void DeactiveShowAvi();
/** Sets the progress caption of the visible busy indicator. */
NTRCLIENT_EXPORT void ShowAviProgress(const QString &text);

/**
 * Builds the parameter text of the search service from alternating names and values:
 * {"P_CDFILIAL","0001"} gives the JSON object text {"P_CDFILIAL":"0001"}.
 * An odd count or an empty name throws ntr::Error.
 */
NTRCLIENT_EXPORT QString SQLParams(const QStringList &namesAndValues);

} // namespace ntr
