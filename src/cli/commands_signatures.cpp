// Checking the digital signatures of a document.

#include "cli.h"
#include "commands.h"

#include "operations/signature_verify.h"

#include <QJsonArray>
#include <QJsonObject>

namespace cli {

namespace {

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

} // namespace

int run_verify(const Args& args)
{
    const QString input = args.inputs().first();
    auto model = open_input(input, args);
    operations::VerifyOptions options;
    if (const std::optional<QString> trusted = args.value("trusted"))
        options.trusted_certificates << *trusted;
    const std::vector<operations::SignatureReport> reports = operations::verify_signatures(*model, options);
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
            for (const auto& [at, length] : r.ranges)
                ranges.append(QJsonArray{double(at), double(length)});
            QJsonArray chain;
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
        return result;
    }
    if (reports.empty()) {
        out(QStringLiteral("Belgede dijital imza yok.\n"));
        return result;
    }
    for (size_t i = 0; i < reports.size(); ++i) {
        const operations::SignatureReport& r = reports[i];
        out(QStringLiteral("%1. imza \"%2\": %3 — %4 — %5\n")
                .arg(i + 1)
                .arg(r.field, operations::signer_text(r), operations::signing_time_text(r), operations::status_text(r.status)));
        if (!r.ranges.empty())
            out(r.whole_file ? QStringLiteral("   Kapsam: tüm belge\n")
                             : QStringLiteral("   Kapsam: imzadan sonra belgeye yeni bir sürüm eklenmiş%1\n")
                                   .arg(operations::signature_intact(r.status)
                                            ? QStringLiteral(" — ") + operations::later_changes_text(r.later)
                                            : QString()));
        if (!r.reason.isEmpty() || !r.location.isEmpty())
            out(QStringLiteral("   Neden: %1  Yer: %2\n").arg(r.reason.isEmpty() ? QStringLiteral("-") : r.reason,
                                                             r.location.isEmpty() ? QStringLiteral("-") : r.location));
        if (!r.detail.isEmpty())
            out(QStringLiteral("   %1\n").arg(r.detail));
    }
    const int failed = int(reports.size()) - intact;
    out(failed == 0 ? QStringLiteral("%1 imza geçerli.\n").arg(intact)
                    : QStringLiteral("%1 imzadan %2 imza geçersiz ya da denetlenemedi.\n").arg(reports.size()).arg(failed));
    return result;
}

} // namespace cli
