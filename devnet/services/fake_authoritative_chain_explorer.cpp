/*
 * Renders the HTML page that shows a person one transaction of the test chain. explorerPage looks
 * the id up in the shared ledger when one is set, otherwise among the transfers the chain booked
 * itself, and brings either into one local record. That record becomes rows of label and value,
 * which page() lays out, escaping each text as it goes in. An id the source in use does not hold
 * gets a 404 page in the same layout, and no chain state changes on the way.
 */
#include "devnet/services/fake_authoritative_chain.h"
#include "devnet/services/own_chain_address.h"

namespace zarn::test {

namespace {

// Everything shown comes from a request or the ledger: escaped whole, quotes included,
// so an id can never become markup.
QByteArray escaped(const QString &text)
{
    // The input is walked once and the output is not read again, so the ampersand that starts a
    // replacement is not escaped a second time.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default: out += c;
        }
    }
    return out.toUtf8();
}

// Atomic units as coins with the chain's 8 decimals.
QString coins(qint64 units)
{
    // The padding keeps the fraction's leading zeros: 123456789 units give 1 and 23456789, so
    // "1.23456789", while 5 units give "0.00000005" and not "0.5".
    const qint64 whole = units / 100'000'000;
    const qint64 rest = units % 100'000'000;
    return QString::number(whole) + QLatin1Char('.') + QString::number(rest).rightJustified(8, QLatin1Char('0'));
}

FakeResponse page(int status, const QString &title, const QList<QPair<QString, QString>> &rows, const QString &note = {})
{
    // The style is inline because the policy header set below lets nothing load from elsewhere;
    // that header has to go on allowing inline styles for it to apply.
    QByteArray body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escaped(title)
                      + "</title><style>body{font-family:sans-serif;margin:2em;max-width:56em}th{text-align:left;padding-right:1em}"
                        "td{font-family:monospace;word-break:break-all}</style></head><body><h1>"
                      + escaped(title) + "</h1>\n";
    if (!note.isEmpty())
        body += "<p>" + escaped(note) + "</p>\n";
    if (!rows.isEmpty()) {
        body += "<table>\n";
        for (const auto &[name, value] : rows)
            body += "<tr><th>" + escaped(name) + "</th><td>" + escaped(value) + "</td></tr>\n";
        body += "</table>\n";
    }
    body += "</body></html>\n";
    FakeResponse r = FakeResponse::html(body, status);
    // A page of outside text: nothing on it runs or loads, whatever it holds.
    r.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("default-src 'none'; style-src 'unsafe-inline'")));
    r.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    return r;
}

} // namespace

FakeResponse FakeAuthoritativeChain::explorerPage(const QString &txId) const
{
    // What both sources are reduced to. An empty blockHash is shown as a dash.
    struct Shown {
        QString sender, recipient, asset;
        qint64 amount = 0;
        qint64 height = 0;
        bool final = false;
        QString blockHash;
    };
    std::optional<Shown> shown;
    // A ledger replaces m_transactions altogether: an id it lacks is not looked up in the map.
    if (m_ledger) {
        const std::optional<DevnetLedger::Transfer> t = m_ledger->transfer(txId);
        // A genesis entry is treated like an unknown id and ends in the 404 below.
        if (t && t->kind != QLatin1String("genesis")) {
            // Height 0 means no block has taken the transfer yet: no block is asked for, final
            // stays false and the hash stays empty.
            const std::optional<DevnetLedger::Block> b = t->height > 0 ? m_ledger->block(t->height) : std::nullopt;
            shown = Shown{ownChainForm(t->sender), ownChainForm(t->recipient), t->asset, t->amount, t->height, t->height > 0, b ? b->hash : QString()};
        }
    } else if (m_transactions.contains(txId)) {
        const Booked b = m_transactions.value(txId);
        // Shown as final whatever pendingReadsLeft says, and viewing the page uses up none of
        // those reads. The hash is made from the height alone: 101 gives 707, hexadecimal 2c3,
        // padded with zeros to 64 digits.
        shown = Shown{b.sender, b.recipient, QStringLiteral("ZARN"), b.amount, b.height, true,
                      QString::number(b.height * 7, 16).rightJustified(64, QLatin1Char('0'))};
    }
    if (!shown)
        return page(404, QStringLiteral("Transaction not found"), {{QStringLiteral("Transaction"), txId}},
                    QStringLiteral("This test network knows no transaction with this id."));
    // Words first; the receipt's status as the JSON entry names it after them.
    const QString status = shown->final ? QStringLiteral("Final (receipt %1)").arg(explorerReceiptStatus)
                                        : QStringLiteral("Waiting for a block (receipt PENDING)");
    return page(200, QStringLiteral("ZARN test network · Transaction"),
                {{QStringLiteral("Transaction"), txId},
                 {QStringLiteral("Status"), status},
                 {QStringLiteral("Block"), shown->height > 0 ? QString::number(shown->height) : QStringLiteral("not yet")},
                 {QStringLiteral("Block hash"), shown->blockHash.isEmpty() ? QStringLiteral("-") : shown->blockHash},
                 {QStringLiteral("From"), shown->sender},
                 {QStringLiteral("To"), shown->recipient},
                 {QStringLiteral("Amount"), coins(shown->amount) + QLatin1Char(' ') + shown->asset}},
                QStringLiteral("A test network: its coins have no value."));
}

} // namespace zarn::test
