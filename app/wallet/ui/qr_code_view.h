#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace zarn {

// A QR symbol at error-correction level H, dark modules on white with a quiet zone.
struct ZarnQrMatrix {
    int width = 0;               // modules per side; 0 when the text could not be encoded
    std::vector<bool> dark;      // row-major, width * width

    static ZarnQrMatrix encode(const QString &text);
    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

class ZarnQrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit ZarnQrCodeView(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    bool isEncoded() const { return m_matrix.width > 0; }
    // The symbol drawn into a square image of the given side (pixels).
    QImage renderImage(int side) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ZarnQrMatrix m_matrix;
};

} // namespace zarn
