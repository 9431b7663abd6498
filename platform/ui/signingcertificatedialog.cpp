#include "platform/ui/signingcertificatedialog.h"

#include "platform/hostapi/hostservices.h"
#include "platform/report/regionalfiledialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ntr {

SigningCertificateDialog::SigningCertificateDialog(QWidget *parent)
    : QDialog(parent)
    , rbtArquivo(new QRadioButton(QStringLiteral("Arquivo do certificado (.pfx ou .p12)"), this))
    , rbtBancoNss(new QRadioButton(QStringLiteral("Certificado de um banco NSS"), this))
    , edtArquivo(new QLineEdit(this))
    , edtBancoNss(new QLineEdit(QDir::homePath() + QStringLiteral("/.pki/nssdb"), this))
    , edtApelido(new QLineEdit(this))
    , edtSenha(new QLineEdit(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(QStringLiteral("Assinar digitalmente"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Assinar"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    rbtArquivo->setChecked(true);

    auto *browse = new QPushButton(QStringLiteral("Procurar..."), this);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edtArquivo);
    fileRow->addWidget(browse);
    auto *form = new QFormLayout;
    form->addRow(rbtArquivo);
    form->addRow(QStringLiteral("Arquivo:"), fileRow);
    form->addRow(rbtBancoNss);
    form->addRow(QStringLiteral("Pasta do banco:"), edtBancoNss);
    form->addRow(QStringLiteral("Apelido:"), edtApelido);
    form->addRow(QStringLiteral("Senha:"), edtSenha);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    connect(browse, &QPushButton::clicked, this, &SigningCertificateDialog::browseFile);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QRadioButton *button : {rbtArquivo, rbtBancoNss})
        connect(button, &QRadioButton::toggled, this, &SigningCertificateDialog::updateState);
    for (QLineEdit *edit : {edtArquivo, edtBancoNss, edtApelido})
        connect(edit, &QLineEdit::textChanged, this, &SigningCertificateDialog::updateState);
    updateState();
}

SigningCertificate SigningCertificateDialog::takeCertificate()
{
    SigningCertificate certificate;
    if (rbtArquivo->isChecked()) {
        certificate.source = SigningCertificate::Source::Pkcs12File;
        certificate.path = edtArquivo->text().trimmed();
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

void SigningCertificateDialog::browseFile()
{
    QFileDialog dialog(this, QStringLiteral("Certificado digital"), edtArquivo->text(),
                       QStringLiteral("Certificados (*.pfx *.p12);;Todos os arquivos (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (hostServices().execDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edtArquivo->setText(dialog.selectedFiles().constFirst());
}

} // namespace ntr
