#include "signing/pkcs11.h"

#include "errors.h"
#include "signing/openssl_support.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <libp11.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace signing {

namespace {

// The PKCS#11 return values a login tells apart (pkcs11t.h); libp11 puts them on OpenSSL's
// error queue as the reason of its CKR library.
constexpr int RV_PIN_INCORRECT = 0xA0;
constexpr int RV_PIN_INVALID = 0xA1;
constexpr int RV_PIN_LEN_RANGE = 0xA2;
constexpr int RV_PIN_EXPIRED = 0xA3;
constexpr int RV_PIN_LOCKED = 0xA4;

// libp11's and the module's English reasons belong in the log only.
void log_openssl(const char* what)
{
    log_openssl_errors("PKCS#11", what);
}

// The module's CKR_ value of the last failure, 0 when it left none; the queue is emptied.
int last_token_error(const char* what)
{
    int rv = 0;
    log_openssl_errors("PKCS#11", what, [&](unsigned long e) {
        if (int(ERR_GET_LIB(e)) == ERR_get_CKR_code())
            rv = ERR_GET_REASON(e);
    });
    return rv;
}

QString trimmed(const char* text)
{
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

// A module loaded from exactly the path given, with its slot list. One per module in the
// process, shared by whoever uses it: a second load of the same module would share its
// library, and unloading either finalises the module under the other, its sessions and logins
// gone; releasing a second slot list closes the first list's sessions too.
class LoadedModule {
public:
    explicit LoadedModule(const QString& path)
    {
        ctx_ = PKCS11_CTX_new();
        if (!ctx_)
            throw UserError(QStringLiteral("PKCS#11 modülü yüklenemedi: %1").arg(path));
        // An absolute path: a bare name would send the loader searching its own folders.
        if (PKCS11_CTX_load(ctx_, QFile::encodeName(path).constData()) != 0) {
            log_openssl("load");
            PKCS11_CTX_free(ctx_);
            ctx_ = nullptr;
            throw UserError(QStringLiteral("PKCS#11 modülü yüklenemedi: %1. Dosya bir PKCS#11 modülü değil ya da "
                                           "başlatılamadı.")
                                .arg(path));
        }
        loaded_ = true;
        if (PKCS11_enumerate_slots(ctx_, &slots_, &count_) != 0) {
            log_openssl("slots");
            release();
            throw UserError(QStringLiteral("PKCS#11 modülünün kart yuvaları okunamadı: %1").arg(path));
        }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() { release(); }

    // The slots holding a token, in the module's order.
    std::vector<PKCS11_SLOT*> token_slots() const
    {
        std::vector<PKCS11_SLOT*> found;
        for (unsigned int i = 0; i < count_; ++i)
            if (slots_[i].token && slots_[i].token->initialized)
                found.push_back(&slots_[i]);
        return found;
    }

    // Reads the tokens' state again into a new list, the old one released after; libp11's own
    // update of a list in place crashes after a failed login.
    void reread()
    {
        PKCS11_SLOT* fresh = nullptr;
        unsigned int count = 0;
        if (PKCS11_enumerate_slots(ctx_, &fresh, &count) != 0) {
            log_openssl("slots");
            return;
        }
        PKCS11_release_all_slots(ctx_, slots_, count_);
        slots_ = fresh;
        count_ = count;
    }

private:
    void release()
    {
        if (slots_)
            PKCS11_release_all_slots(ctx_, slots_, count_);
        slots_ = nullptr;
        count_ = 0;
        if (ctx_) {
            if (loaded_)
                PKCS11_CTX_unload(ctx_);
            PKCS11_CTX_free(ctx_);
        }
        ctx_ = nullptr;
        ERR_clear_error();
    }

    PKCS11_CTX* ctx_ = nullptr;
    bool loaded_ = false;
    PKCS11_SLOT* slots_ = nullptr;
    unsigned int count_ = 0;

public:
    // The slots whose token an identity is logged in to, guarded by modules_lock().
    std::set<unsigned long> claimed;
};

std::mutex& modules_lock()
{
    static std::mutex lock;
    return lock;
}

// The loaded modules by their real path, alive while anyone holds them.
std::map<QString, std::weak_ptr<LoadedModule>>& loaded_modules()
{
    static std::map<QString, std::weak_ptr<LoadedModule>> modules;
    return modules;
}

// The module at `path` as used by one call or one identity.
class Module {
public:
    explicit Module(const QString& path)
    {
        const QFileInfo file(path);
        if (!file.isFile())
            throw UserError(QStringLiteral("PKCS#11 modülü bulunamadı: %1").arg(path));
        const QString real = file.canonicalFilePath();
        const std::lock_guard<std::mutex> guard(modules_lock());
        std::weak_ptr<LoadedModule>& entry = loaded_modules()[real];
        loaded_ = entry.lock();
        if (!loaded_) {
            // Unloaded under the lock, so that no new load of the module overlaps it.
            loaded_.reset(new LoadedModule(real), [](LoadedModule* m) {
                const std::lock_guard<std::mutex> unloading(modules_lock());
                delete m;
            });
            entry = loaded_;
        }
    }

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module()
    {
        if (claimed_) {
            const std::lock_guard<std::mutex> guard(modules_lock());
            loaded_->claimed.erase(claimed_slot_);
        }
    }

    std::vector<PKCS11_SLOT*> token_slots() const { return loaded_->token_slots(); }

    // Claims the token in `slot` for the identity this module is kept by, until it goes; false
    // when another identity has it. A second login to the token cannot check its PIN: the
    // logout before it would take the first identity's key objects away.
    bool claim(PKCS11_SLOT* slot)
    {
        const std::lock_guard<std::mutex> guard(modules_lock());
        const unsigned long id = PKCS11_get_slotid_from_slot(slot);
        if (!loaded_->claimed.insert(id).second)
            return false;
        claimed_ = true;
        claimed_slot_ = id;
        return true;
    }

    // The slot of the token labelled `label`, the first token when empty.
    PKCS11_SLOT* token_slot(const QString& label) const
    {
        const std::vector<PKCS11_SLOT*> present = token_slots();
        if (present.empty())
            throw UserError(QStringLiteral("Modülde takılı bir akıllı kart ya da USB anahtar bulunamadı."));
        if (label.trimmed().isEmpty())
            return present.front();
        for (PKCS11_SLOT* slot : present)
            if (trimmed(slot->token->label) == label.trimmed())
                return slot;
        throw UserError(QStringLiteral("“%1” adlı akıllı kart ya da USB anahtar takılı değil.").arg(label));
    }

    // Reads the tokens' state again (a failed login changes their PIN flags) when nobody else
    // holds the module: a new slot list would end the sessions of those who do.
    void refresh()
    {
        const std::lock_guard<std::mutex> guard(modules_lock());
        if (loaded_.use_count() == 1)
            loaded_->reread();
    }

private:
    std::shared_ptr<LoadedModule> loaded_;
    bool claimed_ = false;
    unsigned long claimed_slot_ = 0;
};

TokenInfo token_info(const PKCS11_TOKEN* t)
{
    TokenInfo info;
    info.label = trimmed(t->label);
    info.manufacturer = trimmed(t->manufacturer);
    info.model = trimmed(t->model);
    info.serial = trimmed(t->serialnr);
    info.pin_locked = t->userPinLocked;
    info.pin_final_try = t->userPinFinalTry;
    return info;
}

QByteArray der_of(X509* x)
{
    return openssl_der<X509, i2d_X509>(x);
}

CertificateInfo certificate_info(X509* x, const PKCS11_CERT& object, const QDateTime& now)
{
    CertificateInfo info;
    info.der = der_of(x);
    info.subject = name_entry(X509_get_subject_name(x), NID_commonName);
    info.organisation = name_entry(X509_get_subject_name(x), NID_organizationName);
    info.issuer = name_entry(X509_get_issuer_name(x), NID_commonName);
    info.not_before = utc_time(X509_get0_notBefore(x));
    info.not_after = utc_time(X509_get0_notAfter(x));
    if (BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr)) {
        char* hex = BN_bn2hex(serial);
        info.serial = QString::fromLatin1(hex);
        OPENSSL_free(hex);
        BN_free(serial);
    }
    info.id = QByteArray(reinterpret_cast<const char*>(object.id), int(object.id_len));
    info.label = trimmed(object.label);
    const bool key_usage_given = (X509_get_extension_flags(x) & EXFLAG_KUSAGE) != 0;
    if (info.not_after.isValid() && now > info.not_after)
        info.unusable = QStringLiteral("Sertifikanın süresi dolmuş");
    else if (info.not_before.isValid() && now < info.not_before)
        info.unusable = QStringLiteral("Sertifika henüz geçerli değil");
    else if (key_usage_given && (X509_get_key_usage(x) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0)
        info.unusable = QStringLiteral("Sertifika imza için kullanılamaz");
    ERR_clear_error();
    return info;
}

QByteArray id_of(const unsigned char* id, size_t length)
{
    return QByteArray(reinterpret_cast<const char*>(id), int(length));
}

// The token's certificates and the ids of the keys it shows now.
struct Objects {
    PKCS11_CERT* certs = nullptr;
    unsigned int cert_count = 0;
    std::vector<QByteArray> key_ids;
    bool keys_seen = false; // any private or public key was visible
};

Objects objects_of(PKCS11_TOKEN* token)
{
    Objects o;
    if (PKCS11_enumerate_certs(token, &o.certs, &o.cert_count) != 0) {
        log_openssl("certificates");
        throw UserError(QStringLiteral("Kartın sertifikaları okunamadı."));
    }
    PKCS11_KEY* keys = nullptr;
    unsigned int n = 0;
    if (PKCS11_enumerate_keys(token, &keys, &n) == 0) {
        for (unsigned int i = 0; i < n; ++i)
            o.key_ids.push_back(id_of(keys[i].id, keys[i].id_len));
        o.keys_seen = n > 0;
    }
    // Before a login a token hides its private keys; the public key beside one tells it is there.
    if (!o.keys_seen && PKCS11_enumerate_public_keys(token, &keys, &n) == 0) {
        for (unsigned int i = 0; i < n; ++i)
            o.key_ids.push_back(id_of(keys[i].id, keys[i].id_len));
        o.keys_seen = n > 0;
    }
    ERR_clear_error();
    return o;
}

bool is_authority(X509* x)
{
    return X509_check_ca(x) > 0;
}

// Whether the certificate has a key beside it. A token that shows no key at all before a login
// leaves that unknown: its end-entity certificates are offered.
bool has_key(const Objects& o, const PKCS11_CERT& cert)
{
    if (!o.keys_seen)
        return cert.x509 && !is_authority(cert.x509);
    const QByteArray id = id_of(cert.id, cert.id_len);
    return std::find(o.key_ids.begin(), o.key_ids.end(), id) != o.key_ids.end();
}

// The certificates above `signer` that the token holds, its issuer first.
std::vector<QByteArray> chain_of(X509* signer, const Objects& o)
{
    std::vector<QByteArray> chain;
    X509* at = signer;
    for (unsigned int depth = 0; depth < o.cert_count && X509_check_issued(at, at) != X509_V_OK; ++depth) {
        X509* issuer = nullptr;
        for (unsigned int i = 0; i < o.cert_count && !issuer; ++i) {
            X509* candidate = o.certs[i].x509;
            if (candidate && candidate != at && X509_check_issued(candidate, at) == X509_V_OK)
                issuer = candidate;
        }
        if (!issuer)
            break;
        chain.push_back(der_of(issuer));
        at = issuer;
    }
    ERR_clear_error();
    return chain;
}

QString wrong_pin_text(const PKCS11_TOKEN* t)
{
    if (t->userPinLocked)
        return QStringLiteral("PIN yanlış. Kartın PIN'i artık kilitli: kartı PUK ya da yönetici PIN'iyle açtırın.");
    if (t->userPinFinalTry)
        return QStringLiteral("PIN yanlış. Son deneme hakkınız kaldı: bir yanlış PIN daha kartı kilitler.");
    if (t->userPinCountLow)
        return QStringLiteral("PIN yanlış. Kart kilitlenmeden önce az deneme hakkınız kaldı.");
    return QStringLiteral("PIN yanlış.");
}

QString locked_text()
{
    return QStringLiteral("Kartın PIN'i kilitli: çok sayıda yanlış PIN girildi. Kartı PUK ya da yönetici PIN'iyle "
                          "açtırın.");
}

class TokenIdentity : public Identity {
public:
    TokenIdentity(std::unique_ptr<Module> module, EVP_PKEY* key, CertificateInfo info, std::vector<QByteArray> chain)
        : module_(std::move(module)), key_(key), info_(std::move(info)), chain_(std::move(chain))
    {
    }
    ~TokenIdentity() override
    {
        // The key's operations go through the session: it goes first. The login ends with the
        // module's last user, whose release closes the sessions; a logout now would end it for
        // any other identity on the same token too.
        EVP_PKEY_free(key_);
        module_.reset();
        ERR_clear_error();
    }
    const CertificateInfo& certificate() const override { return info_; }
    std::vector<QByteArray> chain() const override { return chain_; }
    evp_pkey_st* private_key() override { return key_; }

private:
    std::unique_ptr<Module> module_;
    EVP_PKEY* key_;
    CertificateInfo info_;
    std::vector<QByteArray> chain_;
};

void log_in(Module& module, PKCS11_SLOT*& slot, const QString& token_label, const Secret& pin)
{
    if (slot->token->userPinLocked)
        throw UserError(locked_text());
    if (!module.claim(slot))
        throw UserError(QStringLiteral("Bu kartla başka bir imza işlemi sürüyor; o bitince yeniden deneyin."));
    if (PKCS11_open_session(slot, 0) != 0) {
        log_openssl("session");
        throw UserError(QStringLiteral("Kartla oturum açılamadı."));
    }
    // Still logged in from an identity gone while the module stayed loaded: the PIN given is
    // checked all the same.
    int logged_in = 0;
    if (PKCS11_is_logged_in(slot, 0, &logged_in) == 0 && logged_in)
        PKCS11_logout(slot);
    // A reader with its own PIN pad asks for the PIN itself.
    const char* given = pin.empty() && slot->token->secureLogin ? nullptr : pin.data();
    if (PKCS11_login(slot, 0, given) == 0)
        return;
    const int rv = last_token_error("login");
    switch (rv) {
    case RV_PIN_INCORRECT:
    case RV_PIN_INVALID:
        module.refresh();
        slot = module.token_slot(token_label);
        throw UserError(wrong_pin_text(slot->token));
    case RV_PIN_LEN_RANGE:
        throw UserError(QStringLiteral("PIN yanlış: uzunluğu kartın kabul ettiği aralıkta değil."));
    case RV_PIN_LOCKED:
        throw UserError(locked_text());
    case RV_PIN_EXPIRED:
        throw UserError(QStringLiteral("Kartın PIN'inin süresi dolmuş; önce PIN'i değiştirin."));
    default:
        throw UserError(QStringLiteral("Karta giriş yapılamadı."));
    }
}

} // namespace

std::vector<TokenInfo> pkcs11_tokens(const QString& module_path)
{
    Module module(module_path);
    std::vector<TokenInfo> tokens;
    for (PKCS11_SLOT* slot : module.token_slots())
        tokens.push_back(token_info(slot->token));
    return tokens;
}

std::vector<CertificateInfo> pkcs11_certificates(const QString& module_path, const QString& token_label)
{
    Module module(module_path);
    PKCS11_SLOT* slot = module.token_slot(token_label);
    const Objects o = objects_of(slot->token);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<CertificateInfo> found;
    for (unsigned int i = 0; i < o.cert_count; ++i)
        if (o.certs[i].x509 && has_key(o, o.certs[i]))
            found.push_back(certificate_info(o.certs[i].x509, o.certs[i], now));
    return found;
}

std::unique_ptr<Identity> open_pkcs11(const QString& module_path, const QString& token_label,
                                      const QByteArray& certificate_id, const Secret& pin)
{
    auto module = std::make_unique<Module>(module_path);
    PKCS11_SLOT* slot = module->token_slot(token_label);
    log_in(*module, slot, token_label, pin);

    const Objects o = objects_of(slot->token);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Logged in, the token shows its private keys: a certificate pairs with one by its id.
    std::vector<unsigned int> candidates;
    for (unsigned int i = 0; i < o.cert_count; ++i) {
        const PKCS11_CERT& c = o.certs[i];
        if (!c.x509 || !has_key(o, c))
            continue;
        if (certificate_id.isEmpty() || id_of(c.id, c.id_len) == certificate_id)
            candidates.push_back(i);
    }
    if (candidates.empty()) {
        throw UserError(certificate_id.isEmpty()
                            ? QStringLiteral("Kartta özel anahtarı olan bir sertifika bulunamadı.")
                            : QStringLiteral("Kartta %1 kimlikli, özel anahtarı olan bir sertifika yok.")
                                  .arg(QString::fromLatin1(certificate_id.toHex())));
    }
    if (candidates.size() > 1) {
        // Without an id, the one that can sign now is meant, when only one can.
        std::vector<unsigned int> usable;
        for (unsigned int i : candidates)
            if (certificate_info(o.certs[i].x509, o.certs[i], now).unusable.isEmpty())
                usable.push_back(i);
        if (usable.size() != 1) {
            throw UserError(QStringLiteral("Kartta imza atabilecek birden çok sertifika var; hangisinin "
                                           "kullanılacağını seçin."));
        }
        candidates = usable;
    }
    PKCS11_CERT& chosen = o.certs[candidates.front()];
    PKCS11_KEY* key = PKCS11_find_key(&chosen);
    EVP_PKEY* private_key = key ? PKCS11_get_private_key(key) : nullptr;
    if (!private_key) {
        log_openssl("private key");
        throw UserError(QStringLiteral("Sertifikanın özel anahtarına kartta erişilemedi."));
    }
    CertificateInfo info = certificate_info(chosen.x509, chosen, now);
    std::vector<QByteArray> chain = chain_of(chosen.x509, o);
    return std::make_unique<TokenIdentity>(std::move(module), private_key, std::move(info), std::move(chain));
}

std::vector<QString> default_pkcs11_modules()
{
    std::vector<QString> found;
#ifdef Q_OS_WIN
    const QStringList candidates{QStringLiteral("C:/Windows/System32/opensc-pkcs11.dll")};
#else
    const QStringList candidates{
        QStringLiteral("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"), QStringLiteral("/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so"),
        QStringLiteral("/usr/lib/p11-kit-proxy.so"), QStringLiteral("/usr/lib64/p11-kit-proxy.so"),
        QStringLiteral("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so"), QStringLiteral("/usr/lib/aarch64-linux-gnu/opensc-pkcs11.so"),
        QStringLiteral("/usr/lib/opensc-pkcs11.so"), QStringLiteral("/usr/lib64/opensc-pkcs11.so")};
#endif
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            found.push_back(path);
    return found;
}

} // namespace signing
