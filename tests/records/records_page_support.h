/*
 * Helpers for page tests that drive widgets by object name: wait for a dialog, press a button,
 * fill in a line edit.
 */
#pragma once

#include "fakes/fake_clipboard.h"
#include "fakes/fake_clock.h"
#include "fakes/scripted_file_picker.h"
#include "records_test_support.h"
#include "support/async.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

namespace zarn::test {

// The open dialog of that objectName, once the event loop has shown it.
inline QDialog *waitForDialog(const QString &name, int maxMs = 5000)
{
    QDialog *found = nullptr;
    processEventsUntil(
        [&] {
            // Hidden dialogs are skipped, so one that was closed but still exists is not taken for
            // the open one. On timeout the result stays null.
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<QDialog *>(w);
                if (d && d->objectName() == name && d->isVisible()) {
                    found = d;
                    return true;
                }
            }
            return false;
        },
        maxMs);
    return found;
}

inline void click(QWidget *root, const QString &name)
{
    auto *button = root->findChild<QAbstractButton *>(name);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

inline void type(QWidget *root, const QString &name, const QString &text)
{
    auto *field = root->findChild<QLineEdit *>(name);
    ASSERT_NE(field, nullptr) << name.toStdString();
    // setText emits textChanged but not textEdited, so code listening for the latter does not
    // react.
    field->setText(text);
}

} // namespace zarn::test
