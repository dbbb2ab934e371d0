#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace zarn {

// A coin's logo: the own coin's image from the module's assets, another coin's image
// from the catalogue's logo map when one is installed, else a round badge with the
// ticker's first letters.
class CoinLogo : public QWidget {
    Q_OBJECT
public:
    using LogoLookup = std::function<QImage(const QString &ticker)>;

    CoinLogo(QString ticker, int size, QWidget *parent = nullptr);

    QString ticker() const { return m_ticker; }
    bool showsImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override { return {m_size, m_size}; }

    // The catalogue's logo map (markets); absent until it is installed.
    static void setLogoLookup(LogoLookup lookup);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_ticker;
    int m_size;
    QImage m_image;
};

} // namespace zarn
