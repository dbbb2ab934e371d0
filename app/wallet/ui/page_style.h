/*
 * Gives wallet pages their shared dark look through the widget palette, so that one call on the
 * page also colours the labels and fields inside it.
 */
#pragma once

#include "frame/kit/kit_style.h"

#include <QPalette>
#include <QWidget>

namespace zarn::page_style {

// The dark screen background of the kit with light text, inherited by every child.
inline void applyDarkBackground(QWidget *page)
{
    // Start from the page's present palette, so roles not set below keep their values.
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, ZarnKitStyle::color(ZarnKitStyle::kNavyDeep));
    palette.setColor(QPalette::WindowText, QColor(0xE6, 0xF1, 0xFF));
    palette.setColor(QPalette::Text, QColor(0xE6, 0xF1, 0xFF));
    palette.setColor(QPalette::Base, ZarnKitStyle::color(ZarnKitStyle::kNavy));
    palette.setColor(QPalette::Button, ZarnKitStyle::color(ZarnKitStyle::kNavyLight));
    palette.setColor(QPalette::ButtonText, QColor(0xE6, 0xF1, 0xFF));
    palette.setColor(QPalette::PlaceholderText, ZarnKitStyle::color(ZarnKitStyle::kGreyBlue));
    page->setPalette(palette);
    // A plain child widget does not paint its Window colour unless this is on.
    page->setAutoFillBackground(true);
}

} // namespace zarn::page_style
