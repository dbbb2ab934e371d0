#pragma once

#include <QWidget>

class QVariantAnimation;

namespace zarn {

// An indeterminate progress bar drawn by hand: a segment sweeping along a rounded
// track while the widget is shown. It measures no text, so a screen that shows only
// this (the vault gate while it loads) is drawn before Qt has set up any font.
class ZarnBusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ZarnBusyIndicator(QWidget *parent = nullptr);

    bool animating() const;
    // Where the segment's centre is along the track, 0 to 1.
    double phase() const { return m_phase; }
    QSize sizeHint() const override { return {160, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_sweep;
    double m_phase = 0;
};

} // namespace zarn
