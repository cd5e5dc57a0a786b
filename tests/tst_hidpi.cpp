#include <QGuiApplication>

#include "TestProgram.h"

Q_DECLARE_METATYPE(WindowId)

// Runs at a display scale of 2 (QT_SCALE_FACTOR=2, set by CTest).
namespace {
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
} // namespace

class HiDpiTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsKeepTheirLogicalSize_data();
    void windowsKeepTheirLogicalSize();
    void picturesAreDrawnFromTheDoubleSizeRendering_data();
    void picturesAreDrawnFromTheDoubleSizeRendering();
};

void HiDpiTest::initTestCase()
{
    QCOMPARE(qGuiApp->devicePixelRatio(), 2.0);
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
    QCOMPARE(form->devicePixelRatio(), 2.0);
    const QPixmap shot = form->grab();
    QCOMPARE(shot.size(), size * 2);
    // Every picture that is not stretched keeps its control at the
    // picture's own size, drawn from twice as many pixels.
    for (ImageControl *image : form->findChildren<ImageControl *>()) {
        const QPixmap picture = image->picture();
        if (picture.isNull() || image->size() != picture.deviceIndependentSize().toSize())
            continue;
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        QCOMPARE(picture.size(), image->size() * 2);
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

QTEST_MAIN(HiDpiTest)
#include "tst_hidpi.moc"
