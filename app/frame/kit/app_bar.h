#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QShortcut;

namespace zarn {

class ZarnGlassButton;

// The bar at the top of every page the navigator pushes: back (the arrow icon), the
// translated title and room for the page's own buttons at its end. A desktop has no
// system back button, so Escape and Alt+Left go back as well while the page is the
// one shown. A page in the middle of a step that must not be left (a send on its
// way, a derivation) holds the bar: back and its keys do nothing and the reason is
// shown under it until the page lets go.
class ZarnAppBar final : public QWidget {
    Q_OBJECT
public:
    // Adds nothing to a layout: the caller places the bar (first in its page).
    ZarnAppBar(QWidget *page, QString turkishTitle);

    // The bar of a page (the first one found inside it), or null.
    static ZarnAppBar *of(const QWidget *page);

    QWidget *page() const { return m_page; }
    QLabel *title() const { return m_title; }
    ZarnGlassButton *backButton() const { return m_back; }
    // Another Turkish source title; an already translated text goes through setShownTitle.
    void setTitle(QString turkishTitle);
    void setShownTitle(const QString &text);
    // A button or pill of the page at the bar's end; a mark before the title.
    void addTrailing(QWidget *widget);
    void addLeading(QWidget *widget);
    // What back does instead of leaving the page (a page that answers its opener).
    void setOnBack(std::function<void()> onBack);

    // Back does nothing until release(); the Turkish source reason is shown.
    void hold(QString turkishReason);
    void release();
    bool held() const { return m_held; }
    QString heldReason() const { return m_reason; }

    // As a press on the back button: nothing while held.
    void goBack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void refreshBack();

    QWidget *m_page;
    QString m_sourceTitle;
    QString m_shownTitle; // set when the title came translated
    QString m_reason;
    bool m_held = false;
    std::function<void()> m_onBack;
    ZarnGlassButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_reasonLabel = nullptr;
    QHBoxLayout *m_row = nullptr;
    QShortcut *m_escape = nullptr;
    QShortcut *m_altLeft = nullptr;
    QPointer<QWidget> m_lastFocus;
};

// Leaves a page: pops it, and any page above it, from the navigation stack that holds
// it, or closes it when it stands in a window of its own.
void zarnLeavePage(QWidget *page);

} // namespace zarn
