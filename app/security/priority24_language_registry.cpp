/*
 * Serves the language table and guesses the language of a text from its script and a few marker
 * words. Detection first scans the code points: some scripts settle the result at once, while
 * those shared by two languages only raise a flag. Marker words then separate such a pair, and
 * text with none of these scripts is searched for Turkish, Vietnamese and romanised Hindi. English
 * is the fallback of both the lookup and the detection.
 */
#include "security/priority24_language_registry.h"

#include <QRegularExpression>

namespace zarn {

namespace {

// The members are filled by position from the rows below, so their order must match the order
// within each row.
struct Row {
    const char *code, *nativeName, *locale;
    bool rtl;
    const char *greeting, *sendLabel, *walletLabel, *connectionLostText;
};

// UTF-8, exactly as the languages are written.
const Row kRows[] = {
    {"en", "English", "en-US", false, "Hello, ZARN AI is ready.", "Send", "ZARN Wallet", "Connection lost. Retrying safely."},
    {"hi", "हिन्दी", "hi-IN", false, "नमस्ते, ZARN AI तैयार है।", "भेजें", "ZARN वॉलेट", "नेटवर्क बाधित। सुरक्षित पुनः प्रयास।"},
    {"zh", "中文 (普通话)", "zh-CN", false, "你好，ZARN AI 已就绪。", "发送", "ZARN 钱包", "连接中断，正在安全重试。"},
    {"pt-BR", "Português (Brasil)", "pt-BR", false, "Olá, ZARN AI está pronto.", "Enviar", "Carteira ZARN", "Conexão perdida. Tentando novamente."},
    {"fil", "Filipino", "fil-PH", false, "Kumusta, handa na ang ZARN AI.", "Ipadala", "ZARN Wallet", "Nawala ang koneksyon. Sinusubukan muli."},
    {"vi", "Tiếng Việt", "vi-VN", false, "Xin chào, ZARN AI đã sẵn sàng.", "Gửi", "Ví ZARN", "Mất kết nối. Đang thử lại an toàn."},
    {"tr", "Türkçe", "tr-TR", false, "Merhaba, ZARN AI hazır.", "Gönder", "ZARN Cüzdan", "Bağlantı kesildi. Güvenli yeniden deneme."},
    {"bn", "বাংলা", "bn-BD", false, "হ্যালো, ZARN AI প্রস্তুত।", "পাঠান", "ZARN ওয়ালেট", "সংযোগ বিচ্ছিন্ন। নিরাপদে পুনঃচেষ্টা।"},
    {"mr", "मराठी", "mr-IN", false, "नमस्कार, ZARN AI तयार आहे.", "पाठवा", "ZARN वॉलेट", "कनेक्शन तुटले. सुरक्षित पुनर्प्रयत्न."},
    {"te", "తెలుగు", "te-IN", false, "నమస్కారం, ZARN AI సిద్ధంగా ఉంది.", "పంపండి", "ZARN వాలెట్", "కనెక్షన్ పోయింది. సురక్షితంగా మళ్లీ ప్రయత్నిస్తోంది."},
    {"ta", "தமிழ்", "ta-IN", false, "வணக்கம், ZARN AI தயாராக உள்ளது.", "அனுப்பு", "ZARN வாலெட்", "இணைப்பு துண்டிக்கப்பட்டது. பாதுகாப்பாக முயற்சிக்கிறது."},
    {"ur", "اردو", "ur-PK", true, "سلام، ZARN AI تیار ہے۔", "بھیجیں", "ZARN والیٹ", "کنکشن منقطع۔ محفوظ دوبارہ کوشش۔"},
    {"es", "Español", "es-ES", false, "Hola, ZARN AI está listo.", "Enviar", "Billetera ZARN", "Conexión perdida. Reintentando de forma segura."},
    {"id", "Bahasa Indonesia", "id-ID", false, "Halo, ZARN AI siap.", "Kirim", "Dompet ZARN", "Koneksi terputus. Mencoba ulang dengan aman."},
    {"gu", "ગુજરાતી", "gu-IN", false, "નમસ્તે, ZARN AI તૈયાર છે.", "મોકલો", "ZARN વોલેટ", "કનેક્શન તૂટી ગયું. સુરક્ષિત પુનઃપ્રયાસ."},
    {"pa", "ਪੰਜਾਬੀ", "pa-IN", false, "ਸਤ ਸ੍ਰੀ ਅਕਾਲ, ZARN AI ਤਿਆਰ ਹੈ।", "ਭੇਜੋ", "ZARN ਵਾਲਿਟ", "ਕਨੈਕਸ਼ਨ ਟੁੱਟ ਗਿਆ। ਸੁਰੱਖਿਅਤ ਮੁੜ ਕੋਸ਼ਿਸ਼।"},
    {"kn", "ಕನ್ನಡ", "kn-IN", false, "ನಮಸ್ಕಾರ, ZARN AI ಸಿದ್ಧವಾಗಿದೆ.", "ಕಳುಹಿಸಿ", "ZARN ವಾಲೆಟ್", "ಸಂಪರ್ಕ ಕಡಿತಗೊಂಡಿದೆ. ಸುರಕ್ಷಿತ ಮರುಪ್ರಯತ್ನ."},
    {"ml", "മലയാളം", "ml-IN", false, "നമസ്കാരം, ZARN AI തയ്യാറാണ്.", "അയയ്ക്കുക", "ZARN വാലറ്റ്", "കണക്ഷൻ നഷ്ടപ്പെട്ടു. സുരക്ഷിതമായി വീണ്ടും ശ്രമിക്കുന്നു."},
    {"fa", "فارسی", "fa-IR", true, "سلام، ZARN AI آماده است.", "ارسال", "کیف پول ZARN", "اتصال قطع شد. تلاش مجدد ایمن."},
    {"ha", "Hausa", "ha-NG", false, "Sannu, ZARN AI a shirye yake.", "Aika", "ZARN Wallet", "An rasa haɗi. Ana sake gwadawa cikin aminci."},
    {"yo", "Yorùbá", "yo-NG", false, "Pẹ̀lẹ́ o, ZARN AI ti ṣetán.", "Firanṣẹ́", "ZARN Wallet", "Àsopọ̀ já. Ń gbìyànjú padà láìléwu."},
    {"ig", "Igbo", "ig-NG", false, "Ndewo, ZARN AI dị njikere.", "Zipu", "ZARN Wallet", "Njikọ kwụsịrị. Na-anwa ọzọ n’enweghị nsogbu."},
    {"or", "ଓଡ଼ିଆ", "or-IN", false, "ନମସ୍କାର, ZARN AI ପ୍ରସ୍ତୁତ ଅଛି।", "ପଠାନ୍ତୁ", "ZARN ୱାଲେଟ୍", "ସଂଯୋଗ ବିଚ୍ଛିନ୍ନ। ସୁରକ୍ଷିତ ପୁନଃପ୍ରୟାସ।"},
    {"as", "অসমীয়া", "as-IN", false, "নমস্কাৰ, ZARN AI সাজু আছে।", "পঠিয়াওক", "ZARN ৱালেট", "সংযোগ বিচ্ছিন্ন। সুৰক্ষিত পুনঃচেষ্টা।"},
};

// A result with a single candidate and no ambiguity.
ZarnLanguageDetectionResult settled(const char *code)
{
    return {false, {QString::fromLatin1(code)}, QString::fromLatin1(code)};
}

// A case-sensitive substring test: callers with Latin words have to pass lower-cased text.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (text.contains(QString::fromUtf8(w)))
            return true;
    return false;
}

} // namespace

const std::vector<ZarnPriorityLanguageSpec> &ZarnPriority24LanguageRegistry::all()
{
    // Built on the first call and kept until the program ends, so references handed out by
    // byCode() stay valid.
    static const std::vector<ZarnPriorityLanguageSpec> specs = [] {
        std::vector<ZarnPriorityLanguageSpec> out;
        for (const Row &r : kRows) {
            const QString locale = QString::fromUtf8(r.locale);
            // The locale is handed over twice, for two neighbouring members; the order here has to
            // follow the members of the spec type.
            out.push_back({QString::fromUtf8(r.code), QString::fromUtf8(r.nativeName), locale, locale, r.rtl,
                           QString::fromUtf8(r.greeting), QString::fromUtf8(r.sendLabel), QString::fromUtf8(r.walletLabel),
                           QString::fromUtf8(r.connectionLostText)});
        }
        return out;
    }();
    return specs;
}

const ZarnPriorityLanguageSpec &ZarnPriority24LanguageRegistry::byCode(const QString &code)
{
    // Both sides are lower-cased because "pt-BR" holds capitals, so " PT-br " finds it. Only the
    // code is compared: "tr-TR" matches no row and gives English.
    const QString wanted = code.trimmed().toLower();
    for (const auto &spec : all())
        if (spec.code.toLower() == wanted)
            return spec;
    // Relies on "en" being the first row of the table; moving that row would change the fallback
    // language.
    return all().front();
}

ZarnLanguageDetectionResult ZarnPriority24LanguageRegistry::detectLanguageWithDisambiguation(const QString &input)
{
    const QString text = input.trimmed();
    // Blank text is reported as ambiguous although English is its only candidate.
    if (text.isEmpty())
        return {true, {QStringLiteral("en")}, QStringLiteral("en")};

    // Flags for scripts that two languages of the table share. They are judged after the whole
    // scan, so a settling script further on wins: one Chinese character after Hindi words gives
    // "zh".
    bool devanagari = false, bengali = false, arabic = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        // Joins a surrogate pair into one code point and skips its second half. An unpaired
        // surrogate lies outside the ranges below and has no effect.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // One such character is enough, even in mostly Latin text: "ok 好" gives "zh".
        if (cp >= 0x4E00 && cp <= 0x9FFF)
            return settled("zh");
        // U+0964 and U+0965 are the danda marks, sentence ends that other Indic scripts use as
        // well. Without the exclusion a Bengali sentence ending in "।" would raise the Devanagari
        // flag, which is tested before the Bengali one.
        if (cp >= 0x0900 && cp <= 0x097F && cp != 0x0964 && cp != 0x0965)
            devanagari = true;
        else if (cp >= 0x0980 && cp <= 0x09FF)
            bengali = true;
        else if (cp >= 0x0A00 && cp <= 0x0A7F)
            return settled("pa");
        else if (cp >= 0x0A80 && cp <= 0x0AFF)
            return settled("gu");
        else if (cp >= 0x0B00 && cp <= 0x0B7F)
            return settled("or");
        else if (cp >= 0x0B80 && cp <= 0x0BFF)
            return settled("ta");
        else if (cp >= 0x0C00 && cp <= 0x0C7F)
            return settled("te");
        else if (cp >= 0x0C80 && cp <= 0x0CFF)
            return settled("kn");
        else if (cp >= 0x0D00 && cp <= 0x0D7F)
            return settled("ml");
        else if (cp >= 0x0600 && cp <= 0x06FF)
            arabic = true;
    }

    // Builds a result with two candidates; the chosen code is given separately because it need not
    // be the first of them.
    const auto pair = [](bool ambiguous, const char *first, const char *second, const char *chosen) {
        return ZarnLanguageDetectionResult{ambiguous, {QString::fromLatin1(first), QString::fromLatin1(second)},
                                           QString::fromLatin1(chosen)};
    };
    // In text of mixed scripts this order decides: Devanagari before Bengali before Arabic.
    if (devanagari) {
        const bool marathi = containsAny(text, {"ळ", "आहे", "तुम्ही", "नमस्कार"});
        const bool hindi = containsAny(text, {"है", "हैं", "नमस्ते"});
        // Markers of one language alone settle the pair: "नमस्कार" gives "mr", "नमस्ते" gives
        // "hi". With markers of both, or of neither, the result is Hindi and ambiguous.
        if (marathi && !hindi)
            return pair(false, "mr", "hi", "mr");
        if (hindi && !marathi)
            return pair(false, "hi", "mr", "hi");
        return pair(true, "hi", "mr", "hi");
    }
    if (bengali) {
        // The letter "ৰ" is written in Assamese, where Bengali has "র". Assamese is tested first,
        // so a text with both letters gives "as".
        const bool rra = text.contains(QString::fromUtf8("ৰ"));
        if (rra || containsAny(text, {"ৱ", "নমস্কাৰ"}))
            return pair(false, "as", "bn", "as");
        // "আমার" contains "র" and settles on Bengali; "আমি" has no marker and falls through to the
        // ambiguous result. At this point rra is already false.
        if (text.contains(QString::fromUtf8("হ্যালো")) || (!rra && text.contains(QString::fromUtf8("র"))))
            return pair(false, "bn", "as", "bn");
        return pair(true, "bn", "as", "bn");
    }
    if (arabic) {
        bool urdu = containsAny(text, {"ہے", "میں"});
        // Letters of the Urdu alphabet that Persian does not use, such as U+0679 and U+06D2; one
        // of them is enough.
        for (const char16_t cp : {u'\u0679', u'\u0688', u'\u0691', u'\u06D2', u'\u06BA', u'\u06BE'})
            urdu = urdu || text.contains(QChar(cp));
        // The prefix "می" followed by a zero-width non-joiner is common Persian verb spelling. The
        // joiner is given by its code point because it is invisible in source text.
        const bool persian = containsAny(text, {"است", "آماده"}) || text.contains(QString::fromUtf8("می") + QChar(0x200C));
        if (urdu && !persian)
            return pair(false, "ur", "fa", "ur");
        if (persian && !urdu)
            return pair(false, "fa", "ur", "fa");
        // Here the chosen language is not the first candidate: "سلام" alone has no marker and
        // gives Persian, with Urdu listed ahead of it.
        return pair(true, "ur", "fa", "fa");
    }

    // toLower() ignores the locale and turns "I" into "i", not "ı", so the capitals "KAPI" do not
    // count as Turkish.
    const QString lower = text.toLower();
    if (containsAny(lower, {"ğ", "ş", "ı", "merhaba"}))
        return settled("tr");
    if (containsAny(lower, {"xin chào", "tiếng việt"}))
        return settled("vi");
    // Without Unicode properties \b is an ASCII word boundary.
    static const QRegularExpression hindiWords(QStringLiteral(R"(\b(kya|hai|mera|bhej|karo)\b)"));
    // Romanised Hindi stays ambiguous with English: "kya hai" gives "hi". The word boundaries keep
    // "hair" from matching "hai".
    if (hindiWords.match(lower).hasMatch())
        return pair(true, "hi", "en", "hi");
    // Other Latin-script languages of the table are not told apart here: "Hola" gives "en", not
    // marked ambiguous.
    return settled("en");
}

QString ZarnPriority24LanguageRegistry::detectLanguageFromText(const QString &text)
{
    // Drops the candidates and the ambiguity flag; a caller that wants to ask the user needs the
    // full result.
    return detectLanguageWithDisambiguation(text).languageCode;
}

} // namespace zarn
