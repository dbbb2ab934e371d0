#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace zarn::test {

// A fresh self-signed P-256 certificate for 127.0.0.1 and localhost (valid one day),
// made with OpenSSL so no key material is checked in.
struct TestTlsIdentity {
    QSslCertificate certificate;
    QSslKey key;

    static TestTlsIdentity generate(const QString &commonName = QStringLiteral("127.0.0.1"));
};

} // namespace zarn::test
