#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;

namespace zarn {

class ZarnGlassButton;

// The transient notice at the foot of a window: one per window, a new one replaces
// the one shown. The text is shown as given (callers translate it); the action label
// is a Turkish source text. A persistent notice stays until its action, its close
// button or a newer notice.
class ZarnTransientNotice : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDefaultDisplayMs = 4000;

    struct Options {
        bool persistent = false;
        QString actionLabel;
        std::function<void()> action;
        int displayMs = kDefaultDisplayMs;
        bool amber = false; // amber text on the dark background
    };

    // Shows the notice over the window of host and returns it.
    static ZarnTransientNotice *show(QWidget *host, const QString &text, Options options);
    static ZarnTransientNotice *show(QWidget *host, const QString &text) { return show(host, text, Options{}); }
    // The notice shown over the window of host, if any.
    static ZarnTransientNotice *current(QWidget *host);
    static void dismissCurrent(QWidget *host);

    QString text() const;
    bool persistent() const { return m_options.persistent; }
    void dismiss();
    void triggerAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZarnTransientNotice(QWidget *window, const QString &text, Options options);
    void place();

    Options m_options;
    QLabel *m_label = nullptr;
};

} // namespace zarn
