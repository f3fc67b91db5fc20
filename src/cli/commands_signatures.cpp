// Checking the digital signatures of a document, and signing one.

#include "cli.h"
#include "commands.h"

#include "operations/signature_sign.h"
#include "operations/signature_verify.h"
#include "signing/identity.h"
#include "signing/pkcs11.h"
#include "signing/secret.h"
#include "signing/timestamp.h"

#include <QJsonArray>
#include <QJsonObject>

#include <climits>

namespace cli {

namespace {

// These keys are the machine-readable side of the JSON output, and the translated wording travels
// beside them as status_text. Scripts compare them, so changing one breaks its readers. The switch
// has no default, which lets a compiler warn when a new status lacks a case; the empty string is
// left for a value outside the enum.
const char* status_key(operations::SignatureStatus s)
{
    switch (s) {
    case operations::SignatureStatus::VALID:
        return "valid";
    case operations::SignatureStatus::VALID_UNTRUSTED:
        return "valid-untrusted";
    case operations::SignatureStatus::MODIFIED:
        return "modified";
    case operations::SignatureStatus::BROKEN:
        return "broken";
    case operations::SignatureStatus::EXPIRED:
        return "expired";
    }
    return "";
}

// NONE leaves the switch and shares the final return, so a value outside the enum also reads as
// "none" and the caller always gets a usable string.
const char* time_key(operations::TimeSource s)
{
    switch (s) {
    case operations::TimeSource::SIGNED_ATTRIBUTE:
        return "signed-attribute";
    case operations::TimeSource::DICTIONARY:
        return "dictionary";
    case operations::TimeSource::TIMESTAMP:
        return "timestamp";
    case operations::TimeSource::NONE:
        break;
    }
    return "none";
}

// Here "none" and "unknown" mean different things: the first says there are no later changes, the
// second that their kind is not determined. UNKNOWN and any value outside the enum both end at the
// final return.
const char* later_key(operations::LaterChanges s)
{
    switch (s) {
    case operations::LaterChanges::NONE:
        return "none";
    case operations::LaterChanges::ANNOTATIONS_OR_FORMS:
        return "annotations-or-forms";
    case operations::LaterChanges::PAGE_CONTENT:
        return "page-content";
    case operations::LaterChanges::UNKNOWN:
        break;
    }
    return "unknown";
}

// --rect x,y,width,height in points, the lower left corner first (PDF user space).
QRectF rect_option(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    double v[4] = {0, 0, 0, 0};
    bool ok = parts.size() == 4;
    for (int i = 0; ok && i < 4; ++i)
        v[i] = parts[i].trimmed().toDouble(&ok); // locale-free: a point, never a comma
    // Only width and height have to be positive; x and y may be zero or negative, as a page's user
    // space need not start at 0,0.
    if (!ok || v[2] <= 0 || v[3] <= 0)
        throw UsageError(QStringLiteral("--rect x,y,genişlik,yükseklik biçiminde dört sayı olmalı (punto, "
                                        "genişlik ve yükseklik sıfırdan büyük): \"%1\"")
                             .arg(text));
    // "10,20,200,50" becomes x 10, y 20, width 200 and height 50. QRectF itself thinks of y as
    // growing downwards, so its top() is the lower edge of this rectangle on the page.
    return QRectF(v[0], v[1], v[2], v[3]);
}

// The password or PIN from --password-file or --password-env, never from an argument; none
// when neither is given.
signing::Secret secret_option(const Args& args)
{
    const std::optional<QString> file = args.value("password-file");
    const std::optional<QString> env = args.value("password-env");
    if (file && env)
        throw UsageError(QStringLiteral("--password-file ve --password-env birlikte kullanılamaz"));
    if (file)
        return signing::Secret::from_file(*file);
    if (env)
        return signing::Secret::from_environment(*env);
    // An empty Secret is a regular result, and run_sign() passes it to the identity like any
    // other.
    return {};
}

} // namespace

// The work runs from cheap to sensitive: options are checked first, then the document is opened,
// then the secret is read and the identity opened, and signing comes last. A mistyped option
// therefore ends the command before a secret is read.
int run_sign(const Args& args)
{
    const Output output(args, false);
    const std::optional<QString> p12 = args.value("p12");
    const std::optional<QString> module = args.value("pkcs11-module");
    // The two are equal when both are given or neither is, so exactly one identity source gets
    // past this line. The choice between p12 and *module further down relies on it.
    if (bool(p12) == bool(module))
        throw UsageError(QStringLiteral("kimlik olarak --p12 DOSYA ya da --pkcs11-module YOL seçeneklerinden biri gerekli"));
    if (p12 && (args.value("token-label") || args.value("certificate-id")))
        throw UsageError(QStringLiteral("--token-label ve --certificate-id yalnızca --pkcs11-module ile kullanılır"));
    const std::optional<QString> field = args.value("field");
    // Three forms remain after the next two checks: a named field, a page together with a
    // rectangle, or none of these. In the last case the request keeps page 0 and has no rectangle
    // set here.
    const bool placed = args.value("page") || args.value("rect");
    if (field && placed)
        throw UsageError(QStringLiteral("--field, --page ve --rect ile birlikte kullanılamaz"));
    if (placed && !(args.value("page") && args.value("rect")))
        throw UsageError(QStringLiteral("görünür imza için --page ile --rect birlikte gerekli"));

    operations::SignRequest request;
    request.field = field;
    // Users count pages from one, the request from zero. The upper limit is only that of int, as
    // the document is not open yet; its real page count is checked after open_input().
    request.page = args.number("page", 1, 1, INT_MAX) - 1;
    if (const std::optional<QString> rect = args.value("rect"))
        request.rect = rect_option(*rect);
    request.reason = args.value_or("reason", QString());
    request.location = args.value_or("location", QString());
    if (const std::optional<QString> tsa = args.value("tsa")) {
        if (!signing::acceptable_tsa_url(*tsa))
            throw UsageError(QStringLiteral("--tsa bir http ya da https adresi olmalı: \"%1\"").arg(*tsa));
        request.cms.tsa_url = *tsa;
    }

    auto model = open_input(args.inputs().first(), args);
    // With a document of 2 pages, "--page 3" is stored as 2, and 2 >= 2 refuses it; the message
    // adds the one back and names page 3. The check matters only when a place was asked for.
    if (placed && request.page >= model->page_count())
        throw UsageError(QStringLiteral("belgede %1. sayfa yok (belge %2 sayfa)").arg(request.page + 1).arg(model->page_count()));

    // Declared outside the block so that the identity outlives the secret: the block ends once the
    // key source is open, and signing goes on without the password in this function.
    std::unique_ptr<signing::Identity> identity;
    {
        signing::Secret secret = secret_option(args);
        // The else branch may dereference module because exactly one of the two is set. The
        // certificate id is read as hex, so "0a1f" becomes the two bytes 0x0a and 0x1f; a missing
        // label or id is passed on as empty.
        if (p12)
            identity = signing::open_pkcs12(*p12, secret);
        else
            identity = signing::open_pkcs11(*module, args.value_or("token-label", QString()),
                                            QByteArray::fromHex(args.value_or("certificate-id", QString()).toLatin1()),
                                            secret);
    } // the secret is wiped here
    // Unlike the commands that change pages, no save() follows: sign_document() is given the
    // output path itself.
    operations::sign_document(*model, *identity, request, output.path());
    // A reference into the identity, which has to stay alive until the message is printed.
    const signing::CertificateInfo& signer = identity->certificate();
    out(QStringLiteral("İmzalandı: %1 — imzalayan: %2\n").arg(output.path(), signer.subject.isEmpty() ? signer.organisation : signer.subject));
    return EXIT_DONE;
}

int run_verify(const Args& args)
{
    const QString input = args.inputs().first();
    auto model = open_input(input, args);
    operations::VerifyOptions options;
    if (const std::optional<QString> trusted = args.value("trusted"))
        options.trusted_certificates << *trusted;
    const std::vector<operations::SignatureReport> reports = operations::verify_signatures(*model, options);
    // Each intact status adds one to the count. Without signatures both sides of the comparison
    // below are 0, so the result is EXIT_DONE, and in JSON all_valid is true beside an empty list.
    // Scripts that require a signature have to look at the list as well.
    int intact = 0;
    for (const operations::SignatureReport& r : reports)
        intact += operations::signature_intact(r.status);
    // A signature that holds counts as valid even when its signer is not trusted here, as the
    // status line says; only a changed document or an unreadable signature fails.
    const int result = intact == int(reports.size()) ? EXIT_DONE : EXIT_FAILED;

    if (args.flag("json")) {
        QJsonArray list;
        for (const operations::SignatureReport& r : reports) {
            QJsonArray ranges;
            // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, so file
            // offsets and lengths pass through unchanged far beyond the range of int.
            for (const auto& [at, length] : r.ranges)
                ranges.append(QJsonArray{double(at), double(length)});
            QJsonArray chain;
            // A missing date becomes an empty string, so the key is present in each entry and
            // readers need not test for it.
            auto when = [](const QDateTime& t) { return t.isValid() ? t.toString(Qt::ISODate) : QString(); };
            for (const operations::CertificateSummary& c : r.chain)
                chain.append(QJsonObject{{QStringLiteral("subject"), c.subject},
                                         {QStringLiteral("issuer"), c.issuer},
                                         {QStringLiteral("serial"), c.serial},
                                         {QStringLiteral("not_before"), when(c.not_before)},
                                         {QStringLiteral("not_after"), when(c.not_after)}});
            list.append(QJsonObject{
                {QStringLiteral("field"), r.field},
                {QStringLiteral("signer"), r.signer},
                {QStringLiteral("organisation"), r.organisation},
                {QStringLiteral("issuer"), r.issuer},
                {QStringLiteral("time"), r.signing_time.isValid() ? r.signing_time.toString(Qt::ISODate) : QString()},
                {QStringLiteral("time_source"), QLatin1String(time_key(r.time_source))},
                {QStringLiteral("reason"), r.reason},
                {QStringLiteral("location"), r.location},
                {QStringLiteral("sub_filter"), r.sub_filter},
                {QStringLiteral("digest"), r.digest_algorithm},
                {QStringLiteral("signature_algorithm"), r.signature_algorithm},
                {QStringLiteral("chain"), chain},
                {QStringLiteral("ranges"), ranges},
                {QStringLiteral("whole_file"), r.whole_file},
                {QStringLiteral("later_changes"), QLatin1String(later_key(r.later))},
                {QStringLiteral("status"), QLatin1String(status_key(r.status))},
                {QStringLiteral("status_text"), operations::status_text(r.status)},
                {QStringLiteral("detail"), r.detail},
            });
        }
        out(json_text(QJsonObject{{QStringLiteral("file"), input},
                                  {QStringLiteral("signatures"), list},
                                  {QStringLiteral("all_valid"), result == EXIT_DONE}}));
        // The exit code is the same as for the text output, so a script may rely on it without
        // parsing the JSON.
        return result;
    }
    if (reports.empty()) {
        out(QStringLiteral("Belgede dijital imza yok.\n"));
        return result;
    }
    for (size_t i = 0; i < reports.size(); ++i) {
        const operations::SignatureReport& r = reports[i];
        // The number is filled in first, then the four texts in a single arg() call. A field name
        // or signer that contains "%4" is thus printed as it is and not taken for a place to fill.
        out(QStringLiteral("%1. imza \"%2\": %3 — %4 — %5\n")
                .arg(i + 1)
                .arg(r.field, operations::signer_text(r), operations::signing_time_text(r), operations::status_text(r.status)));
        // Without byte ranges there is nothing to say about coverage, so the line is left out. The
        // trailing arg() belongs only to the second text. What changed later is added only for an
        // intact signature; for others the place is filled with nothing.
        if (!r.ranges.empty())
            out(r.whole_file ? QStringLiteral("   Kapsam: tüm belge\n")
                             : QStringLiteral("   Kapsam: imzadan sonra belgeye yeni bir sürüm eklenmiş%1\n")
                                   .arg(operations::signature_intact(r.status)
                                            ? QStringLiteral(" — ") + operations::later_changes_text(r.later)
                                            : QString()));
        // One filled value is enough to print the line, and the empty one shows as "-": a reason
        // "Onay" without a location gives "Neden: Onay  Yer: -".
        if (!r.reason.isEmpty() || !r.location.isEmpty())
            out(QStringLiteral("   Neden: %1  Yer: %2\n").arg(r.reason.isEmpty() ? QStringLiteral("-") : r.reason,
                                                             r.location.isEmpty() ? QStringLiteral("-") : r.location));
        if (!r.detail.isEmpty())
            out(QStringLiteral("   %1\n").arg(r.detail));
    }
    // Zero here is the same condition that made result EXIT_DONE, so the closing line and the exit
    // code agree: of 3 signatures with 2 intact, 1 is reported as failed and EXIT_FAILED is
    // returned.
    const int failed = int(reports.size()) - intact;
    out(failed == 0 ? QStringLiteral("%1 imza geçerli.\n").arg(intact)
                    : QStringLiteral("%1 imzadan %2 imza geçersiz ya da denetlenemedi.\n").arg(reports.size()).arg(failed));
    return result;
}

} // namespace cli
