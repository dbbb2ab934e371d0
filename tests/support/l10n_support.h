#pragma once

#include <QSet>

class QWidget;
#include <QString>
#include <QStringList>

namespace zarn::test {

// The process-wide language service reading the bundles the build merged beside the
// module (bin/data/assets/l10n/zarn_l10n_<code>.json), as the product reads them, and
// switched to `code`. Without this a test reads the source assets, which hold no
// merged bundle: every text then stays in Turkish.
void useMergedBundles(const QString &code);

// Switches the process-wide language service back to Turkish, the source language, when
// it goes out of scope: a test that walks languages leaves it as the next test expects.
class TurkishAgainAfterwards {
public:
    TurkishAgainAfterwards() = default;
    TurkishAgainAfterwards(const TurkishAgainAfterwards &) = delete;
    TurkishAgainAfterwards &operator=(const TurkishAgainAfterwards &) = delete;
    ~TurkishAgainAfterwards();
};

// Names that no language translates: products, chains and coins, standards, and the
// languages' own and English names; longest first.
const QStringList &languageNeutralNames();

// A text that reads the same in every language: no word in it, only numbers, codes
// and tickers (upper-case Latin tokens: ZARN, BTC, KW6_RPC_UNREACHABLE), addresses
// and hashes (tokens with a digit), links, symbols and the names of products and
// chains.
bool isLanguageNeutral(const QString &text);

// What does not fit on the window of root drawn in a language: the screen check's
// findings (screenFindings: cut texts, widgets past their parent, overlaps, nested
// scrolling); under a right-to-left language also a screen not mirrored, and a
// left-to-right run (an amount with its coin, an address, a code with spaces) inside a
// right-to-left sentence without an isolate around it.
QStringList layoutFaults(QWidget *root);

// While it lives: every text shown through the process-wide language service that
// neither the active language nor English has an entry for, language-neutral texts
// and texts the service itself gave out before (a translation handed back to it) left
// out. Texts shown in English because the active language's bundle has no entry for
// them yet are kept apart (englishOnly): a language still being translated.
class MissedTexts {
public:
    MissedTexts();
    ~MissedTexts();
    MissedTexts(const MissedTexts &) = delete;
    MissedTexts &operator=(const MissedTexts &) = delete;

    // Texts that are data, not the product's own (names the test typed in, codes a
    // screen shows as they stand), whole or as a part of a line listed with " · ";
    // also drops them from what was collected so far.
    void ignore(const QString &text);
    // The texts on screen under `root` (labels, buttons, check boxes, field hints)
    // that the service did not give out whole and that are not language-neutral:
    // fragments joined after translation, or texts never translated. Each counts as a
    // text without a translation.
    // Also notes every text on it that reads Turkish (turkishOnScreen).
    void checkScreen(QWidget *root);

    // "<language>: <text>", each once, in the order first seen.
    QStringList texts() const { return m_texts; }
    QString report() const { return m_texts.join(QLatin1Char('\n')); }
    // Source texts shown in English, the active language's bundle lacking them.
    QStringList englishOnly() const { return m_english; }
    // "<language>: <finding>" of turkishOnScreen, each once.
    QStringList turkish() const { return m_turkish; }

private:
    void add(const QString &language, const QString &text);

    QSet<QString> m_ignored;
    QSet<QString> m_shown;
    QSet<QString> m_seen;
    QStringList m_texts;
    QStringList m_english;
    QStringList m_turkish;
};

} // namespace zarn::test
