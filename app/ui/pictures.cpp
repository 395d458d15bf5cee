/*
 * Loads the picture resources built into the program: pictures by number at 1x or 2x, status
 * indexes mapped to picture numbers, and the application icon in six sizes. Each entry point
 * registers the resources once before its first lookup.
 */
#include "app/ui/pictures.h"

#include <QIcon>
#include <QString>
#include <array>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped here at global scope.
static void InitPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace vondrel::ui {

namespace {

constexpr std::array<int, 11> kStatusPictures{194, 196, 195, 193, 198, 249, 253, 251, 252, 238, 240};

void EnsureResources() {
    static const bool done = (InitPictures(), true);
    (void)done;
}

}  // namespace

QPixmap Picture(int number, qreal devicePixelRatio) {
    EnsureResources();
    const bool sharp = devicePixelRatio > 1.0;
    QPixmap pixmap(QString(":/pictures/%1%2.png").arg(number).arg(sharp ? "@2x" : ""));
    if (!pixmap.isNull()) pixmap.setDevicePixelRatio(sharp ? 2.0 : 1.0);
    return pixmap;
}

int StatusPictureNumber(int statusIcon) {
    if (statusIcon < 0 || statusIcon >= static_cast<int>(kStatusPictures.size())) return kStatusPictures[4];
    return kStatusPictures[static_cast<std::size_t>(statusIcon)];
}

QIcon ApplicationIcon() {
    EnsureResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/pictures/vondrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace vondrel::ui
