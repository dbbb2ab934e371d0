#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace zarn {

class ZarnNavigator;
class ZarnDebugKw1LedgerGate;

// The root of the screen tree: the dark shell, the navigation stack (keyed by the
// vault gate's navigation key) with the gate chain as its first route, the clamped
// text scale and the text direction of the active language. The language service
// calls setLayoutDirectionForLanguage() and rebuild() when the language changes.
class ZarnXApp final : public QWidget {
    Q_OBJECT
    // Readable by name from outside the module, which keeps its classes to itself.
    Q_PROPERTY(int initialTabIndex READ initialTabIndex CONSTANT)
public:
    struct Options {
        // The platform's text scale; none means no scaling.
        std::function<std::optional<double>()> platformTextScale;
        // Start-up: the application's style sheet waits for the first paint, or for
        // the first screen that needs it (see theme::holdStyleSheet), when no sheet is
        // set yet.
        bool styleSheetAfterFirstPaint = false;
    };

    static constexpr double kMinTextScale = 0.85;
    static constexpr double kMaxTextScale = 1.35;

    explicit ZarnXApp(int initialTabIndex, QWidget *parent = nullptr);
    ZarnXApp(int initialTabIndex, Options options, QWidget *parent = nullptr);
    ~ZarnXApp() override;

    // The root view being shown, if any.
    static ZarnXApp *current();
    static double clampTextScale(std::optional<double> platformScale);

    int initialTabIndex() const { return m_initialTabIndex; }
    ZarnNavigator *navigator() const { return m_navigator; }
    ZarnDebugKw1LedgerGate *ledgerGate() const { return m_ledgerGate; }
    double textScale() const { return m_textScale; }
    int rebuildCount() const { return m_rebuilds; }

    // Re-applies theme and text scale and has every widget below retranslate itself.
    void rebuild();
    // Right-to-left for the languages written that way; dialogs follow too.
    void setLayoutDirectionForLanguage(Qt::LayoutDirection direction);

Q_SIGNALS:
    void rebuilt();

protected:
    // The engine passes on a changed application font: the shell takes it up again.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyShell();

    int m_initialTabIndex;
    Options m_options;
    QFont m_baseFont;
    double m_textScale = 1.0;
    ZarnNavigator *m_navigator = nullptr;
    ZarnDebugKw1LedgerGate *m_ledgerGate = nullptr;
    int m_rebuilds = 0;
    bool m_releaseQueued = false;
};

} // namespace zarn
