#pragma once

#include <QIconEngine>
#include <QSize>
#include <QString>

namespace zarn::host {

// Width and height from a PNG file's header (its IHDR chunk), or an invalid size when
// the file is not a PNG or is cut short. Reads 24 bytes and asks no image plug-in.
QSize pngHeaderSize(const QString &path);

// The window icon, read from its file as the PNG it is whenever the window system asks
// for it, and not kept. A QIcon made from the file name asks every installed image
// plug-in whether it reads the file, which loads all of them (and Qt SVG) before the
// first window; one made from a picture holds the decoded picture for the whole run.
// Its size comes from the file's header, so making it reads no image plug-in either.
class PngIconEngine final : public QIconEngine {
public:
    explicit PngIconEngine(QString path);

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override;
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override;
    bool isNull() override { return !m_size.isValid(); }
    QIconEngine *clone() const override { return new PngIconEngine(*this); }
    QString key() const override { return QStringLiteral("zarn-png"); }

private:
    QString m_path;
    QSize m_size;
};

} // namespace zarn::host
