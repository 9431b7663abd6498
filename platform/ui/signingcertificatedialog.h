#pragma once

#include "platform/hostapi/signingcertificate.h"
#include "platform/ntrplatform_export.h"

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ntr {

/**
 * "Assinar digitalmente": the professional chooses her certificate (a PKCS#12 file, or a
 * nickname in an NSS database) and types its password. The password field is cleared when
 * the certificate is taken, and is never kept by the dialog. The file chosen last is offered
 * again (kept per user); every field has a mnemonic and Tab goes top to bottom.
 */
class NTRPLATFORM_EXPORT SigningCertificateDialog : public QDialog
{
public:
    explicit SigningCertificateDialog(QWidget *parent = nullptr);

    /** The choice, with the password; clears the password field. */
    SigningCertificate takeCertificate();

    QRadioButton *rbtArquivo;
    QLineEdit *edtArquivo;
    QPushButton *btnProcurar;
    QRadioButton *rbtBancoNss;
    QLineEdit *edtBancoNss;
    QLineEdit *edtApelido;
    QLineEdit *edtSenha;

private:
    void updateState();
    void browseFile();

    QDialogButtonBox *m_buttons;
};

} // namespace ntr
