#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class QWidget;

namespace zarn::test {

// One run of text a widget paints, with the box it takes in the widget's coordinates
// (advance by ascent and descent around its baseline).
struct PaintedText {
    QString text;
    QRectF box;
};

// What the widget itself paints (its children left out), read off a paint device that
// draws nothing: every text run, custom-painted rows and item delegates included.
QList<PaintedText> paintedTexts(QWidget *widget);

} // namespace zarn::test
