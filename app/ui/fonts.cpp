#include "app/ui/fonts.h"

#include <QFontMetricsF>
#include <QStringList>

namespace vondrel::ui {

QFont LabelFont(const QString& face, int height, int width, int weight) {
    QFont font;
    font.setFamilies(QStringList{face, QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans CJK SC"),
                                 QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // The cell includes the leading; the letters' em is about four fifths of it.
    font.setPixelSize(qMax(1, qRound(height * 0.8)));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    const qreal natural = QFontMetricsF(font).averageCharWidth();
    if (natural > 0) font.setStretch(qBound(50, qRound(width * 100 / natural), 150));
    return font;
}

}  // namespace vondrel::ui
