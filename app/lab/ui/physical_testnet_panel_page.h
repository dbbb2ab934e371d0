#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zarn {

class ZarnAppBar;
class ZarnLabCard;
class ZarnLiveTestnetStatusCard;
class ZarnPhysicalTestnetPanelController;

// The test-network lab: eleven cards in one scrolling column over a private set of
// in-memory engines. Everything here is a simulation; closing the page loses it.
class ZarnPhysicalTestnetPanelPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kLabSenderAddress = "zarn1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw";

    ZarnPhysicalTestnetPanelPage(QString accountId, QString labSenderAddress = QString::fromLatin1(kLabSenderAddress),
                                 QWidget *parent = nullptr);

    ZarnPhysicalTestnetPanelController *controller() const { return m_controller; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void retranslate();

    ZarnPhysicalTestnetPanelController *m_controller = nullptr;
    ZarnAppBar *m_appBar = nullptr;
    QVBoxLayout *m_column = nullptr;
    ZarnLiveTestnetStatusCard *m_statusCard = nullptr;
    QList<ZarnLabCard *> m_cards;
};

} // namespace zarn
