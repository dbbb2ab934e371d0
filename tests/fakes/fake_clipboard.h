#pragma once

#include "platform/clipboard.h"

#include <QStringList>

namespace zarn::test {

// Keeps the text in memory and records every write (an empty entry for clear()).
class FakeClipboard final : public Clipboard {
public:
    QString text() const override { return m_text; }
    void setText(const QString &text) override
    {
        m_text = text;
        writes << text;
    }
    void clear() override
    {
        m_text.clear();
        writes << QString();
    }

    QStringList writes;

private:
    QString m_text;
};

} // namespace zarn::test
