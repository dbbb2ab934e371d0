#pragma once

#include <QCheckBox>

namespace zarn {

// The one on/off control of every screen: a track with a sliding knob (cyan when on),
// its text, if any, after it. It is a check box underneath, so keyboards, assistive
// tools and tests treat it as one; the whole switch takes the click.
class ZarnToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int kTrackWidth = 44, kTrackHeight = 24, kGap = 10;

    explicit ZarnToggleSwitch(QWidget *parent = nullptr);
    explicit ZarnToggleSwitch(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace zarn
