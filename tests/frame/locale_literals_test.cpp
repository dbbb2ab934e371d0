/*
 * Searches the app's C++ sources for Turkish texts passed to translation calls and kit views, and
 * fails when one has no English. extractTexts() finds the calls by name, callArguments() cuts out
 * their arguments, and literalText() turns an argument made of string literals into the text the
 * program would see; other expressions are passed over. One test holds this reader to sample
 * calls. The other runs it over the app directory and looks each text up in the built bundle, then
 * in the built-in tables.
 */
#include "frame/l10n/dynamic_l10n.h"
#include "frame/l10n/keyed_translations.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// A Turkish source text found in the code, with where it was found.
struct SourceText {
    QString text;
    QString where;
};

// Which argument positions of a call carry Turkish source texts.
struct CallRule {
    const char *name;
    // Positions count from zero: {1, 2} for ZarnGlassRow leaves out its first argument, such as
    // "shield" in the samples below.
    QList<int> textArgs;
    bool listArg = false; // the argument is a brace list of texts
};

// Texts are found for the names listed here and no others, so a new view that takes source texts
// needs a row of its own.
const std::vector<CallRule> kRules = {
    {"zarnTr", {0}},
    {"zarnTrf", {0}},
    {"zarnTrn", {0}},
    {"ZarnGlowButton", {0}},
    {"ZarnGlassButton", {0}},
    {"ZarnTestnetPill", {0}},
    {"ZarnGlassRow", {1, 2}},
    {"ZarnAppBar", {1}},
    {"ZarnSegmentedTabs", {0}, true},
};

// Skips a string or character literal starting at i; returns the index after it.
qsizetype skipLiteral(const QString &src, qsizetype i)
{
    const QChar quote = src[i];
    // In a raw string quotes and backslashes are plain characters, and the end depends on the
    // delimiter: R"x(a")x" opens with x, so it runs to )x" and the quote after a does not close
    // it.
    if (quote == QLatin1Char('"') && i > 0 && src[i - 1] == QLatin1Char('R')) {
        const qsizetype open = src.indexOf(QLatin1Char('('), i);
        const QString end = QLatin1Char(')') + src.mid(i + 1, open - i - 1) + QLatin1Char('"');
        const qsizetype close = src.indexOf(end, open);
        return close < 0 ? src.size() : close + end.size();
    }
    for (++i; i < src.size(); ++i) {
        // The character after a backslash is stepped over, so an escaped quote does not end the
        // literal.
        if (src[i] == QLatin1Char('\\'))
            ++i;
        else if (src[i] == quote)
            return i + 1;
    }
    return i;
}

// The top-level arguments of the call whose "(" or "{" is at open.
QStringList callArguments(const QString &src, qsizetype open)
{
    // Commas split only at depth one and outside literals: f("a, b", g(1, 2)) gives the two
    // arguments "a, b" and g(1, 2).
    QStringList args;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype i = open; i < src.size(); ++i) {
        const QChar c = src[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // One less than the index after the literal, because the loop adds one before the next
            // character is read.
            i = skipLiteral(src, i) - 1;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (--depth == 0) {
                args << src.mid(start, i - start).trimmed();
                return args;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            args << src.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    // The source ended before the bracket closed: the arguments cut off so far are returned,
    // without the unfinished one.
    return args;
}

QString unescape(const QString &body)
{
    // Escapes are resolved on UTF-8 bytes, so that two of them can form one letter: \xC3\xA7
    // becomes the two bytes of ç, which are decoded together at the end.
    QByteArray out;
    const QByteArray in = body.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        const char e = in[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x': {
            int n = 0, digits = 0;
            while (i + 1 < in.size() && digits < 2 && std::isxdigit(static_cast<unsigned char>(in[i + 1]))) {
                n = n * 16 + QByteArray(1, in[++i]).toInt(nullptr, 16);
                ++digits;
            }
            out += char(n);
            break;
        }
        default: out += e;
        }
    }
    return QString::fromUtf8(out);
}

// The text of an argument made only of string literals (optionally inside
// QStringLiteral(...), QString::fromUtf8(...) or u"..."_s); nullopt for anything else.
std::optional<QString> literalText(QString arg)
{
    static const QRegularExpression wrapper(QStringLiteral(R"(^(?:QStringLiteral|QString::fromUtf8|QLatin1String|QStringView|u8?)\s*\((.*)\)$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    arg = arg.trimmed();
    // The match is greedy up to a final bracket, so QStringLiteral("a") + f("b") passes it too;
    // the loop below then meets the bracket after "a" and gives up.
    if (const auto m = wrapper.match(arg); m.hasMatch())
        arg = m.captured(1).trimmed();
    if (arg.endsWith(QLatin1String("_s")))
        arg.chop(2);
    if (arg.startsWith(QLatin1String("u8\"")))
        arg = arg.mid(2);
    else if (arg.startsWith(QLatin1String("u\"")))
        arg = arg.mid(1);
    if (!arg.startsWith(QLatin1Char('"')))
        return std::nullopt;
    QString text;
    qsizetype i = 0;
    // Neighbouring literals are joined as C++ joins them: "Bir " "iki" becomes "Bir iki".
    while (i < arg.size()) {
        if (arg[i].isSpace()) {
            ++i;
            continue;
        }
        if (arg[i] != QLatin1Char('"'))
            return std::nullopt; // an expression, not a literal
        const qsizetype end = skipLiteral(arg, i);
        // end lies after the closing quote, so the two quotes are taken off the length: for "ab"
        // at i = 0, end is 4 and mid(1, 2) yields ab.
        text += unescape(arg.mid(i + 1, end - i - 2));
        i = end;
    }
    return text;
}

QList<SourceText> extractTexts(const QString &src, const QString &file)
{
    QList<SourceText> out;
    for (const auto &rule : kRules) {
        // The name, then optionally a template close or a variable name, then the call.
        const QRegularExpression call(QStringLiteral("\\b%1\\b\\s*(?:>\\s*)?(?:[A-Za-z_]\\w*\\s*)?([({])").arg(QLatin1String(rule.name)));
        // A constructor declaration matches as well; its arguments are parameters and not
        // literals, so it adds no texts.
        auto it = call.globalMatch(src);
        while (it.hasNext()) {
            const auto m = it.next();
            const QStringList args = callArguments(src, m.capturedStart(1));
            const QString where = file + QLatin1Char(':') + QString::number(src.left(m.capturedStart()).count(QLatin1Char('\n')) + 1);
            for (int pos : rule.textArgs) {
                if (pos >= args.size())
                    continue;
                if (rule.listArg) {
                    const QString list = args[pos];
                    if (!list.startsWith(QLatin1Char('{')))
                        continue;
                    // The list is itself cut like a call, with its brace at index 0.
                    for (const auto &item : callArguments(list, 0))
                        if (const auto t = literalText(item); t && !t->trimmed().isEmpty())
                            out.append({*t, where});
                } else if (const auto t = literalText(args[pos]); t && !t->trimmed().isEmpty()) {
                    out.append({*t, where});
                }
            }
        }
    }
    return out;
}

TEST(LocaleLiterals, ExtractorFindsTheTextsOfEveryCallForm)
{
    struct Case {
        const char *code;
        QStringList expected;
    };
    // The samples are raw strings delimited by x, since one of the calls contains )" itself.
    const std::vector<Case> cases = {
        {R"x(label->setText(zarnTr(QStringLiteral("Ayarlar")));)x", {"Ayarlar"}},
        {R"x(zarnTrf("Bakiye: {0} ZARN", {amount});)x", {"Bakiye: {0} ZARN"}},
        {R"x(zarnTr(u"Satır 1\nSatır 2"_s))x", {"Satır 1\nSatır 2"}},
        {R"x(zarnTr("Bir " "iki"))x", {"Bir iki"}},
        {R"x(zarnTr(message))x", {}},
        {R"x(zarnTr(QStringLiteral("a") + suffix))x", {}},
        {R"x(auto *b = new ZarnGlowButton(QStringLiteral("Devam Et"), QStringLiteral("arrow_forward"), [this] { next(); });)x", {"Devam Et"}},
        {R"x(ZarnGlassButton back(QStringLiteral("Geri, lütfen"), {}, {}, 44);)x", {"Geri, lütfen"}},
        {R"x(std::make_unique<ZarnTestnetPill>(QStringLiteral("Testnet Hesabı")))x", {"Testnet Hesabı"}},
        {R"x(new ZarnGlassRow(QStringLiteral("shield"), QStringLiteral("Güvenlik"), QStringLiteral("Biyometrik giriş"), toggle, cb))x",
         {"Güvenlik", "Biyometrik giriş"}},
        {R"x(new ZarnGlassRow(QStringLiteral("lock"), QStringLiteral("Kilit (\"hızlı\")")))x", {"Kilit (\"hızlı\")"}},
        {R"x(new ZarnSegmentedTabs({QStringLiteral("Cüzdan"), QStringLiteral("Borsa")}, 0, cb, {QStringLiteral("star")}))x",
         {"Cüzdan", "Borsa"}},
        {R"x(ZarnGlowButton(QString label, QString icon = {}, Callback onTap = {}, int height = 52);)x", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        QStringList got;
        for (const auto &t : extractTexts(QString::fromUtf8(c.code), QStringLiteral("x.cpp")))
            got << t.text;
        QStringList expected;
        for (const auto &e : c.expected)
            expected << e;
        EXPECT_EQ(got, expected);
    }
}

// Every Turkish source text that the code hands to zarnTr/zarnTrf or to a kit view
// has an English translation: in the shipped English bundle, or in the built-in
// tables (router phrases and dynamic sentences) that the service consults first.
TEST(LocaleLiterals, EveryTurkishTextInTheCodeHasEnglish)
{
    QFile bundleFile(QStringLiteral(ZARN_RUNTIME_DIR "/data/assets/l10n/zarn_l10n_en.json"));
    // Stops here if the bundle is not there; otherwise the list below would name nearly all texts
    // as untranslated.
    ASSERT_TRUE(bundleFile.open(QIODevice::ReadOnly)) << "the English bundle is built beside the module";
    const QJsonObject bundle = QJsonDocument::fromJson(bundleFile.readAll()).object();
    ASSERT_FALSE(bundle.isEmpty());

    QStringList missing;
    int found = 0;
    QDirIterator it(QStringLiteral(ZARN_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString rel = path.mid(QStringLiteral(ZARN_SOURCE_DIR "/").size());
        for (const auto &t : extractTexts(QString::fromUtf8(f.readAll()), rel)) {
            ++found;
            // Keys are stored trimmed in the bundle, so the lookup uses the trimmed text while the
            // message keeps the text as written.
            const QString s = t.text.trimmed();
            // A count text is an object, for which toString() is empty, so it falls through to the
            // next check.
            if (!bundle.value(s).toString().isEmpty())
                continue;
            // A count text holds its forms by plural category.
            if (bundle.value(s).isObject() && !bundle.value(s).toObject().value(QStringLiteral("other")).toString().isEmpty())
                continue;
            // Two steps: the sentence gives a key, and the key must have an English entry.
            if (const auto key = ZarnTurkishSentenceRouter::keyFor(s);
                key && ZarnFullLocalization68::directLookup(QStringLiteral("en"), *key))
                continue;
            if (ZarnProdFail06DynamicL10n68::lookup(QStringLiteral("en"), s))
                continue;
            missing << (t.where + QStringLiteral(": \"") + t.text + QLatin1Char('"'));
        }
    }
    // One source line can yield the same text twice, and a text repeated in one place is reported
    // once.
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << "Add these to assets/l10n/src/en/<topic>.json:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
    RecordProperty("texts_found", found);
}

} // namespace
} // namespace zarn
