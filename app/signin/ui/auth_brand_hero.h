#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace zarn {

// The brand header of the welcome view and the sign-in form: logo, "ZARN X",
// "WALLET & EXCHANGE", the headline (already translated) and the subtitle, asked
// of the caller again at every language change. A text already translated is never
// looked up again as a source: that missed in every language but English and made
// German read the whole English bundle before the first screen.
class ZarnAuthBrandHero final : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString()>;
    ZarnAuthBrandHero(int logoSize, QString headline, Text subtitle, QWidget *parent = nullptr);

    QLabel *headlineLabel() const { return m_headline; }
    QLabel *subtitleLabel() const { return m_subtitle; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    Text m_subtitleText;
    QLabel *m_headline = nullptr;
    QLabel *m_subtitle = nullptr;
};

} // namespace zarn
