#pragma once

#include <QLabel>
#include <QList>

namespace zarn {

// A label that wraps its text where the active language breaks lines (between phrases
// in Japanese, between words in Burmese or Khmer, at spaces elsewhere), never inside a
// word, and asks a layout for the width of its text on one line: with room to spare it
// stays on one line, with less it takes as many lines as the width needs. fullText()
// is the text as given; text() holds it with the line breaks of the present width.
class ZarnWrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ZarnWrappedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // The text's lines at a width, broken by the language.
    QStringList linesAt(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebreak();
    int room(int width) const;
    QString m_full;
    QList<int> m_breaks;
};

} // namespace zarn
