/*
 * Makes signing identities as .p12 files, one for each kind of certificate a test needs, by
 * running openssl three times: a request, a certificate issued by the test CA, and the export of
 * both with the key. The CA is the one make_test_ca keeps in the same folder, so trust_store for
 * that folder trusts these identities too. Finished files are reused, so a changed subject, date
 * or password takes effect only in a fresh folder.
 */
#include "signing_fixtures.h"

#include "signed_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace fixtures {

namespace {

// `args` must not be empty, as the warning names the first one, the openssl subcommand.
bool openssl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(args.first()), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Replaces a file that is there; the folder must already exist.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An issuing configuration for `openssl ca` that takes the request's subject as it is and
// states the validity and key usage given on its command line.
QString ca_config(const QDir& d)
{
    const QString config = d.filePath(QStringLiteral("issuing.cnf"));
    if (QFile::exists(config))
        return config;
    // `openssl ca` needs its database, serial file and output folder beforehand: an empty index
    // and a first serial number, in hex. The configuration is written last, because its presence
    // makes later calls skip these steps.
    QDir(d).mkpath(QStringLiteral("issued"));
    write(d.filePath(QStringLiteral("index.txt")), {});
    write(d.filePath(QStringLiteral("issued.srl")), "1000\n");
    const QByteArray at = d.absolutePath().toUtf8();
    // Absolute paths make the configuration work from any working directory. unique_subject = no
    // lets several identities share one subject, which all kinds but the Turkish one do.
    write(config, "[ca]\ndefault_ca = test\n"
                  "[test]\ndatabase = " + at + "/index.txt\nnew_certs_dir = " + at + "/issued\nserial = " + at
                      + "/issued.srl\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                        "[any]\ncommonName = supplied\norganizationName = optional\n"
                        "[signing]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature, nonRepudiation\n"
                        "[enciphering]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, keyEncipherment\n");
    return config;
}

} // namespace

// Has a letter outside ASCII and a space; make_identity hands it to openssl as UTF-8.
QString identity_password()
{
    return QStringLiteral("gizli-Şifre 1");
}

QString make_identity(const QString& dir, TestIdentity kind)
{
    const QDir d(dir);
    // Indexed by the value of `kind`, so the order must follow the enumeration.
    const char* names[] = {"good", "turkish", "expired", "future", "enciphering"};
    const QString stem = QString::fromLatin1(names[int(kind)]);
    const QString p12 = d.filePath(stem + QStringLiteral(".p12"));
    if (QFile::exists(p12))
        return p12;
    if (!make_test_ca(dir))
        return {};
    const QString key = d.filePath(stem + QStringLiteral("-key.pem"));
    const QString request = d.filePath(stem + QStringLiteral("-request.pem"));
    const QString cert = d.filePath(stem + QStringLiteral("-cert.pem"));
    const QString password_file = d.filePath(QStringLiteral("p12-password.txt"));
    // openssl takes the first line of the file as the password, without the line break.
    write(password_file, identity_password().toUtf8() + '\n');
    const QString subject = kind == TestIdentity::TURKISH ? QStringLiteral("/CN=Şükrü Çağlayan Işık/O=Korvana Test")
                                                          : QStringLiteral("/CN=Deneme İmzacı/O=Korvana Test");
    // The ca command is given both ends of the validity, so a certificate can lie wholly in the
    // past or the future; -days would count from now.
    QString start = QStringLiteral("20200101000000Z");
    QString end = QStringLiteral("20400101000000Z");
    if (kind == TestIdentity::EXPIRED)
        end = QStringLiteral("20211231000000Z");
    else if (kind == TestIdentity::NOT_YET_VALID)
        start = QStringLiteral("20900101000000Z"), end = QStringLiteral("20950101000000Z");
    const QString extensions =
        kind == TestIdentity::NO_SIGNING_USAGE ? QStringLiteral("enciphering") : QStringLiteral("signing");
    // Each step reads what the one before wrote, and the chain stops at the first failure. -utf8
    // makes openssl read the subject's Turkish letters as UTF-8, and -batch keeps it from asking
    // for confirmation.
    const bool made =
        openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                 QStringLiteral("-utf8"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), request,
                 QStringLiteral("-subj"), subject})
        && openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-utf8"), QStringLiteral("-preserveDN"),
                    QStringLiteral("-notext"), QStringLiteral("-config"), ca_config(d), QStringLiteral("-cert"),
                    test_ca(dir), QStringLiteral("-keyfile"), test_ca_key(dir), QStringLiteral("-in"), request,
                    QStringLiteral("-out"), cert, QStringLiteral("-startdate"), start, QStringLiteral("-enddate"), end,
                    QStringLiteral("-extensions"), extensions})
        && openssl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"), key,
                    QStringLiteral("-in"), cert, QStringLiteral("-certfile"), test_ca(dir), QStringLiteral("-name"), stem,
                    QStringLiteral("-passout"), QStringLiteral("file:") + password_file, QStringLiteral("-out"), p12});
    return made ? p12 : QString();
}

} // namespace fixtures
