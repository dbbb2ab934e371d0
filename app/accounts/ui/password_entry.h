#pragma once

#include "platform/caps_lock_state.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;
class QFrame;
class QPropertyAnimation;

namespace zarn {

// The password field of the sign-in, recovery and approval screens: obscured text,
// a show/hide toggle, a Caps Lock warning and, when asked, the live rule checklist.
class PasswordEntry : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label;
        QString hint;
        bool showLabel = false;
        bool showRules = false;
        std::function<void()> onSubmit;
    };

    explicit PasswordEntry(Options options, QWidget *parent = nullptr, std::shared_ptr<CapsLockState> capsLock = {});
    ~PasswordEntry() override;

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    bool capsLockOn() const { return m_capsOn; }
    bool passwordShown() const { return m_shown; }

    // Re-reads the keyboard state (also done after every key event).
    void refreshCapsLock();

    static constexpr int kRuleCount = 5;
    static QString ruleText(int index);
    static bool ruleMet(int index, const QString &password);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void toggleShown();
    void updateRules();
    void updateCapsWidgets();

    Options m_options;
    std::shared_ptr<CapsLockState> m_capsLock;
    QLineEdit *m_edit = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_capsIcon = nullptr;
    QToolButton *m_toggle = nullptr;
    QLabel *m_capsLine = nullptr;
    QFrame *m_rules = nullptr;
    QPropertyAnimation *m_rulesAnimation = nullptr;
    std::array<QLabel *, kRuleCount> m_ruleIcons{};
    std::array<QLabel *, kRuleCount> m_ruleLabels{};
    bool m_capsOn = false;
    bool m_shown = false;
    bool m_rulesOpen = false;
    bool m_filterInstalled = false;
};

} // namespace zarn
