#pragma once

#include <QWidget>

class QLabel;

namespace zarn {

// The brand header of the welcome view and the sign-in form: logo, "ZARN X",
// "WALLET & EXCHANGE", the headline (already translated) and the subtitle
// (translated here).
class ZarnAuthBrandHero final : public QWidget {
    Q_OBJECT
public:
    ZarnAuthBrandHero(int logoSize, QString headline, QString subtitle, QWidget *parent = nullptr);

    QLabel *headlineLabel() const { return m_headline; }
    QLabel *subtitleLabel() const { return m_subtitle; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QString m_subtitleSource;
    QLabel *m_headline = nullptr;
    QLabel *m_subtitle = nullptr;
};

} // namespace zarn
