#pragma once

#include <QFont>
#include <QString>

namespace vondrel::ui {

// A label font by the window's measures: the named face first, then faces that carry Korean,
// Chinese, Japanese and Cyrillic; `height` is the character cell in pixels and `width` the
// average character width the text is narrowed or widened to.
QFont LabelFont(const QString& face, int height, int width, int weight);

}  // namespace vondrel::ui
