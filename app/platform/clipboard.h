#pragma once

#include <QString>

namespace zarn {

// The system clipboard as the screens use it: plain text only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    virtual void clear() = 0;
};

// QGuiApplication's clipboard (and, on X11, not the selection buffer: a copied
// address should not also land under the middle mouse button).
class QtClipboard final : public Clipboard {
public:
    QString text() const override;
    void setText(const QString &text) override;
    void clear() override;
};

} // namespace zarn
