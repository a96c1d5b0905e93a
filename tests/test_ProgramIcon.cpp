// The theme icons installed with the program are renderings of the window
// icon painted in code; when the painting changes they must be rendered again,
// or the desktop shows a different picture from the window.
#include "app/Pictures.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The largest difference of one channel between two images of equal size
// (premultiplied by alpha, so invisible pixels do not count).
int LargestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

}  // namespace

TEST(ProgramIcon, ThemePngsShowTheWindowIcon)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QString file =
            QString("%1/%2x%2/apps/io.github.pairsift.Pairsift.png").arg(PAIRSIFT_ICON_THEME).arg(size);
        const QImage installed = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(installed.isNull()) << file.toStdString();
        ASSERT_EQ(installed.size(), QSize(size, size));
        const QImage painted = ProgramPicture(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(painted.size(), QSize(size, size));
        // A little room for rounding in the rasterizer; a changed shape or colour is far more.
        EXPECT_LE(LargestDifference(installed, painted), 8)
            << "render the icons again with the pairsift_render_icons target (see tools/render_icons.cpp)";
    }
}
