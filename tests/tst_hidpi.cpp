#include <QGuiApplication>
#include <QPushButton>
#include <QSet>

#include <cmath>

#include "TestProgram.h"

Q_DECLARE_METATYPE(WindowId)

// Runs at the display scale that CTest sets in QT_SCALE_FACTOR, once for each
// of 1.25, 1.5, 1.75 and 2.
namespace {
qreal scale()
{
    return qGuiApp->devicePixelRatio();
}

bool atDoubleSize()
{
    return qFuzzyCompare(scale(), 2.0);
}

QImage rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// Mean difference per colour channel, 0 to 255, of two images of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// Detail finer than one logical pixel: how far each device pixel lies from
// the mean of its 2x2 block, which is all that a 1x picture can hold.
double fineDetail(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb block[] = {image.pixel(x, y), image.pixel(x + 1, y), image.pixel(x, y + 1),
                                  image.pixel(x + 1, y + 1)};
            for (int shift : {16, 8, 0}) {
                auto channel = [shift](QRgb p) { return int(p >> shift & 0xff); };
                const double mean = (channel(block[0]) + channel(block[1]) + channel(block[2]) + channel(block[3])) / 4.0;
                for (QRgb p : block)
                    sum += std::abs(channel(p) - mean);
            }
        }
    }
    return sum / (3.0 * image.width() * image.height());
}

// Edge steepness: the mean square step between neighbouring pixels. An
// enlarged picture spreads each edge over two device pixels, which halves
// the steps and so roughly halves this.
double edgeEnergy(const QImage &image)
{
    double sum = 0;
    auto step = [](QRgb p, QRgb q) {
        const int r = qRed(p) - qRed(q), g = qGreen(p) - qGreen(q), b = qBlue(p) - qBlue(q);
        return double(r * r + g * g + b * b);
    };
    for (int y = 0; y + 1 < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x)
            sum += step(image.pixel(x, y), image.pixel(x + 1, y)) + step(image.pixel(x, y), image.pixel(x, y + 1));
    return sum / (3.0 * image.width() * image.height());
}

// The share of pixels whose colour is none of `source`'s own: blended from
// neighbouring pixels, as a smooth resample blends them.  Shrinking or
// enlarging by dropping and repeating pixels blends none.
double blendedShare(const QImage &image, const QImage &source)
{
    QSet<QRgb> own;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            own.insert(source.pixel(x, y));
    int blended = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blended += !own.contains(image.pixel(x, y));
    return double(blended) / (image.width() * image.height());
}

// Which pixels of one grid overlap pixels `from` to `to` - 1 of another, on
// one axis, where each pixel of the other spans `ratio` of the one's: first
// to last, within the one's `count`.
struct Cover {
    int first, last;
};
Cover cover(int from, int to, double ratio, int count)
{
    const double slack = 1e-9;
    return {std::max(0, int(std::floor(from * ratio + slack))),
            std::min(count - 1, int(std::ceil(to * ratio - slack)) - 1)};
}

// Why `shown`, a window drawn at `ratio` device pixels to a logical one, is
// not `design`, the same window drawn at scale 1, enlarged by whole device
// pixels; empty if it is.  Every device pixel must show one of the logical
// pixels it lies over, and every logical pixel must show in a device pixel
// over it: no line loses its width, none leaves a gap.  At scale 2 this is
// `design` with every pixel doubled.
QString enlargementFault(const QImage &design, const QImage &shown, double ratio)
{
    auto name = [](QRgb c) { return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); };
    for (int y = 0; y < shown.height(); ++y) {
        const Cover rows = cover(y, y + 1, 1 / ratio, design.height());
        for (int x = 0; x < shown.width(); ++x) {
            const Cover columns = cover(x, x + 1, 1 / ratio, design.width());
            bool under = false;
            for (int v = rows.first; v <= rows.last && !under; ++v)
                for (int u = columns.first; u <= columns.last && !under; ++u)
                    under = design.pixel(u, v) == shown.pixel(x, y);
            if (!under)
                return QStringLiteral("device pixel %1,%2 is %3, which no logical pixel under it is (%4,%5: %6)")
                    .arg(x).arg(y).arg(name(shown.pixel(x, y))).arg(columns.first).arg(rows.first)
                    .arg(name(design.pixel(columns.first, rows.first)));
        }
    }
    for (int v = 0; v < design.height(); ++v) {
        const Cover rows = cover(v, v + 1, ratio, shown.height());
        for (int u = 0; u < design.width(); ++u) {
            const Cover columns = cover(u, u + 1, ratio, shown.width());
            bool shows = false;
            for (int y = rows.first; y <= rows.last && !shows; ++y)
                for (int x = columns.first; x <= columns.last && !shows; ++x)
                    shows = shown.pixel(x, y) == design.pixel(u, v);
            if (!shows)
                return QStringLiteral("logical pixel %1,%2 (%3) shows in no device pixel over it (%4,%5: %6)")
                    .arg(u).arg(v).arg(name(design.pixel(u, v))).arg(columns.first).arg(rows.first)
                    .arg(name(shown.pixel(columns.first, rows.first)));
        }
    }
    return {};
}

// A picture of `picture`'s size in one flat colour, in the screen's pixels:
// it looks the same at every scale, so that a comparison of scales sees only
// what is drawn around the pictures.
QPixmap flat(const QPixmap &picture)
{
    QPixmap pixmap((QSizeF(picture.deviceIndependentSize()) * scale()).toSize());
    pixmap.setDevicePixelRatio(scale());
    pixmap.fill(QColor(200, 0, 200));
    return pixmap;
}
} // namespace

class HiDpiTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsKeepTheirLogicalSize_data();
    void windowsKeepTheirLogicalSize();
    void picturesAreDrawnFromTheDoubleSizeRendering_data();
    void picturesAreDrawnFromTheDoubleSizeRendering();
    void picturesAreResampledSmoothly_data();
    void picturesAreResampledSmoothly();
    void edgesAreTheScaleOneEdgesEnlarged_data();
    void edgesAreTheScaleOneEdgesEnlarged();
};

void HiDpiTest::initTestCase()
{
    QCOMPARE(scale(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    QVERIFY(scale() > 1);
}

void HiDpiTest::windowsKeepTheirLogicalSize_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("iconSize");
    QTest::newRow("welcome") << WindowId::WelcomePage << QSize(330, 248) << QSize(60, 55);
    QTest::newRow("instructions") << WindowId::Instruction << QSize(316, 448) << QSize(32, 29);
    QTest::newRow("game") << WindowId::Quorvex << QSize(470, 438) << QSize(60, 55);
    QTest::newRow("credits") << WindowId::About << QSize(382, 301) << QSize(60, 55);
}

void HiDpiTest::windowsKeepTheirLogicalSize()
{
    QFETCH(WindowId, window);
    QFETCH(QSize, size);
    QFETCH(QSize, iconSize);
    TestProgram p;
    Form *form = p.open(window);
    QCOMPARE(form->size(), size);
    QCOMPARE(form->devicePixelRatio(), scale());
    const QPixmap shot = form->grab();
    QCOMPARE(shot.size(), (QSizeF(size) * scale()).toSize());
    // Every picture that is not stretched keeps its control at the
    // picture's own size, drawn from as many pixels as the screen has there.
    for (ImageControl *image : form->findChildren<ImageControl *>()) {
        const QPixmap picture = image->picture();
        if (picture.isNull() || image->size() != picture.deviceIndependentSize().toSize())
            continue;
        QCOMPARE(picture.devicePixelRatio(), scale());
        QCOMPARE(picture.size(), (QSizeF(image->size()) * scale()).toSize());
    }
    // The window icon offers both renderings, at their sizes in device pixels.
    const QList<QSize> iconSizes = form->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(iconSize));
    QVERIFY(iconSizes.contains(iconSize * 2));
}

void HiDpiTest::picturesAreDrawnFromTheDoubleSizeRendering_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("welcome") << WindowId::WelcomePage << "Image1" << -1 << "welcome" << QRect(16, 16, 292, 220);
    QTest::newRow("rules") << WindowId::Instruction << "Image1" << -1 << "rules" << QRect(8, 0, 298, 453);
    QTest::newRow("collage") << WindowId::Quorvex << "Image12" << -1 << "collage" << QRect(368, 24, 90, 170);
    QTest::newRow("clue") << WindowId::Quorvex << "imgClue" << -1 << "clue" << QRect(376, 280, 81, 100);
    QTest::newRow("green peg") << WindowId::Quorvex << "imgpeg" << 3 << "peg3" << QRect(136, 400, 35, 32);
}

void HiDpiTest::picturesAreDrawnFromTheDoubleSizeRendering()
{
    QFETCH(WindowId, window);
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, picture);
    QFETCH(QRect, geometry);
    if (!atDoubleSize())
        QSKIP("the double-size pictures are shown pixel for pixel only at scale 2");
    TestProgram p;
    Form *form = p.open(window);
    // The layout in logical pixels is the design's, as at scale 1.
    ImageControl *image = form->controls().image(control, index);
    QCOMPARE(image->geometry(), geometry);
    // Outlines and buttons that lie over some pictures are set aside.
    for (QWidget *other : form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        other->setVisible(other == image);

    const QImage shot = rgb(form->grab().toImage());
    const QRect devicePixels(geometry.topLeft() * 2, geometry.size() * 2);
    const QImage drawn = shot.copy(devicePixels);
    const QImage sharp = rgb(QImage(Resources::picturePath(picture, 2)));
    const QImage single = rgb(QImage(Resources::picturePath(picture, 1)));
    QCOMPARE(sharp.size(), drawn.size());
    // What a screen at scale 2 would show without the double-size pictures:
    // the 1x picture enlarged, by repeating pixels as a painter does by
    // default, or with the kinder smooth filter.
    const QImage repeated = single.scaled(drawn.size());
    const QImage smooth = single.scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const double toSharp = meanDifference(drawn, sharp);
    const double toSmooth = meanDifference(drawn, smooth);
    qInfo("%s: difference to @2x %.2f, to smoothly enlarged 1x %.2f; fine detail %.2f (repeated 1x %.2f);"
          " edge energy %.0f (smoothly enlarged 1x %.0f)",
          qPrintable(picture), toSharp, toSmooth, fineDetail(drawn), fineDetail(repeated), edgeEnergy(drawn),
          edgeEnergy(smooth));
    QVERIFY2(toSharp < 0.5, "the window does not show the double-size picture pixel for pixel");
    QVERIFY2(toSmooth > 4 * toSharp + 2, "the double-size picture is no different from the 1x one enlarged");
    QVERIFY2(fineDetail(drawn) > 2 * fineDetail(repeated) + 1, "no detail finer than a logical pixel");
    QVERIFY2(edgeEnergy(drawn) > 2 * edgeEnergy(smooth), "edges no steeper than the 1x picture enlarged");
}

void HiDpiTest::picturesAreResampledSmoothly_data()
{
    picturesAreDrawnFromTheDoubleSizeRendering_data();
}

void HiDpiTest::picturesAreResampledSmoothly()
{
    QFETCH(WindowId, window);
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, picture);
    QFETCH(QRect, geometry);
    if (atDoubleSize())
        QSKIP("at scale 2 the double-size pictures are shown as they are");
    TestProgram p;
    Form *form = p.open(window);
    ImageControl *image = form->controls().image(control, index);
    QCOMPARE(image->geometry(), geometry);
    for (QWidget *other : form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        other->setVisible(other == image);

    // The picture as the screen shows it, the last row and column left out:
    // where the control's edge falls inside a device pixel, the background
    // may take that pixel.
    const QSize devicePixels = (QSizeF(geometry.size()) * scale()).toSize() - QSize(1, 1);
    const QPoint topLeft = (QPointF(geometry.topLeft()) * scale()).toPoint();
    const QImage drawn = rgb(form->grab().toImage()).copy(QRect(topLeft, devicePixels));
    // What the double-size picture becomes in as many pixels, resampled
    // smoothly or by dropping and repeating pixels as a painter does unless
    // asked to smooth.
    const QImage sharp = rgb(QImage(Resources::picturePath(picture, 2)));
    const QSize fitted = (QSizeF(geometry.size()) * scale()).toSize();
    const QImage smooth = sharp.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(drawn.rect());
    const QImage dropped = sharp.scaled(fitted).copy(drawn.rect());

    const double toSmooth = meanDifference(drawn, smooth), droppedToSmooth = meanDifference(dropped, smooth);
    const double blended = blendedShare(drawn, sharp), smoothBlended = blendedShare(smooth, sharp);
    qInfo("%s at %g: difference to a smooth resample %.2f (pixels dropped: %.2f); blended pixels %.2f"
          " (smooth resample %.2f)",
          qPrintable(picture), scale(), toSmooth, droppedToSmooth, blended, smoothBlended);
    QVERIFY2(toSmooth < droppedToSmooth / 4, "the picture is no nearer a smooth resample than one that drops pixels");
    QVERIFY2(blended > smoothBlended / 2, "the picture blends neighbouring pixels far less than a smooth resample");
}

void HiDpiTest::edgesAreTheScaleOneEdgesEnlarged_data()
{
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("guessHeldDown");
    QTest::newRow("welcome") << WindowId::WelcomePage << false << false;
    QTest::newRow("instructions") << WindowId::Instruction << false << false;
    QTest::newRow("game") << WindowId::Quorvex << false << false;
    QTest::newRow("game in play, GUESS focused") << WindowId::Quorvex << true << false;
    QTest::newRow("game in play, GUESS held down") << WindowId::Quorvex << true << true;
    QTest::newRow("credits") << WindowId::About << false << false;
}

// Lines, frames, outlines and button edges are drawn on the design's pixels,
// whatever the scale: the window drawn on the screen is the window drawn at
// scale 1, enlarged.  The pictures are made flat and the text hidden; text is
// drawn at the screen's resolution.
void HiDpiTest::edgesAreTheScaleOneEdgesEnlarged()
{
    QFETCH(WindowId, window);
    QFETCH(bool, playing);
    QFETCH(bool, guessHeldDown);
    TestProgram p;
    Form *form = playing ? p.enterGame() : p.open(window);
    if (playing) {
        QVERIFY(QTest::qWaitForWindowActive(form));
        p.random.lineUpCode(1, 2, 3, 4);
        form->controls().button("cmdStartgame")->click();
        QVERIFY(form->controls().button("cmdGuess", 0)->hasFocus());
        form->controls().button("cmdGuess", 0)->setDown(guessHeldDown);
    }
    for (ImageControl *image : form->findChildren<ImageControl *>()) {
        if (!image->picture().isNull())
            image->setPicture(flat(image->picture()));
    }
    for (PictureButton *button : form->findChildren<PictureButton *>()) {
        button->setPicture(flat(button->picture()));
        button->setPressedPicture({});
    }
    for (PictureBoxControl *box : form->findChildren<PictureBoxControl *>())
        box->setPicture(flat(box->picture()));
    for (QWidget *text : form->findChildren<QLabel *>())
        text->hide();
    for (QWidget *text : form->findChildren<QPushButton *>())
        text->hide();

    QImage design(form->size(), QImage::Format_RGB32);
    design.setDevicePixelRatio(1);
    form->render(&design);
    const QImage shown = rgb(form->grab().toImage());
    const QString fault = enlargementFault(design, shown, scale());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

QTEST_MAIN(HiDpiTest)
#include "tst_hidpi.moc"
