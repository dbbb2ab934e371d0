#pragma once

#include <QWidget>

class QLabel;

namespace zarn {

class ZarnLiveMobileProductController;

// Six lines of the live product's state; rebuilt whenever the controller notifies.
class Zarn0907LiveProductExecutionWidget : public QWidget {
    Q_OBJECT
public:
    explicit Zarn0907LiveProductExecutionWidget(ZarnLiveMobileProductController *controller, QWidget *parent = nullptr);
    QStringList shownLines() const;

private:
    void refresh();

    ZarnLiveMobileProductController *m_controller;
    QList<QLabel *> m_lines;
};

} // namespace zarn
