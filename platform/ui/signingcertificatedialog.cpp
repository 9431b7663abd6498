/*
 * Asks for a signing certificate, either a file or a nickname in an NSS database, together with
 * its password. Two radio buttons hold the choice, and each change of them or of the path and
 * nickname fields runs updateState, which enables the matching fields and the OK button. Once the
 * dialog is accepted, the caller collects the result with takeCertificate, which also remembers
 * the file path and empties the password field. The constructor reads that remembered path back
 * the next time.
 */
#include "platform/ui/signingcertificatedialog.h"

#include "platform/hostapi/hostservices.h"
#include "platform/report/regionalfiledialog.h"
#include "platform/report/rememberedchoice.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ntr {

namespace {

// The constructor reads and takeCertificate writes under this one key; if they differed, the last
// file would not be offered again.
const QString lastFileKey = QStringLiteral("assinatura/ultimoArquivo");

} // namespace

SigningCertificateDialog::SigningCertificateDialog(QWidget *parent)
    : QDialog(parent)
    , rbtArquivo(new QRadioButton(QStringLiteral("&Arquivo do certificado (.pfx ou .p12)"), this))
    , edtArquivo(new QLineEdit(rememberedChoice(lastFileKey).toString(), this))
    , btnProcurar(new QPushButton(QStringLiteral("P&rocurar..."), this))
    , rbtBancoNss(new QRadioButton(QStringLiteral("Certificado de um &banco NSS"), this))
    , edtBancoNss(new QLineEdit(QDir::homePath() + QStringLiteral("/.pki/nssdb"), this))
    , edtApelido(new QLineEdit(this))
    , edtSenha(new QLineEdit(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(QStringLiteral("Assinar digitalmente"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Ass&inar"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    // Qt lets Tab reach only the chosen one of exclusive radio buttons; here both choices are
    // stops, each ahead of its own fields, and choosing one lets go of the other.
    for (QRadioButton *choice : {rbtArquivo, rbtBancoNss})
        choice->setAutoExclusive(false);
    // Replaces the exclusivity switched off above; it is connected in both directions. Choosing
    // the second button unchecks the first, whose own slot then finds the second checked and does
    // nothing. Clicking the button already chosen unchecks it, finds the other unchecked too, and
    // checks it again, so one choice remains.
    const auto keepOneChosen = [this](QRadioButton *chosen, QRadioButton *other) {
        connect(chosen, &QRadioButton::toggled, this, [chosen, other](bool on) {
            if (on)
                other->setChecked(false);
            else if (!other->isChecked())
                chosen->setChecked(true);
        });
    };
    keepOneChosen(rbtArquivo, rbtBancoNss);
    keepOneChosen(rbtBancoNss, rbtArquivo);
    // Both buttons start unchecked, and the rule above acts only on a change, so the first choice
    // has to be made here.
    rbtArquivo->setChecked(true);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edtArquivo);
    fileRow->addWidget(btnProcurar);
    auto *fileLabel = new QLabel(QStringLiteral("Arqui&vo:"), this);
    fileLabel->setBuddy(edtArquivo);
    auto *form = new QFormLayout;
    form->addRow(rbtArquivo);
    form->addRow(fileLabel, fileRow);
    form->addRow(rbtBancoNss);
    // Rows made from a text give their label the field as buddy.
    form->addRow(QStringLiteral("&Pasta do banco:"), edtBancoNss);
    form->addRow(QStringLiteral("Ap&elido:"), edtApelido);
    form->addRow(QStringLiteral("&Senha:"), edtSenha);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    // Tab as the eye reads: each choice followed by its fields, the password, the buttons.
    const QList<QWidget *> tabOrder{rbtArquivo,  edtArquivo, btnProcurar, rbtBancoNss,
                                    edtBancoNss, edtApelido, edtSenha,    m_buttons};
    // setTabOrder links two widgets at a time, so the loop starts at 1 and joins each widget to
    // the one before it.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    connect(btnProcurar, &QPushButton::clicked, this, &SigningCertificateDialog::browseFile);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the keepOneChosen slots. Qt runs slots in the order of connection, so
    // updateState finds the pair of buttons already settled.
    for (QRadioButton *button : {rbtArquivo, rbtBancoNss})
        connect(button, &QRadioButton::toggled, this, &SigningCertificateDialog::updateState);
    // The password field is left out because updateState does not look at it: an empty password
    // does not hold OK back.
    for (QLineEdit *edit : {edtArquivo, edtBancoNss, edtApelido})
        connect(edit, &QLineEdit::textChanged, this, &SigningCertificateDialog::updateState);
    // The texts and the first choice were set before these connections existed, so the starting
    // state has to be worked out once by hand.
    updateState();
}

// Meant to be called once, after the dialog was accepted: the password field is empty afterwards,
// so a second call would return the same path with an empty password.
SigningCertificate SigningCertificateDialog::takeCertificate()
{
    SigningCertificate certificate;
    if (rbtArquivo->isChecked()) {
        certificate.source = SigningCertificate::Source::Pkcs12File;
        // Trimmed just as updateState trims it, so the text that enabled OK is the text handed
        // out. The password below is not trimmed, as blanks may belong to it.
        certificate.path = edtArquivo->text().trimmed();
        // The file, for the next signature; its password is never kept.
        rememberChoice(lastFileKey, certificate.path);
    } else {
        certificate.source = SigningCertificate::Source::NssDatabase;
        certificate.path = edtBancoNss->text().trimmed();
        certificate.nickname = edtApelido->text().trimmed();
    }
    // The UTF-8 copy is wiped as soon as the locked one is made; the line edit's own text is
    // Qt's to free.
    QByteArray utf8 = edtSenha->text().toUtf8();
    certificate.password = SecretBytes(utf8);
    utf8.fill('\0');
    edtSenha->clear();
    return certificate;
}

// Only emptiness is tested, not whether the file or the database exists. For a database both
// fields count: a folder with a nickname made of blanks alone keeps OK disabled.
void SigningCertificateDialog::updateState()
{
    const bool file = rbtArquivo->isChecked();
    edtArquivo->setEnabled(file);
    edtBancoNss->setEnabled(!file);
    edtApelido->setEnabled(!file);
    const bool chosen = file ? !edtArquivo->text().trimmed().isEmpty()
                             : !edtBancoNss->text().trimmed().isEmpty()
                                   && !edtApelido->text().trimmed().isEmpty();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(chosen);
}

// Opens at the path now in the field. An accepted file goes in through setText, whose textChanged
// signal runs updateState, so OK follows; cancelling changes nothing.
void SigningCertificateDialog::browseFile()
{
    QFileDialog dialog(this, QStringLiteral("Certificado digital"), edtArquivo->text(),
                       QStringLiteral("Certificados (*.pfx *.p12);;Todos os arquivos (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    // Set after prepareFileDialog, so this mode holds whatever that call sets up. It allows a
    // single existing file, which is why the first selected entry is the whole answer.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (hostServices().execDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edtArquivo->setText(dialog.selectedFiles().constFirst());
}

} // namespace ntr
