#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace zarn {

class ZarnHome;
class ZarnHomeState;

// Tab 5 of the home: the account card, the preference rows and switches, the ways
// into the pages of other parts, the policy panels and the safe logout. Rebuilt from
// the home's state on every refresh().
class ZarnSettingsTab final : public QWidget {
    Q_OBJECT
public:
    explicit ZarnSettingsTab(ZarnHome &home, QWidget *parent = nullptr);

    void refresh();
    int refreshes() const { return m_refreshes; }

    // The language dialog; yields after the choice (if any) was applied.
    QCoro::Task<void> chooseLanguage();
    // One of the two information dialogs of the data panel.
    void showPolicyDialog(const QString &name, const QString &title, const QString &text);

private:
    QWidget *buildContent();
    ZarnHomeState &state() const;

    ZarnHome &m_home;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    int m_refreshes = 0;
};

} // namespace zarn
