#pragma once

#include <QVariantMap>
#include <QWidget>

namespace zarn {

// Stands in for a tab or a page that another part of the product brings; shows its
// title and keeps what it was given (property "given") so the caller can be checked.
class ZarnHomePlaceholderPage final : public QWidget {
    Q_OBJECT
public:
    // name gives the objectName "placeholder-<name>"; title is a Turkish source text.
    ZarnHomePlaceholderPage(const QString &name, const QString &title, QVariantMap given, bool closable, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QVariantMap given() const { return m_given; }

private:
    QString m_name;
    QVariantMap m_given;
};

} // namespace zarn
