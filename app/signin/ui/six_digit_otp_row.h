#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QLineEdit;

namespace zarn {

// A six-digit code typed into six one-digit boxes. The focus moves on by itself
// after a digit and back after a deletion; the owner hears the whole code (0 to 6
// digits, empty boxes left out) after every change.
class ZarnSixDigitOtpRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxes = 6;

    // Box i is named keyPrefix + "-" + i.
    ZarnSixDigitOtpRow(QString keyPrefix, std::function<void(QString code)> onChanged, QWidget *parent = nullptr);

    QLineEdit *box(int index) const { return m_boxes.at(std::size_t(index)); }
    QString code() const;
    // Empties every box and puts the focus into the first (a fresh code is asked).
    void clear();

private:
    void boxChanged(int index);

    std::function<void(QString)> m_onChanged;
    std::array<QLineEdit *, kBoxes> m_boxes{};
};

} // namespace zarn
