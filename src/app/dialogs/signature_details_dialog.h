#pragma once
// Everything checking one digital signature found: who signed and when, the verdict and why,
// the certificate chain, the bytes it signs and with which algorithms, and what the revisions
// after it changed.

#include "operations/signature_verify.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

class SignatureDetailsDialog : public QDialog {
    Q_OBJECT
public:
    SignatureDetailsDialog(QWidget* parent, const operations::SignatureReport& report);

    QLabel* const signer;
    QLabel* const status;
    QLabel* const time;
    QLabel* const reason;
    QLabel* const location;
    // One row per certificate, the signer's first: subject, issuer, serial, validity.
    QTreeWidget* const chain;
    QLabel* const ranges;
    QLabel* const algorithms;
    QLabel* const later;
};

// The signed byte ranges as the user reads them, and whether they are the whole file.
QString ranges_text(const operations::SignatureReport& report);
