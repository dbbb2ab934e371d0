#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zarn {

// A text a state keeps for its screen in Turkish and the screen shows in the user's
// language, looked up as one sentence: a Turkish source with {0}, {1}... places, each
// filled with a value shown as it stands (an id, an amount, what the user typed) or
// with Turkish texts of the product's own (refusal reasons), each translated and
// listed with " · ".
class ZarnDeferredText {
public:
    struct Value {
        QStringList parts;
        bool turkish = false;
    };
    // A value shown as it stands.
    static Value plain(QString value) { return {{std::move(value)}, false}; }
    // Turkish texts, each translated where shown.
    static Value texts(QStringList turkish) { return {std::move(turkish), true}; }

    ZarnDeferredText() = default;
    ZarnDeferredText(QString source, QList<Value> values = {});
    ZarnDeferredText(const char *) = delete;
    // Turkish texts alone, no sentence around them.
    static ZarnDeferredText list(QStringList turkish);
    // A text shown as it stands (a code).
    static ZarnDeferredText verbatim(QString text);

    const QString &source() const { return m_source; }
    bool isEmpty() const { return m_source.isEmpty(); }
    // The values filled into the Turkish source: what the state reports.
    QString turkish() const;
    // The sentence and its Turkish values in the active language, from one look-up.
    QString shown() const;

    bool operator==(const ZarnDeferredText &other) const { return turkish() == other.turkish(); }

private:
    QString m_source;
    QList<Value> m_values;
};

} // namespace zarn
