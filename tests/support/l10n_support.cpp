/*
 * Lets tests walk screens in several languages and collect what a translation left wrong.
 * MissedTexts hooks into the process-wide language service, records each text it gives out, and
 * checkScreen then compares the visible widgets with that record, so the object has to exist
 * before the screen fetches its texts. layoutFaults works without that record: it adds direction
 * checks to the general screen findings when the active language runs right to left. Both judge
 * the language active at the time of the call, so the language is chosen and the screen built
 * first.
 */
#include "support/l10n_support.h"

#include "support/painted_texts.h"
#include "support/screen_check.h"
#include "support/turkish_on_screen.h"

#include "frame/l10n/locale.h"
#include "support/async.h"

#include <QAbstractButton>
#include <algorithm>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QFile>
#include <QHash>
#include <QTextDocumentFragment>

#include <nlohmann/json.hpp>

namespace zarn::test {

void useMergedBundles(const QString &code)
{
    auto &locale = ZarnLocale::instance();
    locale.setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
    runTask(locale.load());
    runTask(locale.choose(code));
}

// Waits for the switch through runTask, so leaving the scope can run a nested event loop and
// deliver pending events while other locals of the test are still alive.
TurkishAgainAfterwards::~TurkishAgainAfterwards() { runTask(ZarnLocale::instance().choose(QStringLiteral("tr"))); }

namespace {

} // namespace

// Built once, on the first call, from the locales the service knows at that moment; locales loaded
// later are not added. Load the bundles before anything asks whether a text is neutral.
const QStringList &languageNeutralNames()
{
    static const QStringList list = [] {
        QStringList n = {
            QStringLiteral("ZARN X"),   QStringLiteral("ZARN Coin"), QStringLiteral("ZARN Network"), QStringLiteral("ZARN"),
            QStringLiteral("Bitcoin"),  QStringLiteral("Ethereum"),  QStringLiteral("Solana"),       QStringLiteral("BNB Smart Chain"),
            QStringLiteral("Tether USD"), QStringLiteral("Tether"),  QStringLiteral("Cardano"),      QStringLiteral("Dogecoin"),
            QStringLiteral("Avalanche"), QStringLiteral("Toncoin"),  QStringLiteral("Litecoin"),     QStringLiteral("XRP Ledger"),
            QStringLiteral("Google Authenticator"), QStringLiteral("Authy"), QStringLiteral("Windows Hello"), QStringLiteral("Face ID"),
            QStringLiteral("Testnet"),  QStringLiteral("Mainnet"),   QStringLiteral("Devnet"),       QStringLiteral("Ed25519"),
            QStringLiteral("Explorer"), QStringLiteral("Blockchain"), QStringLiteral("Passkey"),     QStringLiteral("Linux"),
        };
        for (const auto &[code, meta] : ZarnLocale::instance().locales()) {
            if (meta.is_object() && meta.contains("english") && meta["english"].is_string())
                n << QString::fromStdString(meta["english"].get<std::string>());
            n << ZarnLocale::instance().displayNameFor(code);
        }
        // Longest first, so "ZARN Coin" goes before "ZARN".
        std::stable_sort(n.begin(), n.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return n;
    }();
    return list;
}

namespace {

bool isLanguageCode(const QString &token)
{
    static const QSet<QString> codes = [] {
        QSet<QString> c;
        for (const auto &[code, meta] : ZarnLocale::instance().locales())
            c.insert(code);
        return c;
    }();
    return codes.contains(token);
}

} // namespace

// Works by elimination: known names, links and placeholders are blanked out, then each remaining
// token must pass as a code, number or identifier. "10 BTC" passes, since "10" has no letter and
// "BTC" no lower-case one; "Send 10 BTC" fails at "Send". An empty text is neutral.
bool isLanguageNeutral(const QString &text)
{
    // The replacement is a space, not nothing, so the words on either side of a removed name don't
    // fuse into one token.
    QString rest = text;
    for (const auto &n : languageNeutralNames())
        rest.replace(n, QStringLiteral(" "));
    static const QRegularExpression link(QStringLiteral(R"(\b(?:https?|wss?|zarn)://\S+)"));
    rest.replace(link, QStringLiteral(" "));
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\d+\})"));
    rest.replace(placeholder, QStringLiteral(" "));
    static const QRegularExpression token(QStringLiteral(R"([\p{L}\p{N}_.:/\-]+)"));
    auto it = token.globalMatch(rest);
    while (it.hasNext()) {
        QString t = it.next().captured();
        // Closing punctuation goes first, or "Total:" would count as joined by its colon and pass
        // as an identifier. Cut to "Total" it is an ordinary word and makes the text translatable.
        while (!t.isEmpty() && QStringLiteral(".:/-").contains(t.back()))
            t.chop(1);
        if (t.isEmpty() || isLanguageCode(t))
            continue;
        bool hasDigit = false, hasLower = false, hasLetter = false, nonLatin = false, joined = false;
        for (const QChar c : t) {
            hasDigit |= c.isDigit();
            hasLetter |= c.isLetter();
            hasLower |= c.isLower();
            // In practice this means a letter outside ASCII. An upper-case "İPTAL" is therefore
            // still a word, while "BTC" passes as a ticker.
            nonLatin |= c.isLetter() && c.unicode() > 0x7F;
            joined |= c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('/');
        }
        if (!hasLetter || hasDigit)
            continue; // a number, an address, a hash, a code with digits
        if (!nonLatin && (!hasLower || joined))
            continue; // a code, a ticker or an identifier (zarn:native, a/b)
        return false;
    }
    return true;
}

MissedTexts::MissedTexts()
{
    ZarnLocale::instance().setLookupObserver([this](const QString &language, const QString &source, const QString &shown,
                                                    ZarnLocale::Lookup how) {
        // A missing text returns before it reaches m_shown. Were it stored there, add() would take
        // the same text for one already given out and drop it when another language misses it too.
        if (how == ZarnLocale::Lookup::missing) {
            add(language, source);
            return;
        }
        // English fallbacks are noted here but still go on into m_shown, so checkScreen does not
        // report them a second time as untranslated.
        if (how == ZarnLocale::Lookup::english && !m_english.contains(source))
            m_english << source;
        // A text shown once may come back to the service (a dialog translates the
        // message it is given): that is no text without a translation.
        m_shown.insert(shown);
        // Single lines are stored trimmed because checkScreen splits and trims a widget's text the
        // same way before looking it up. The set is not cleared on a language switch: what an
        // earlier language gave out stays known.
        for (const QString &line : shown.split(QLatin1Char('\n')))
            m_shown.insert(line.trimmed());
    });
}

void MissedTexts::ignore(const QString &text)
{
    m_ignored.insert(text);
    // Takes all that follows the first ": ", so a text with a colon of its own is compared whole:
    // "de: Fee: 5" gives "Fee: 5". Findings already in m_turkish stay, so ignore data texts before
    // calling checkScreen.
    m_texts.removeIf([&](const QString &line) { return line.section(QStringLiteral(": "), 1) == text; });
}

void MissedTexts::add(const QString &language, const QString &text)
{
    if (m_shown.contains(text) || m_ignored.contains(text) || isLanguageNeutral(text))
        return;
    const QString line = language + QStringLiteral(": ") + text;
    // The key includes the language, so one text missing in two languages is listed twice, and
    // once for each however often it is shown.
    if (!m_seen.contains(line)) {
        m_seen.insert(line);
        m_texts << line;
    }
}

void MissedTexts::checkScreen(QWidget *root)
{
    const QString language = ZarnLocale::instance().active();
    for (const QString &finding : turkishOnScreen(root, m_ignored))
        if (const QString line = language + QStringLiteral(": ") + finding; !m_turkish.contains(line))
            m_turkish << line;
    // A line may lead with a symbol ("• ", "🛡 ") and list translated parts with
    // " · " between them; each part must have come from the service.
    const auto known = [&](const QString &part) {
        QString t = part.trimmed();
        if (t.isEmpty() || m_shown.contains(t) || m_ignored.contains(t) || isLanguageNeutral(t))
            return true;
        // Skips leading symbols one QChar at a time; an emoji made of two surrogates goes too, as
        // neither half is a letter. "• Fee" is looked up as "Fee". Brackets stop the skipping
        // because a translation may itself begin with one.
        qsizetype lead = 0;
        while (lead < t.size() && !t[lead].isLetterOrNumber() && t[lead] != QLatin1Char('(') && t[lead] != QLatin1Char('['))
            ++lead;
        t = t.mid(lead).trimmed();
        return t.isEmpty() || m_shown.contains(t) || isLanguageNeutral(t);
    };
    const auto check = [&](QString text) {
        text = text.trimmed();
        // The whole text is tried before it is split, so a translation of several lines passes in
        // one step.
        if (text.isEmpty() || m_shown.contains(text))
            return;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (known(line))
                continue;
            // A line is accepted only if each of its parts is known. Otherwise the full line is
            // reported, not just the failing part, which shows the fragment in its context.
            const QStringList parts = line.split(QStringLiteral(" · "));
            if (parts.size() > 1 && std::all_of(parts.begin(), parts.end(), known))
                continue;
            add(language, line.trimmed());
        }
    };
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        // isVisibleTo asks whether the widget would show once its window does, so the screen can
        // be checked without being on display, while hidden pages stay out.
        if (!w->isVisibleTo(root->window()))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            // An elided label keeps its whole text in a property or its tooltip.
            const QString full = label->property("fullText").toString();
            QString text = full.isEmpty() ? label->text() : full;
            if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
                text = QTextDocumentFragment::fromHtml(text).toPlainText();
            // A trailing "…" counts as elision only when there is a tooltip to read instead;
            // "Loading…" without one is checked as it stands.
            if (full.isEmpty() && text.endsWith(QChar(0x2026)) && !label->toolTip().isEmpty())
                text = label->toolTip();
            check(text);
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            // Qt writes a literal ampersand in a button as "&&". Undoing that makes "Save && exit"
            // match the "Save & exit" the service gave out.
            check(QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
        } else if (const auto *field = qobject_cast<const QLineEdit *>(w)) {
            check(field->placeholderText());
        } else if (const auto *box = qobject_cast<const QGroupBox *>(w)) {
            check(box->title());
        }
    }
}

namespace {

QString nameOf(const QWidget *w)
{
    const QString name = w->objectName();
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    return (name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name) + QStringLiteral(" \"") + text.left(60) +
           QLatin1Char('"');
}

bool isRightToLeftLetter(QChar c)
{
    // Hebrew letters have the direction DirR and Arabic ones DirAL. Digits have neither, so a text
    // of numbers alone does not count as right-to-left.
    const auto d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

// Every translation of the active language's merged bundle, run together: a run
// written in a translation is the translator's text, not a value filled in.
const QString &translationsOfActiveLanguage()
{
    // Cached per language for the life of the process. A bundle that can't be opened or parsed is
    // cached as an empty text, and then no run is excused. Use the returned reference before the
    // next call, since inserting another language may move the entries.
    static QHash<QString, QString> byLanguage;
    const QString code = ZarnLocale::instance().active();
    auto it = byLanguage.find(code);
    if (it == byLanguage.end()) {
        QString all;
        QFile f(QStringLiteral(ZARN_RUNTIME_DIR "/data/assets/l10n/zarn_l10n_%1.json").arg(code));
        if (f.open(QIODevice::ReadOnly)) {
            const auto json = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
            if (json.is_object())
                for (const auto &[key, value] : json.items())
                    if (value.is_string())
                        all += QString::fromStdString(value.get<std::string>()) + QLatin1Char('\n');
        }
        it = byLanguage.insert(code, all);
    }
    return *it;
}

// A left-to-right run that starts with a number and holds a word ("10 ZARN",
// "2 USDT · zarn1…") is reordered by a right-to-left sentence around it ("ZARN 10")
// unless it sits inside U+2068 … U+2069.
QStringList unisolatedRuns(const QString &text)
{
    QStringList runs;
    bool rtl = false;
    for (const QChar c : text)
        rtl |= isRightToLeftLetter(c);
    if (!rtl)
        return runs;
    // Matches from a digit up to the last ASCII letter or digit it can reach, with a letter
    // required: "10 ZARN" matches, "10.5" does not, and "2 USDT · x" gives "2 USDT" because "·" is
    // outside the set.
    static const QRegularExpression run(QStringLiteral(R"([0-9][A-Za-z0-9.,:/_#%\- ]*[A-Za-z][A-Za-z0-9]*)"));
    auto it = run.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString r = m.captured();
        // Counts the isolates still open where the run starts: U+2066 to U+2068 open one and
        // U+2069 closes one. A stray closer is ignored, or a negative depth would make a later
        // isolated run look open to its surroundings.
        int open = 0;
        for (qsizetype i = 0; i < m.capturedStart(); ++i) {
            if (text[i] == QChar(0x2068) || text[i] == QChar(0x2066) || text[i] == QChar(0x2067))
                ++open;
            else if (text[i] == QChar(0x2069) && open > 0)
                --open;
        }
        if (open == 0 && !translationsOfActiveLanguage().contains(r))
            runs << r;
    }
    // A number's sign kept outside its isolate ends up on the number's other side
    // ("100#"); a bracketed run of two or more left-to-right values, isolated only value
    // by value, orders them right to left inside brackets of the sentence's direction.
    const auto depthAt = [&](qsizetype end) {
        int open = 0;
        for (qsizetype i = 0; i < end; ++i) {
            if (text[i] == QChar(0x2068) || text[i] == QChar(0x2066) || text[i] == QChar(0x2067))
                ++open;
            else if (text[i] == QChar(0x2069) && open > 0)
                --open;
        }
        return open;
    };
    static const QRegularExpression sign(QStringLiteral(R"(#\x{2068})"));
    for (auto m = sign.globalMatch(text); m.hasNext();) {
        const auto found = m.next();
        // Rebuilds the value for the report: in "#", U+2068, "100", U+2069 the text after the
        // opener is cut at the closer, which gives "#100".
        if (depthAt(found.capturedStart()) == 0)
            runs << QStringLiteral("#") + text.mid(found.capturedEnd()).section(QChar(0x2069), 0, 0);
    }
    static const QRegularExpression bracket(QStringLiteral(R"(\([^()]*\x{2068}[^()]*\x{2068}[^()]*\))"));
    for (auto m = bracket.globalMatch(text); m.hasNext();) {
        const auto found = m.next();
        // A bracket holding right-to-left letters is part of the sentence and may follow its
        // order, so only brackets made up of left-to-right values are reported.
        bool ownLetters = false;
        for (const QChar c : found.captured())
            ownLetters |= isRightToLeftLetter(c);
        if (!ownLetters && depthAt(found.capturedStart()) == 0)
            runs << found.captured().remove(QChar(0x2068)).remove(QChar(0x2069));
    }
    return runs;
}

// A sentence of the right-to-left language whose first strong letter (isolated values
// left out) reads left to right: the whole paragraph is laid out left to right.
bool startsLeftToRight(const QString &text)
{
    int open = 0;
    bool ownLetters = false;
    for (const QChar c : text)
        ownLetters |= isRightToLeftLetter(c);
    // Without a right-to-left letter this is no sentence of the language but a name or value such
    // as "ZARN X", which may well read left to right.
    if (!ownLetters)
        return false;
    for (const QChar c : text) {
        if (c == QChar(0x2068) || c == QChar(0x2066) || c == QChar(0x2067)) {
            ++open;
            continue;
        }
        if (c == QChar(0x2069) && open > 0) {
            --open;
            continue;
        }
        if (open > 0)
            continue;
        // The first strong character outside an isolate decides. The invisible marks U+200F and
        // U+200E count like letters, so a leading U+200F settles a sentence that opens with a
        // Latin name. Digits are not strong and are passed over.
        if (c == QChar(0x200F) || isRightToLeftLetter(c))
            return false;
        if (c == QChar(0x200E) || c.direction() == QChar::DirL)
            return true;
    }
    return false;
}

// A single-line label of a right-to-left screen whose text starts at its left edge and
// leaves the room on its right empty: a text that reads left to right ("ZARN X") set
// with the default alignment keeps to the left although the screen is mirrored.
QString leftInRightToLeft(QLabel *label)
{
    // Returns the text found on the wrong side, or an empty string when there is nothing to
    // report. Wrapped and centred labels are left out, as their left edge says nothing about
    // mirroring.
    if (label->wordWrap() || label->text().isEmpty() || (label->alignment() & Qt::AlignHCenter))
        return {};
    const QList<PaintedText> texts = paintedTexts(label);
    if (texts.isEmpty())
        return {};
    qreal left = label->width(), right = 0;
    for (const PaintedText &t : texts) {
        left = qMin(left, t.box.left());
        right = qMax(right, t.box.right());
    }
    const QRect room = label->contentsRect();
    const qreal free = room.right() - right;
    // The free room must exceed both 24 pixels and half the text's width, so a text that nearly
    // fills its label is not judged. In a room ending at 199, a text from 0 to 60 leaves 139 and
    // is reported; one from 0 to 150 leaves 49, under its limit of 75, and is not.
    if (left - room.left() <= 2 && free > qMax(24.0, (right - left) / 2))
        return texts.front().text;
    return {};
}

} // namespace

QStringList layoutFaults(QWidget *root)
{
    // What does not fit is the screen check's; a language adds the direction.
    QStringList faults = screenFindings(root->window());
    const bool rtl = ZarnLocale::instance().direction() == Qt::RightToLeft;
    if (!rtl)
        return faults;
    if (root->layoutDirection() != Qt::RightToLeft)
        faults << QStringLiteral("not mirrored: ") + nameOf(root);
    const QWidget *window = root->window();
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || !label->pixmap().isNull())
            continue;
        const QString text = label->text();
        const bool rich = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        // Markup is stripped first, or tag names and attributes would count as Latin letters and
        // runs of the sentence.
        const QString plain = rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
        for (const QString &r : unisolatedRuns(plain))
            faults << QStringLiteral("run not isolated: \"") + r + QStringLiteral("\" in ") + nameOf(label);
        if (startsLeftToRight(plain))
            faults << QStringLiteral("not mirrored: a sentence laid out left to right in ") + nameOf(label);
        // The cast is needed because measuring renders the label, and QWidget::render is not
        // const.
        if (const QString side = leftInRightToLeft(const_cast<QLabel *>(label)); !side.isEmpty())
            faults << QStringLiteral("not mirrored: ") + side + QStringLiteral(" kept on the left of ") + nameOf(label);
    }
    faults.removeDuplicates();
    return faults;
}

// The observer holds a pointer to this object, so it has to be removed here; a later lookup would
// otherwise write into destroyed sets.
MissedTexts::~MissedTexts() { ZarnLocale::instance().setLookupObserver({}); }

} // namespace zarn::test
