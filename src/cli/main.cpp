// korvana-pdf: the editor's operations for batch work, one subcommand each.

#include "cli.h"
#include "commands.h"

#include "company.h"
#include "errors.h"

#include <QCoreApplication>
#include <QLocale>

namespace cli {

namespace {

std::vector<Command> build_commands()
{
    const OptionRule o = opt_output(), ip = opt_in_place(), pw = opt_password(), pg = opt_pages(), js = opt_json();
    const OptionRule brk = opt_break_signatures();
    const OptionRule landscape{"landscape", nullptr, "Yatay kâğıt"};
    const OptionRule portrait{"portrait", nullptr, "Dikey kâğıt"};
    const OptionRule font{"font", "AİLE", "Yazı tipi ailesi: düzenleyicinin ya da sistemde kurulu bir aile (varsayılan: Arial)"};
    const OptionRule match_case{"match-case", nullptr, "Büyük/küçük harf duyarlı ara"};
    const OptionRule whole_word{"whole-word", nullptr, "Yalnızca tam sözcükleri bul"};
    const OptionRule term{"term", "METİN", "Aranacak metin"};
    return {
        {"merge", "PDF dosyalarını sırayla tek dosyada birleştirir", "GİRDİ... -o ÇIKTI",
         {o, pw, {"no-bookmarks", nullptr, "Her dosya için yer imi oluşturma"}}, 1, -1, &run_merge},
        {"split", "Belgeyi birden çok dosyaya böler (varsayılan: her sayfa ayrı)", "GİRDİ -o KLASÖR",
         {o, pw, {"every", "N", "Her N sayfada bir dosya"},
          {"ranges", "GRUPLAR", "Virgülle ayrılmış gruplar, ör. \"1-3, 4-6\""},
          {"bookmarks", nullptr, "Birinci düzey yer imlerinden böl"}},
         1, 1, &run_split},
        {"extract", "Seçilen sayfalarla yeni bir belge yazar", "GİRDİ --pages ARALIK -o ÇIKTI", {o, pw, pg}, 1, 1, &run_extract},
        {"rotate", "Sayfaları döndürür", "GİRDİ [--angle 90] (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, pg, {"angle", "DERECE", "90'ın katı; eksi değer sola (varsayılan: 90)"}}, 1, 1, &run_rotate},
        {"delete", "Sayfaları siler", "GİRDİ --pages ARALIK (-o ÇIKTI | --in-place)", {o, ip, pw, brk, pg}, 1, 1, &run_delete},
        {"nup", "Birden çok sayfayı tek yaprağa dizer", "GİRDİ [--n 4] -o ÇIKTI",
         {o, pw, {"n", "N", "Yaprak başına sayfa: 2, 4, 6, 8, 9, 16 (varsayılan: 4)"},
          {"paper", "BOYUT", "A3, A4, A5, Letter, Legal (varsayılan: A4)"}, landscape, portrait},
         1, 1, &run_nup},
        {"resize", "Sayfaları bir kâğıt boyutuna sığdırır", "GİRDİ --paper BOYUT (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, pg, {"paper", "BOYUT", "A3, A4, A5, Letter, Legal"}, landscape, portrait}, 1, 1, &run_resize},
        {"watermark", "Metin filigranı ekler", "GİRDİ --text METİN (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, pg, {"text", "METİN", "Filigran metni (\\n satır böler)"}, font,
          {"size", "PUNTO", "Yazı boyutu (varsayılan: 60)"}, {"color", "RENK", "Renk, ör. #cc0000 (varsayılan)"},
          {"opacity", "0-1", "Opaklık (varsayılan: 0.25)"}, {"angle", "DERECE", "Açı (varsayılan: 45)"},
          {"no-bold", nullptr, "Kalın olmayan yazı"}, {"under", nullptr, "İçeriğin arkasına yerleştir"}},
         1, 1, &run_watermark},
        {"page-numbers", "Sayfa numarası ya da üst/alt bilgi satırı ekler", "GİRDİ (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, pg,
          {"template", "ŞABLON", "{n}, {total}, {page}, {pages}, {file}, {date} (varsayılan: \"Sayfa {n} / {total}\")"},
          {"position", "YER", "top|bottom-left|center|right (varsayılan: bottom-center)"}, font,
          {"size", "PUNTO", "Yazı boyutu (varsayılan: 10)"}, {"color", "RENK", "Renk (varsayılan: siyah)"},
          {"margin", "PUNTO", "Kenar boşluğu (varsayılan: 28)"}, {"start", "N", "İlk numara (varsayılan: 1)"},
          {"digits", "N", "Numarayı sıfırla en az N haneye tamamla"}},
         1, 1, &run_page_numbers},
        {"metadata", "Belge özelliklerini gösterir ya da yazar", "GİRDİ [--set ANAHTAR=DEĞER... (-o ÇIKTI | --in-place)]",
         {o, ip, pw, brk, js,
          {"set", "ANAHTAR=DEĞER", "title, author, subject, keywords, creator, producer, creationDate, modDate, trapped; "
                                   "boş değer siler (tekrarlanabilir)"},
          {"language", "DİL", "Belgenin dili, ör. tr-TR"},
          {"sanitize", nullptr, "Gizli verileri (XMP, JavaScript, gömülü dosyalar…) temizle"}},
         1, 1, &run_metadata},
        {"protect", "Parola koruması ve izinler ekler", "GİRDİ --user-password PAROLA (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, {"user-password", "PAROLA", "Açma parolası"},
          {"owner-password", "PAROLA", "İzin parolası (varsayılan: açma parolası)"},
          {"method", "YÖNTEM", "aes256 (varsayılan), aes128, rc4"},
          {"allow", "İZİNLER", "all (varsayılan), none ya da virgülle: print, print-hq, copy, modify, annotate, form, "
                               "accessibility, assemble"}},
         1, 1, &run_protect},
        {"unprotect", "Parola korumasını kaldırır", "GİRDİ --password PAROLA (-o ÇIKTI | --in-place)", {o, ip, pw, brk}, 1, 1,
         &run_unprotect},
        {"compress", "Görselleri yeniden örnekleyip fontları kırparak küçültür", "GİRDİ (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, {"dpi", "DPI", "Görsellerin hedef çözünürlüğü (varsayılan: 150)"},
          {"quality", "1-100", "JPEG kalitesi (varsayılan: 70)"}, {"gray", nullptr, "Görselleri griye çevir"},
          {"no-images", nullptr, "Görsellere dokunma, yalnızca fontları kırp"},
          {"clean", nullptr, "İçerik akışlarını da temizle"}},
         1, 1, &run_compress},
        {"ocr", "Taranmış sayfalara aranabilir metin katmanı ekler", "GİRDİ (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, pg, {"lang", "DİLLER", "Tesseract dilleri (varsayılan: tur+eng)"},
          {"dpi", "DPI", "Tanıma çözünürlüğü (varsayılan: taramanın kendi çözünürlüğü, yoksa 300)"},
          {"include-text-pages", nullptr, "Metin içeren sayfaları da tanı"},
          {"rerender", nullptr, "Sayfaları yeniden oluştur (görüntü olarak); bağlantılar, alanlar ve notlar gider"}},
         1, 1, &run_ocr},
        {"export-text", "Metni txt, md, html ya da json olarak yazar", "GİRDİ -o ÇIKTI",
         {o, pw, pg, {"format", "BİÇİM", "txt, md, html, json (varsayılan: çıktının uzantısı)"}}, 1, 1, &run_export_text},
        {"export-images", "Sayfaları görüntü olarak yazar", "GİRDİ -o KLASÖR",
         {o, pw, pg, {"dpi", "DPI", "Çözünürlük (varsayılan: 150)"},
          {"format", "BİÇİM", "png (varsayılan), jpg, tif, pnm, pam, psd"}, {"alpha", nullptr, "Saydam arka plan (png)"}},
         1, 1, &run_export_images},
        {"export-tables", "Bulunan tabloları CSV olarak yazar", "GİRDİ -o ÇIKTI.csv", {o, pw, pg}, 1, 1, &run_export_tables},
        {"redact", "Aranan metni tüm sayfalarda kalıcı olarak karartır", "GİRDİ --term METİN (-o ÇIKTI | --in-place)",
         {o, ip, pw, brk, term, match_case, whole_word, {"fill", "RENK", "Karartma rengi (varsayılan: siyah)"},
          {"keep-images", nullptr, "Görsellerin altında kalan piksellere dokunma"},
          {"keep-graphics", nullptr, "Çizimlere dokunma"}},
         1, 1, &run_redact},
        {"info", "Belge bilgilerini gösterir", "GİRDİ [--json]", {pw, js}, 1, 1, &run_info},
        {"search", "Metni arar: sayfalar ve sonuç sayıları", "GİRDİ --term METİN [--json]",
         {pw, js, term, match_case, whole_word}, 1, 1, &run_search},
        {"verify", "Dijital imzaları denetler: imzacı, zaman ve durum", "GİRDİ [--trusted DOSYA] [--json]",
         {pw, js, {"trusted", "DOSYA", "Sistemin sertifika deposuna ek olarak güvenilen sertifika(lar), PEM ya da DER"}},
         1, 1, &run_verify},
        {"sign", "Belgeyi bir sertifikayla dijital olarak imzalar; imza dosyanın sonuna yeni bir sürüm olarak eklenir",
         "GİRDİ -o ÇIKTI (--p12 DOSYA | --pkcs11-module YOL [--token-label AD]) [--certificate-id ID] "
         "[--password-file F | --password-env DEĞİŞKEN] [--page N --rect x,y,g,y] [--reason …] [--location …] [--tsa URL]",
         {o, pw, {"p12", "DOSYA", "İmzalayan kimlik: PKCS#12 dosyası (.p12, .pfx)"},
          {"pkcs11-module", "YOL", "İmzalayan kimlik: akıllı kartın ya da USB anahtarın PKCS#11 modülü"},
          {"token-label", "AD", "Kartın etiketi (varsayılan: ilk kart)"},
          {"certificate-id", "ID", "Karttaki sertifikanın kimliği, onaltılık (varsayılan: kullanılabilen tek sertifika)"},
          {"password-file", "F", "PKCS#12 parolası ya da kart PIN'i bu dosyanın ilk satırında"},
          {"password-env", "DEĞİŞKEN", "PKCS#12 parolası ya da kart PIN'i bu ortam değişkeninde"},
          {"page", "N", "Görünür imzanın sayfası, 1'den sayılır (--rect ile)"},
          {"rect", "x,y,g,y", "Görünür imzanın yeri: sol alt köşe, genişlik, yükseklik; punto, PDF koordinatları"},
          {"field", "AD", "Belgedeki boş imza alanını imzala"},
          {"reason", "METİN", "İmzalama nedeni"}, {"location", "METİN", "İmzalama yeri"},
          {"tsa", "URL", "Zaman damgası sunucusu (http ya da https)"}},
         1, 1, &run_sign},
    };
}

// Formats one row of the help. The left part is padded to 26 columns, so "--n N" with its 5
// characters gets 21 blanks; a longer left part is not cut and pushes its description to the
// right.
QString option_line(const OptionRule& option)
{
    QString left = QStringLiteral("--") + QLatin1String(option.name);
    // Placeholders and descriptions contain Turkish letters and are decoded as UTF-8, whereas
    // option names are plain ASCII and can be read as Latin-1.
    if (option.value)
        left += QLatin1Char(' ') + QString::fromUtf8(option.value);
    // The short form is not part of the rule, so it is added here for the output option alone.
    if (QLatin1String(option.name) == QLatin1String("output"))
        left = QStringLiteral("-o, ") + left;
    return QStringLiteral("  %1  %2\n").arg(left, -26).arg(QString::fromUtf8(option.help));
}

// Builds the general help from the command table, so that a new row appears in the list without a
// change here. The exit codes in the closing text describe what cli::main returns and have to be
// kept in step with it.
QString overview()
{
    QString text = QStringLiteral(
        "Kullanım: korvana-pdf KOMUT GİRDİ... [SEÇENEKLER]\n"
        "%1 işlemlerini komut satırından, toplu iş için çalıştırır.\n\n"
        "Komut adları kısa İngilizce sözcüklerdir, küçük harfle ve gerekirse tireyle yazılır\n"
        "(ör. page-numbers); açıklamalar ve iletiler Türkçedir.\n\nKomutlar:\n")
                       .arg(company::PRODUCT);
    // The longest names, export-images and export-tables, have 13 letters and so fit the column of
    // 14; a longer name would break the alignment.
    for (const Command& command : commands())
        text += QStringLiteral("  %1  %2\n").arg(QLatin1String(command.name), -14).arg(QString::fromUtf8(command.summary));
    text += QStringLiteral(
        "\nSayfa aralıkları düzenleyicideki gibidir: \"1-3, 5, 8-\", \"tümü\"; sayfalar 1'den sayılır.\n"
        "Girdi dosyasının üzerine yalnızca --in-place ile yazılır; çıktı önce denetlenir, sonra yerine konur.\n\n"
        "Çıkış kodu: 0 başarılı, 1 işlem başarısız (çıktı yazılmaz), 2 hatalı kullanım.\n\n"
        "Ayrıntılar: korvana-pdf KOMUT --help\n");
    return text;
}

// Puts usage, summary and options together for one command. The full stop after the summary comes
// from this template, which is why the summaries in the table end without one.
QString command_help(const Command& command)
{
    // All three texts go into one arg call, which replaces the markers in a single pass; a percent
    // sign inside a usage text is therefore not taken for a marker.
    QString text = QStringLiteral("Kullanım: korvana-pdf %1 %2\n%3.\n\nSeçenekler:\n")
                       .arg(QLatin1String(command.name), QString::fromUtf8(command.usage), QString::fromUtf8(command.summary));
    for (const OptionRule& option : command.options)
        text += option_line(option);
    return text;
}

// Prints the message and returns the exit code, so that callers can report and leave in one
// statement. A null command means that none was recognised, and the hint then points to the
// general help instead of the help of one command.
int usage_error(const QString& message, const Command* command)
{
    err(QStringLiteral("korvana-pdf: %1\n").arg(message));
    err(command ? QStringLiteral("Yardım için: korvana-pdf %1 --help\n").arg(QLatin1String(command->name))
                : QStringLiteral("Yardım için: korvana-pdf --help\n"));
    return EXIT_USAGE;
}

// Library and Qt warnings are English and meant for developers; they stay out of the user's
// terminal unless asked for.
void quiet_messages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Read once, at the first message, and then kept for the whole run. Being set is enough: even
    // an empty value turns the messages on.
    static const bool verbose = qEnvironmentVariableIsSet("KORVANA_DEBUG");
    // Fatal messages are printed regardless, because Qt ends the program after the handler returns
    // and the user would otherwise see no reason.
    if (verbose || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

} // namespace

// The table is built at the first call and never changes afterwards, so references and pointers to
// its entries stay valid until the program ends. cli::main holds such a pointer while a command
// runs.
const std::vector<Command>& commands()
{
    static const std::vector<Command> all = build_commands();
    return all;
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet_messages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvana-pdf"));
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage_error(QStringLiteral("komut eksik"), nullptr);
    const QString name = arguments.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        out(overview());
        return EXIT_DONE;
    }
    if (name == QLatin1String("--version")) {
        out(QStringLiteral("korvana-pdf %1\n").arg(QStringLiteral(KORVANA_VERSION)));
        return EXIT_DONE;
    }
    if (name == QLatin1String("help")) {
        const Command* command = arguments.isEmpty() ? nullptr : find_command(arguments.first());
        if (!arguments.isEmpty() && !command)
            return usage_error(QStringLiteral("bilinmeyen komut: %1").arg(arguments.first()), nullptr);
        out(command ? command_help(*command) : overview());
        return EXIT_DONE;
    }
    const Command* command = find_command(name);
    if (!command)
        return usage_error(QStringLiteral("bilinmeyen komut: %1").arg(name), nullptr);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out(command_help(*command));
        return EXIT_DONE;
    }

    try {
        const Args args(*command, arguments);
        return command->run(args);
    } catch (const UsageError& e) {
        return usage_error(e.message(), command);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
        err(QStringLiteral("korvana-pdf: işlem başarısız: %1\n").arg(error_text(e)));
        return EXIT_FAILED;
    } catch (...) {
        // whatever a library throws that is not a standard exception still ends in an answer
        err(QStringLiteral("korvana-pdf: işlem başarısız: %1\n").arg(error_text(std::exception())));
        return EXIT_FAILED;
    }
}

} // namespace cli

// The entry point has to be in the global namespace, so it only passes its arguments on to the
// function of the same name in cli.
int main(int argc, char** argv)
{
    return cli::main(argc, argv);
}
