/*
 * Reports texts on a window that read Turkish while another language is active. turkishOnScreen
 * gathers what each visible widget holds (ownTexts) and paints, pieces splits every text, and
 * oneReadsTurkish judges each piece in two ways: by letters that Turkish has, and by whether the
 * locale would still turn it into something else. The source sentences are cached per language and
 * the list of shared words once per process, so changes to those files during a run are not seen.
 * Asking the locale swaps its lookup observer for a moment.
 */
#include "support/turkish_on_screen.h"

#include "frame/kit/glass_row.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/segmented_tabs.h"
#include "frame/kit/testnet_pill.h"
#include "frame/l10n/dynamic_l10n.h"
#include "frame/l10n/locale.h"
#include "support/l10n_support.h"
#include "support/painted_texts.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace zarn::test {
namespace {

// Marks that order or hide text without being letters of it.
QString visible(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Bidi isolates and soft hyphens fall in this category. Left in, they would keep a shown
        // text from equalling its source sentence, as would a no-break space.
        if (c.category() == QChar::Other_Format)
            continue;
        out += c == QChar(0x00A0) ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}

QString plain(const QString &text, Qt::TextFormat format = Qt::AutoText)
{
    // AutoText is decided by Qt's own guess, so markup does not end up in the text that is
    // compared.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString withoutMnemonics(QString text)
{
    // A doubled ampersand is parked in a private-use character while the single ones go: "Save &&
    // E&xit" becomes "Save & Exit". Without the detour the literal ampersand would be lost too.
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

const QSet<QString> &sameEverywhere()
{
    static const QSet<QString> list = [] {
        QSet<QString> s;
        QFile f(QStringLiteral(ZARN_SOURCE_DIR "/assets/l10n/same-in-every-language.txt"));
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // One entry per line; a line counts as a note when # is its very first character. If
            // the file does not open, the set stays empty and nothing is exempt through it.
            for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
                if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
                    s.insert(line.trimmed());
        }
        return s;
    }();
    return list;
}

bool hasTurkishLetter(QString text, const QSet<QString> &data)
{
    // Azerbaijani writes them too.
    const QString language = ZarnLocale::instance().active();
    if (language == QLatin1String("tr") || language == QLatin1String("az"))
        return false;
    // Letters such as ç, ö and ü are not in the list, as French or German text has them too. A
    // Turkish sentence without a listed letter is left to stillTranslatable.
    static const QString letters = QString::fromUtf8("ğĞşŞıİ");
    bool any = false;
    for (const QChar c : text)
        any |= letters.contains(c);
    if (!any)
        return false;
    // Data and neutral names may hold these letters in any language, so they are blanked before
    // the second look. With "Ağ" in data, "Connect to Ağ" has no listed letter left, while "Ağ
    // seçimi açık" still has the ı.
    for (const QString &d : data)
        if (!d.isEmpty())
            text.replace(d, QStringLiteral(" "));
    for (const QString &n : languageNeutralNames())
        text.replace(n, QStringLiteral(" "));
    for (const QChar c : text)
        if (letters.contains(c))
            return true;
    return false;
}

QString translated(const QString &text)
{
    // Asked without telling a walk's observer, which would count the question as a
    // text shown.
    auto &locale = ZarnLocale::instance();
    const ZarnLocale::LookupObserver observer = locale.lookupObserver();
    locale.setLookupObserver({});
    // Put in the same form as the pieces it is compared with, so that an invisible mark or an
    // outer space does not count as a translation.
    const QString out = visible(locale.tr(text)).trimmed();
    locale.setLookupObserver(observer);
    return out;
}

QSet<QString> bundleKeys(const QString &code)
{
    QSet<QString> keys;
    QFile f(QStringLiteral(ZARN_RUNTIME_DIR "/data/assets/l10n/zarn_l10n_%1.json").arg(code));
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    // With exceptions turned off, broken JSON gives a discarded value, which is no object; like a
    // file that does not open, it leaves the set empty.
    const auto json = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    if (json.is_object())
        for (const auto &[key, value] : json.items())
            keys.insert(QString::fromStdString(key).trimmed());
    return keys;
}

// The source sentences: every text English has, and the active language's own.
struct Sources {
    QSet<QString> sentences;
    // Sentences with placeholders that hold a word the language's translation does not
    // (a pattern of no more than a bracket or a colon, "{0} ({1})", or of words the
    // translation keeps, "(Vesting)", would match its own translations).
    QList<ZarnSentencePattern> patterns;
};

const Sources &sourcesOfActiveLanguage()
{
    // Filled on the first question in each language. The returned reference points into this hash,
    // and an insert for another language may move the entries, so it should not be kept across a
    // change of language.
    static QHash<QString, Sources> byLanguage;
    const QString code = ZarnLocale::instance().active();
    auto it = byLanguage.find(code);
    if (it != byLanguage.end())
        return *it;
    Sources s;
    s.sentences = bundleKeys(QStringLiteral("en")) | bundleKeys(code);
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\d+\})"));
    // Shorter words say too little to tell two languages apart. \p{L} is used because \w and \b
    // know just ASCII letters unless Unicode properties are switched on.
    static const QRegularExpression word(QStringLiteral(R"(\p{L}{3,})"));
    for (const QString &sentence : std::as_const(s.sentences)) {
        if (!sentence.contains(QLatin1String("{0}")))
            continue;
        const QString target = translated(sentence);
        bool ownWord = false;
        // One word missing from the translation is enough. "{0} kayıt bulundu" with the target
        // "{0} records found" is kept, since "kayıt" is not in the target. A sentence the language
        // leaves as it is equals its target, has no such word and makes no pattern.
        for (auto w = word.globalMatch(QString(sentence).replace(placeholder, QStringLiteral(" "))); w.hasNext() && !ownWord;) {
            const QRegularExpression same(QStringLiteral("(?<!\\p{L})") + QRegularExpression::escape(w.next().captured()) +
                                          QStringLiteral("(?!\\p{L})"));
            ownWord = !same.match(target).hasMatch();
        }
        if (!ownWord)
            continue;
        if (auto compiled = compileSentencePattern(sentence))
            s.patterns.append(*std::move(compiled));
    }
    return *byLanguage.insert(code, std::move(s));
}

// The language service would still translate it: a source sentence, or one filled in,
// shown as it came.
bool stillTranslatable(const QString &text)
{
    const Sources &sources = sourcesOfActiveLanguage();
    // An exact source sentence is settled here and never reaches the patterns: if its translation
    // is the same text, it is right as shown.
    if (sources.sentences.contains(text))
        return translated(text) != text;
    for (const ZarnSentencePattern &p : sources.patterns)
        if (ZarnSentencePattern::sentenceMayMatch(p.head, p.tail, text) && p.match(text))
            return true;
    return false;
}

bool oneReadsTurkish(const QString &text, const QSet<QString> &data)
{
    // These exemptions need the whole piece to match. A name inside a longer piece is dealt with
    // in hasTurkishLetter.
    if (text.isEmpty() || data.contains(text) || sameEverywhere().contains(text) || languageNeutralNames().contains(text))
        return false;
    return hasTurkishLetter(text, data) || stillTranslatable(text);
}

QString nameOf(const QWidget *w)
{
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->objectName().isEmpty() ? cls : w->objectName() + QLatin1Char('(') + cls + QLatin1Char(')');
}

QString describe(const QWidget *w, const QWidget *window)
{
    QStringList chain;
    // Names run from the window inwards and Qt's own parts are skipped: a QLabel "total" on "page"
    // in window "main" reads "total(QLabel) in main/page".
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            chain.prepend(p->objectName());
        if (p == window)
            break;
    }
    return nameOf(w) + QStringLiteral(" in ") + chain.join(QLatin1Char('/'));
}

struct Shown {
    QString where;
    QString text;
};

void modelTexts(const QAbstractItemModel *model, const QModelIndex &parent, int depth, const QString &where, QList<Shown> &out)
{
    // Bounds the walk on large or deep models: levels 0 to 2, 400 rows under each parent and 12
    // columns. Text beyond that is not looked at.
    if (!model || depth > 2)
        return;
    const int rows = qMin(model->rowCount(parent), 400);
    const int columns = qMin(model->columnCount(parent), 12);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QModelIndex i = model->index(r, c, parent);
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                const QVariant v = i.data(role);
                // Numbers, dates and other typed values are passed over; just strings can hold a
                // sentence.
                if (v.typeId() == QMetaType::QString)
                    out.append({where + QStringLiteral(" row"), plain(v.toString())});
            }
        }
        // Children are looked for under column 0, where tree models keep them by convention.
        modelTexts(model, model->index(r, 0, parent), depth + 1, where, out);
    }
}

// The whole texts a widget shows (or shows on hover), beside what it paints.
void ownTexts(QWidget *w, QList<Shown> &out)
{
    if (!w->toolTip().isEmpty())
        out.append({QStringLiteral("tooltip"), plain(w->toolTip())});
    // The first match wins, so the order matters: ZarnKitButton is asked before QAbstractButton,
    // and a widget that is both gives its displayed label, not text().
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        out.append({QStringLiteral("text"), plain(label->text(), label->textFormat())});
        // A label cut short keeps its whole text in a property; the part behind the ellipsis may
        // be the one that gives it away.
        for (const char *kept : {"zarnFullText", "fullText"})
            if (const QString full = label->property(kept).toString(); !full.isEmpty())
                out.append({QStringLiteral("text"), full});
    } else if (const auto *kit = qobject_cast<const ZarnKitButton *>(w)) {
        out.append({QStringLiteral("text"), kit->displayedLabel()});
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        out.append({QStringLiteral("text"), withoutMnemonics(button->text())});
    } else if (const auto *field = qobject_cast<const QLineEdit *>(w)) {
        out.append({QStringLiteral("placeholder"), field->placeholderText()});
        // In an editable field the text is the user's own input, so it is taken from read-only
        // fields alone. The same holds for the two editors below.
        if (field->isReadOnly())
            out.append({QStringLiteral("text"), field->text()});
    } else if (const auto *edit = qobject_cast<const QPlainTextEdit *>(w)) {
        out.append({QStringLiteral("placeholder"), edit->placeholderText()});
        if (edit->isReadOnly())
            out.append({QStringLiteral("text"), edit->toPlainText()});
    } else if (const auto *rich = qobject_cast<const QTextEdit *>(w)) {
        out.append({QStringLiteral("placeholder"), rich->placeholderText()});
        if (rich->isReadOnly())
            out.append({QStringLiteral("text"), rich->toPlainText()});
    } else if (const auto *box = qobject_cast<const QGroupBox *>(w)) {
        out.append({QStringLiteral("title"), box->title()});
    } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        // Every item counts, not just the current one, as the others show once the list is opened.
        for (int i = 0; i < combo->count(); ++i)
            out.append({QStringLiteral("item"), combo->itemText(i)});
    } else if (const auto *tabs = qobject_cast<const QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            out.append({QStringLiteral("tab"), withoutMnemonics(tabs->tabText(i))});
            out.append({QStringLiteral("tooltip"), plain(tabs->tabToolTip(i))});
        }
    } else if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) {
        modelTexts(view->model(), view->rootIndex(), 0, QString(), out);
    } else if (const auto *row = qobject_cast<const ZarnGlassRow *>(w)) {
        out.append({QStringLiteral("text"), row->displayedTitle()});
        out.append({QStringLiteral("text"), row->displayedSubtitle()});
    } else if (const auto *segments = qobject_cast<const ZarnSegmentedTabs *>(w)) {
        for (int i = 0; i < segments->count(); ++i)
            out.append({QStringLiteral("tab"), segments->displayedLabel(i)});
    } else if (const auto *pill = qobject_cast<const ZarnTestnetPill *>(w)) {
        out.append({QStringLiteral("text"), pill->displayedLabel()});
    }
}

// Each text as a whole, line by line, and each part of a line that lists parts with
// " · " between them.
QStringList pieces(const QString &text)
{
    QStringList out;
    const QString all = visible(text).trimmed();
    if (all.isEmpty())
        return out;
    // The whole text goes first, since a source sentence may span lines. "A · B\nC" gives the
    // whole, then "A · B", "A", "B" and "C"; a part such as "A" may be a source sentence when its
    // line is not.
    out << all;
    for (const QString &rawLine : all.split(QLatin1Char('\n'))) {
        const QString line = rawLine.simplified();
        if (line.isEmpty())
            continue;
        out << line;
        const QStringList parts = line.split(QStringLiteral(" · "));
        if (parts.size() > 1)
            for (const QString &part : parts)
                out << part.trimmed();
    }
    out.removeDuplicates();
    return out;
}

} // namespace

bool readsTurkish(const QString &text, const QSet<QString> &data)
{
    // While Turkish is active, Turkish text is what belongs there.
    if (ZarnLocale::instance().isTurkish())
        return false;
    for (const QString &piece : pieces(text))
        if (oneReadsTurkish(piece, data))
            return true;
    return false;
}

QStringList turkishOnScreen(QWidget *window, const QSet<QString> &data)
{
    QStringList out;
    if (!window || !window->isVisible() || ZarnLocale::instance().isTurkish())
        return out;
    const auto report = [&](const QString &where, const QString &text) {
        // Stops at the first piece that reads Turkish, so one text gives one finding at most. The
        // whole text comes first in pieces and is quoted, up to 120 characters, when it matches
        // itself.
        for (const QString &piece : pieces(text)) {
            if (oneReadsTurkish(piece, data)) {
                out << QStringLiteral("turkish: %1: \"%2\"").arg(where, piece.left(120));
                return;
            }
        }
    };
    if (!window->windowTitle().isEmpty())
        report(nameOf(window) + QStringLiteral(" window title"), window->windowTitle());
    QList<QWidget *> all{window};
    all += window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // Child windows such as dialogs are left out, and isVisibleTo also drops widgets under a
        // hidden parent.
        if (w != window && (w->isWindow() || !w->isVisibleTo(window) || w->size().isEmpty()))
            continue;
        const QString where = w == window ? nameOf(w) : describe(w, window);
        QList<Shown> texts;
        ownTexts(w, texts);
        // Painting reaches widgets that ownTexts has no branch for. A text found both ways is
        // reported twice, because "text" and "painted" make different lines.
        for (const PaintedText &painted : paintedTexts(w))
            texts.append({QStringLiteral("painted"), painted.text});
        for (const Shown &s : texts)
            report(where + QLatin1Char(' ') + s.where, s.text);
    }
    // Unnamed siblings of one class with the same text give identical lines, which become one.
    out.removeDuplicates();
    return out;
}

} // namespace zarn::test
