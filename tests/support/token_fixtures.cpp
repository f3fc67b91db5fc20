/*
 * Makes a software token and the certificates on it by running command line tools, and checks or
 * makes signatures directly with OpenSSL. Files in the caller's folder carry the state:
 * token_authority leaves a CA there, issue_certificate signs with it, and make_soft_token loads
 * the results into SoftHSM2. Existing files are reused, so later calls with the same folder share
 * one CA. mark_soft_token_pin edits the token state that make_soft_token left on disk, so it has
 * to come after it.
 */
#include "token_fixtures.h"

#include "fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace fixtures {

namespace {

// Runs the program and logs the whole command line when it fails, so callers can chain steps with
// && and still see which one broke.
bool tool(const QString& program, const QStringList& args)
{
    bool ok = false;
    run_tool(program, args, &ok);
    if (!ok)
        qWarning("%s %s failed", qPrintable(program), qPrintable(args.join(u' ')));
    return ok;
}

// Replaces the content of the file; a short write counts as failure.
bool write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// SoftHSM2 keeps the token flags as this vendor attribute (an unsigned long) in the token's
// state file: type, value kind (2, a number), then the value, each big-endian 64-bit.
constexpr unsigned long long TOKEN_FLAGS_ATTRIBUTE = 0x8000534bULL;
constexpr unsigned long long USER_PIN_FINAL_TRY = 0x20000ULL; // CKF_USER_PIN_FINAL_TRY
constexpr unsigned long long USER_PIN_LOCKED = 0x40000ULL; // CKF_USER_PIN_LOCKED

QByteArray big_endian(unsigned long long v)
{
    // Filled from the last byte backwards, taking the lowest eight bits each time: 2 becomes seven
    // zero bytes and then 02.
    QByteArray b(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8)
        b[i] = char(v & 0xff);
    return b;
}

} // namespace

QString softhsm_module()
{
    return QStringLiteral("/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so");
}

// The path comes back even when openssl failed, so callers have to check that the file exists. The
// key is written without a passphrase (-nodes), which lets issue_certificate sign with it
// unattended.
QString token_authority(const QString& dir)
{
    const QDir d(dir);
    const QString cert = d.filePath(QStringLiteral("token-ca.pem"));
    if (!QFile::exists(cert))
        tool(QStringLiteral("openssl"),
             {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d.filePath(QStringLiteral("token-ca-key.pem")),
              "-out", cert, "-days", "3650", "-subj", "/CN=Korvana Kart Kok/O=Korvana Test", "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    return cert;
}

bool issue_certificate(const QString& dir, const QString& stem, const QString& subject, const QByteArray& extensions,
                       bool ec)
{
    const QDir d(dir);
    const QString ca = token_authority(dir);
    const QString key = d.filePath(stem + QStringLiteral("-key.pem"));
    const QString request = d.filePath(stem + QStringLiteral("-request.pem"));
    const QString ext = d.filePath(stem + QStringLiteral("-ext.cnf"));
    QStringList make_key{"req", "-newkey", ec ? "ec" : "rsa:2048"};
    if (ec)
        make_key << "-pkeyopt" << "ec_paramgen_curve:prime256v1";
    make_key << "-nodes" << "-keyout" << key << "-out" << request << "-subj" << subject;
    // The order matters: the CA and the extension file must be there before the request is signed,
    // and the request before the certificate. The extensions are taken from the file through
    // -extfile, not from the request. -CAcreateserial starts the CA's serial file if there is none
    // yet.
    return QFile::exists(ca) && write(ext, extensions) && tool(QStringLiteral("openssl"), make_key)
        && tool(QStringLiteral("openssl"),
                {"x509", "-req", "-in", request, "-CA", ca, "-CAkey", d.filePath(QStringLiteral("token-ca-key.pem")),
                 "-CAcreateserial", "-days", "3650", "-extfile", ext, "-out",
                 d.filePath(stem + QStringLiteral("-cert.pem"))});
}

SoftToken make_soft_token(const QString& dir, const QString& label)
{
    SoftToken token;
    const QDir d(dir);
    const QString tokens = d.filePath(QStringLiteral("softhsm-tokens"));
    const QString conf = d.filePath(QStringLiteral("softhsm2.conf"));
    if (!d.mkpath(QStringLiteral("softhsm-tokens"))
        || !write(conf, "directories.tokendir = " + QFile::encodeName(tokens)
                      + "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n"))
        return token;
    // SoftHSM2 finds its configuration through this variable, so it has to be set before the tools
    // below run.
    qputenv("SOFTHSM2_CONF", QFile::encodeName(conf));
    // These fields are filled in early, so a token that failed halfway still has them; only
    // module, set at the very end, tells success.
    token.label = label;
    token.pin = "4321";
    // The same two bytes as the "4b01" given to pkcs11-tool below; change them together.
    token.id = QByteArray::fromHex("4b01");
    const QString module = softhsm_module();
    // kart-pub.der is the last file the chain makes, so finding it means the earlier steps went
    // through. If it is missing, the whole chain runs again.
    auto o = [&](const char* name) { return d.filePath(QString::fromLatin1(name)); };
    // A second token in the same folder holds the same objects.
    const bool issued = QFile::exists(o("kart-pub.der"))
        || (issue_certificate(dir, QStringLiteral("kart"), QStringLiteral("/CN=Kart Sahibi/O=Korvana Test"),
                              "keyUsage=critical,digitalSignature,nonRepudiation\nbasicConstraints=CA:FALSE\n")
            && tool(QStringLiteral("openssl"), {"x509", "-in", o("kart-cert.pem"), "-outform", "DER", "-out", o("kart-cert.der")})
            && tool(QStringLiteral("openssl"), {"x509", "-in", o("token-ca.pem"), "-outform", "DER", "-out", o("token-ca.der")})
            && tool(QStringLiteral("openssl"),
                    {"pkey", "-in", o("kart-key.pem"), "-pubout", "-outform", "DER", "-out", o("kart-pub.der")}));
    // --free takes an uninitialized slot, so a second call adds a token and leaves the first as it
    // is. The slot number is not known in advance, which is why the objects are written by token
    // label.
    const bool made = issued
        && tool(QStringLiteral("softhsm2-util"),
                {"--init-token", "--free", "--label", label, "--so-pin", "87654321", "--pin", QString::fromLatin1(token.pin)});
    if (!made)
        return token;
    const QString pin = QString::fromLatin1(token.pin);
    auto put = [&](const QString& file, const char* type, const char* id, const char* object_label) {
        return tool(QStringLiteral("pkcs11-tool"), {"--module", module, "--token-label", label, "--login", "--pin", pin,
                                                    "--write-object", file, "--type", type, "--id", id, "--label",
                                                    object_label});
    };
    // Key, certificate and public key share one id, which is how PKCS#11 users pair them; the
    // authority gets its own. A failure here leaves the half-filled token on disk but module
    // empty.
    if (!put(o("kart-key.pem"), "privkey", "4b01", "imza") || !put(o("kart-cert.der"), "cert", "4b01", "imza")
        || !put(o("kart-pub.der"), "pubkey", "4b01", "imza") || !put(o("token-ca.der"), "cert", "4b02", "kok"))
        return token;
    token.certificate = o("kart-cert.pem");
    token.authority = o("token-ca.pem");
    token.module = module;
    return token;
}

bool mark_soft_token_pin(const QString& dir, PinMark pin_mark)
{
    const unsigned long long flag = pin_mark == PinMark::LOCKED ? USER_PIN_LOCKED : USER_PIN_FINAL_TRY;
    int locked = 0;
    QDirIterator it(QDir(dir).filePath(QStringLiteral("softhsm-tokens")), {QStringLiteral("token.object")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadWrite))
            continue;
        QByteArray state = f.readAll();
        // The flags are found by the 16 bytes before them, the attribute type and the value kind;
        // the value is the next 8 bytes.
        const QByteArray mark = big_endian(TOKEN_FLAGS_ATTRIBUTE) + big_endian(2);
        const qsizetype at = state.indexOf(mark);
        if (at < 0)
            continue;
        unsigned long long flags = 0;
        for (int i = 0; i < 8; ++i)
            flags = flags << 8 | static_cast<unsigned char>(state[at + mark.size() + i]);
        // The flag is added and the other bits stay: flags of 0x42d become 0x4042d for LOCKED. The
        // length does not change, so the rest of the file keeps its place.
        state.replace(at + mark.size(), 8, big_endian(flags | flag));
        // readAll left the position at the end; without going back, the state would be appended to
        // the old one.
        f.seek(0);
        locked += f.write(state) == state.size();
    }
    // One marked token is enough for success, even if other state files were skipped.
    return locked > 0;
}

bool verifies(const QByteArray& certificate, const QByteArray& data, const QByteArray& signature)
{
    // d2i_X509 moves the pointer it is given, so it gets a copy.
    const auto* p = reinterpret_cast<const unsigned char*>(certificate.constData());
    X509* cert = d2i_X509(nullptr, &p, long(certificate.size()));
    // The key is borrowed from the certificate and goes away with it, so cert is freed only after
    // the check.
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert) : nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Only 1 means a match: 0 is a wrong signature and negative values are errors, so a plain
    // truth test would accept errors.
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(ctx);
    X509_free(cert);
    return ok;
}

QByteArray sign_with(void* key, const QByteArray& data)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t size = 0;
    QByteArray signature;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    // The first EVP_DigestSign has no buffer and only reports the largest possible size. The
    // second writes the signature and sets the real size, which can be smaller for ECDSA, hence
    // the second resize.
    if (ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key)) == 1
        && EVP_DigestSign(ctx, nullptr, &size, in, size_t(data.size())) == 1) {
        signature.resize(qsizetype(size));
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size, in, size_t(data.size())) == 1)
            signature.resize(qsizetype(size));
        else
            signature.clear();
    }
    EVP_MD_CTX_free(ctx);
    return signature;
}

} // namespace fixtures
