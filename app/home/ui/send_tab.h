#pragma once

#include <QWidget>

#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace zarn {

class ZarnGlowButton;
class ZarnHome;
class ZarnKitButton;
class ZarnSendFormController;

// Tab 2 of the home: the send form. Built once per page; refresh() rewrites texts and
// states in place so a field being typed in keeps its focus.
class ZarnSendTab final : public QWidget {
    Q_OBJECT
public:
    ZarnSendTab(ZarnHome &home, ZarnSendFormController &form, QWidget *parent = nullptr);

    void refresh();

private:
    QWidget *buildHeader();
    QWidget *buildPanel();
    void openQrScanner();
    // A label whose text is a fixed source text, translated again when the language changes.
    QLabel *fixedText(const QString &source, const QString &name = {}, const QString &style = {});
    void retranslate();

    ZarnHome &m_home;
    ZarnSendFormController &m_form;
    QComboBox *m_coin = nullptr;
    QLabel *m_spendable = nullptr;
    QLabel *m_localCaption = nullptr;
    QLabel *m_zeroFunding = nullptr;
    QComboBox *m_network = nullptr;
    QLabel *m_usdtWarning = nullptr;
    QLabel *m_mismatch = nullptr;
    QLineEdit *m_recipient = nullptr;
    QLabel *m_ownAddress = nullptr;
    QLabel *m_recipientError = nullptr;
    QLabel *m_clipboardWarning = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_amountError = nullptr;
    QLabel *m_fee = nullptr;
    QLabel *m_total = nullptr;
    QCheckBox *m_confirmed = nullptr;
    ZarnKitButton *m_continue = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    std::vector<std::pair<QLabel *, QString>> m_fixedTexts;
    bool m_wasSending = false;
};

} // namespace zarn
