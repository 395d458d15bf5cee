#pragma once

#include <QPixmap>

namespace vondrel::ui {

// A picture by its number, drawn for the given device pixel ratio (1x or 2x); a null pixmap when
// there is none.
QPixmap Picture(int number, qreal devicePixelRatio);

// The picture of a status image index (0 to 10).
int StatusPictureNumber(int statusIcon);

// The application's icon in all its sizes.
QIcon ApplicationIcon();

}  // namespace vondrel::ui
