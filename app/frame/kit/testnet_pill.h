#pragma once

#include <QWidget>

namespace zarn {

// A small marker: green dot (the test network is live) and a translated label. While
// the account server does not answer the dot turns red, the "Testnet" label says so
// and the tooltip tells why.
class ZarnTestnetPill : public QWidget {
    Q_OBJECT
public:
    explicit ZarnTestnetPill(QString label = QStringLiteral("Testnet"), QWidget *parent = nullptr);

    QString sourceLabel() const { return m_label; }
    QString displayedLabel() const { return m_translated; }
    bool showsOffline() const { return m_offline; }
    // The label as drawn at the current width (elided when squeezed).
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    QRectF textRect() const;
    QString m_label;
    QString m_translated;
    bool m_offline = false;
};

} // namespace zarn
