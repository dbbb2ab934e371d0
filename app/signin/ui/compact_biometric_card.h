#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace zarn {

// One line of card: a fingerprint badge, title and subtitle, and a switch. The card
// stores nothing: a toggle is reported to the owner, and the switch shows the new
// value once the owner sets it.
class ZarnCompactBiometricCard final : public QWidget {
    Q_OBJECT
public:
    ZarnCompactBiometricCard(bool value, std::function<void(bool)> onChanged, QString switchId, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    QCheckBox *toggle() const { return m_switch; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QString titleText() const { return m_titleText; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void elideTitle();

    bool m_value;
    std::function<void(bool)> m_onChanged;
    QCheckBox *m_switch = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QString m_titleText;
};

} // namespace zarn
