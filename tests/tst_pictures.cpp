#include <QFile>
#include <QImageReader>
#include <QTest>

#include <memory>

#include "app/Design.h"
#include "app/Resources.h"
#include "DesktopInPlace.h"

class PicturesTest : public QObject {
    Q_OBJECT
private slots:
    void decodesFromTheBinary_data();
    void decodesFromTheBinary();
    void scoreBoardWindowsAreBlack();
    void bundledFontsStandInForTheDesignFamilies();
    void designFamilyFromTheSystemWhereTheDesktopPrefersIt_data();
    void designFamilyFromTheSystemWhereTheDesktopPrefersIt();
};

// One row for each picture name, with the format its bytes must have and its size at scale 1. The
// test doubles that size itself for scale 2, so a changed picture needs one edit here.
void PicturesTest::decodesFromTheBinary_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    auto row = [](const char *name, const char *format, int w, int h) {
        QTest::newRow(name) << QString(name) << QByteArray(format) << QSize(w, h);
    };
    row("peg0", "bmp", 32, 28);
    for (int v = 1; v <= 5; ++v)
        QTest::newRow(qPrintable(QString("peg%1").arg(v))) << QString("peg%1").arg(v) << QByteArray("jpeg")
                                                             << QSize(35, 32);
    row("peg6", "jpeg", 34, 32);
    // Only row4 is a BMP among the ten; the others are JPEG.
    for (int n = 1; n <= 10; ++n)
        QTest::newRow(qPrintable(QString("row%1").arg(n))) << QString("row%1").arg(n)
                                                             << QByteArray(n == 4 ? "bmp" : "jpeg") << QSize(30, 30);
    row("scoreboard", "bmp", 130, 390);
    row("collage", "jpeg", 90, 170);
    row("clue", "jpeg", 81, 100);
    row("start", "jpeg", 50, 50);
    row("start-again", "jpeg", 50, 50);
    row("guess", "jpeg", 50, 25);
    row("guess-pressed", "jpeg", 50, 25);
    row("give-up", "jpeg", 80, 25);
    row("instructions", "jpeg", 130, 25);
    row("exit", "jpeg", 90, 35);
    row("credits", "jpeg", 80, 35);
    row("app", "ico", 60, 55);
    row("welcome", "jpeg", 292, 220);
    row("welcome-enter", "jpeg", 80, 25);
    row("welcome-instructions", "jpeg", 80, 25);
    row("welcome-exit", "jpeg", 80, 25);
    row("rules", "jpeg", 298, 453);
    row("instructions-icon", "ico", 32, 29);
    row("portrait", "jpeg", 100, 155);
}

void PicturesTest::decodesFromTheBinary()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    // The format is asked for before read(), because the reader detects it from the data at its
    // current position.
    QImageReader reader(Resources::picturePath(name));
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    QFile file(Resources::picturePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Joins two bytes, low byte first: 18 00 in hex gives 24. The quint8 casts stop a byte above
    // 7f from turning negative where char is signed.
    auto word = [&bytes](int at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    if (format == "bmp") {
        // Offset 28 is 14 bytes of file header plus 14 into the info header.
        QCOMPARE(word(28), 24);   // bits per pixel
        QCOMPARE(word(30), 0);    // uncompressed
    } else if (format == "ico") {
        QCOMPARE(word(4), 1);     // one image
        // The 6-byte file header comes first, then the image's directory entry, whose bit depth
        // stands 6 bytes in.
        QCOMPARE(word(6 + 6), 24);
    } else {
        // Inside JPEG scan data an ff byte is followed by 00 or a restart marker, so neither pair
        // turns up there by chance.
        QVERIFY2(bytes.contains("\xff\xc0") && !bytes.contains("\xff\xc2"), "baseline JPEG");
    }
    if (format == "ico") {
        // One image, with a mask: the corner outside the badge is see-through.
        QCOMPARE(reader.imageCount(), 1);
        QVERIFY(image.hasAlphaChannel());
    }

    // What the windows draw: the picture itself at scale 1 and the
    // double-size PNG at scale 2, both the picture's size in logical pixels.
    const QPixmap single = Resources::picture(name, 1);
    QCOMPARE(single.devicePixelRatio(), 1.0);
    QCOMPARE(single.size(), size);
    QImageReader doubleReader(Resources::picturePath(name, 2));
    QCOMPARE(doubleReader.format(), QByteArray("png"));
    QCOMPARE(doubleReader.size(), size * 2);
    const QImage doubled = doubleReader.read();
    // Opaque pictures stay opaque at double size; only the icons keep a clear surround.
    QCOMPARE(doubled.hasAlphaChannel(), format == "ico");
    // Made from the same source: shrunk to 1x it looks like the picture, within
    // what JPEG compression changes (different pictures differ by 9 and more).
    const QImage shrunk = doubled.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied, a fully clear pixel is zero in every channel, so colours hidden under an
    // icon's clear surround don't count as a difference.
    const QImage flat = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double difference = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb p = shrunk.pixel(x, y), q = flat.pixel(x, y);
            difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Mean per colour channel. For peg0 that is 3 * 32 * 28 = 2688 values, so the sum must stay
    // below 18816.
    difference /= 3.0 * size.width() * size.height();
    QVERIFY2(difference < 7, qPrintable(QStringLiteral("mean difference %1 of 255").arg(difference)));

    const QPixmap sharp = Resources::picture(name, 2);
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.size(), size * 2);
    QCOMPARE(sharp.deviceIndependentSize().toSize(), size);
}

void PicturesTest::scoreBoardWindowsAreBlack()
{
    const QImage board = QImage(Resources::picturePath("scoreboard")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(board.size(), QSize(130, 390));
    // The rows are 30 to 35 pixels apart, so their tops are listed and not computed.
    const int rowTops[] = {66, 96, 126, 156, 188, 221, 256, 288, 318, 350};
    for (int top : rowTops) {
        for (int left : {23, 82}) {
            // The count labels stand on these windows; their middle must be black.
            for (int y = top + 2; y <= top + 15; ++y)
                for (int x = left + 2; x <= left + 26; ++x)
                    QVERIFY2(board.pixel(x, y) == qRgb(0, 0, 0), qPrintable(QString("%1,%2").arg(x).arg(y)));
            // A ring is drawn around each: not all black just outside the window.
            QVERIFY(board.pixel(left + 14, top - 3) != qRgb(0, 0, 0) || board.pixel(left + 14, top + 20) != qRgb(0, 0, 0));
        }
    }
}

namespace {
// A desktop that takes a design's families from the system, as Windows does,
// or not.
class FontDesktop : public Desktop {
public:
    explicit FontDesktop(bool systemFonts) : systemFonts_(systemFonts) {}
    bool prefersSystemFonts() const override { return systemFonts_; }

private:
    bool systemFonts_;
};
} // namespace

void PicturesTest::bundledFontsStandInForTheDesignFamilies()
{
    const DesktopInPlace bundledFonts(std::make_unique<FontDesktop>(false));
    Resources::loadFonts();
    const QFont comic = Resources::font(DesignFont{.family = "Comic Sans MS", .points = 9, .bold = true});
    QCOMPARE(QFontInfo(comic).family(), "Comic Neue");
    QCOMPARE(comic.pixelSize(), 12);
    QVERIFY(QFontInfo(comic).bold());
    const QFont verdana = Resources::font(DesignFont{.family = "Verdana", .points = 8.25});
    QCOMPARE(QFontInfo(verdana).family(), "DejaVu Sans");
    QCOMPARE(verdana.pixelSize(), 11);
}

void PicturesTest::designFamilyFromTheSystemWhereTheDesktopPrefersIt_data()
{
    QTest::addColumn<bool>("systemFonts");
    QTest::addColumn<QString>("designFamily");
    QTest::addColumn<QString>("drawnIn");
    // The bundled families are on every machine once registered.
    QTest::newRow("system fonts, family there") << true << "Comic Neue" << "Comic Neue";
    QTest::newRow("system fonts, family missing") << true << "No Such Family Here" << "DejaVu Sans";
    QTest::newRow("bundled fonts, family there") << false << "Comic Neue" << "DejaVu Sans";
}

void PicturesTest::designFamilyFromTheSystemWhereTheDesktopPrefersIt()
{
    QFETCH(bool, systemFonts);
    QFETCH(QString, designFamily);
    QFETCH(QString, drawnIn);
    const DesktopInPlace desktop(std::make_unique<FontDesktop>(systemFonts));
    Resources::loadFonts();
    const QFont font = Resources::font(DesignFont{.family = designFamily, .points = 9});
    QCOMPARE(font.family(), drawnIn);
    QCOMPARE(QFontInfo(font).family(), drawnIn);
    QCOMPARE(font.pixelSize(), 12);
}

QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
