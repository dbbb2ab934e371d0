/*
 * Holds a Turkish sentence and its values unjoined, so that turkish() can fill them in as they are
 * while shown() translates the sentence and the Turkish values at the moment of display.
 */
#include "frame/l10n/deferred_text.h"

#include "frame/l10n/zarn_tr.h"

namespace zarn {

namespace {

const QString kListSeparator = QStringLiteral(" · ");
const QString kListOnly = QStringLiteral("{0}");

} // namespace

ZarnDeferredText::ZarnDeferredText(QString source, QList<Value> values) : m_source(std::move(source)), m_values(std::move(values)) {}

// The source is "{0}" even for an empty list, so isEmpty() is false for it.
ZarnDeferredText ZarnDeferredText::list(QStringList turkish) { return ZarnDeferredText(kListOnly, {texts(std::move(turkish))}); }

ZarnDeferredText ZarnDeferredText::verbatim(QString text) { return ZarnDeferredText(kListOnly, {plain(std::move(text))}); }

QString ZarnDeferredText::turkish() const
{
    QStringList values;
    for (const Value &v : m_values)
        values << v.parts.join(kListSeparator);
    return zarnFill(m_source, values);
}

QString ZarnDeferredText::shown() const
{
    if (m_source.isEmpty())
        return {};
    if (m_values.isEmpty())
        return zarnTr(m_source);
    QStringList args;
    for (const Value &v : m_values) {
        if (!v.turkish) {
            args << v.parts.join(kListSeparator);
            continue;
        }
        QStringList parts;
        for (const QString &part : v.parts)
            parts << zarnTr(part);
        args << parts.join(kListSeparator);
    }
    // A bare "{0}" has no words to translate, so its value is the whole result. args has an entry
    // here, since empty m_values returned above.
    if (m_source == kListOnly)
        return args.front();
    return zarnTrf(m_source, args);
}

} // namespace zarn
